// The 64-bit program with 32-bit plug-ins in its plug-in folder: the settings dialog
// loads them through the helper, the open dialog lists their types, folder browsing
// and opening use them, and one that crashes, hangs or answers nonsense leaves the
// picture on screen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/resource.h"
#include "plugins/spi_helper.h"
#include "tests/app/app_harness.h"
#include "tests/plugins/testspi_files.h"

#include <tlhelp32.h>

namespace {

using namespace app_test;
using testing_support::Bytes;

class HelperAppTest : public RunningAppTest {};

std::string Lower(std::string path) {
  for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return path;
}

TEST_F(HelperAppTest, SettingsOpenDialogAndBrowsingSeeThe32BitPlugins) {
  const auto spiDir = m_dir.path() / "spi";
  testspi::Install32(spiDir, "pgm");
  testspi::Install(spiDir, "mag");
  Settings(spiDir.wstring().c_str(), IDOK);
  EXPECT_TRUE(Doc()->m_bPluginsLoaded);
  const std::vector<std::wstring> filters = OpenDialogFilters();
  ASSERT_EQ(filters.size(), 5u);
  EXPECT_EQ(filters[3].rfind(L"MAG picture", 0), 0u);
  EXPECT_EQ(filters[4].rfind(L"PGM/PPM picture", 0), 0u);

  // a.bmp, b.pgm (a picture through the helper only), c.txt, d.bmp.
  const std::string a = m_dir.Write("a.bmp", MakeBmp(30, 20));
  const std::string b = m_dir.Write("b.pgm", testspi::Pgm(7, 5, Bytes(35, 0x80)));
  m_dir.Write("c.txt", {'n', 'o'});
  const std::string d = m_dir.Write("d.bmp", MakeBmp(9, 8));
  ASSERT_TRUE(OpenFile(a));
  EXPECT_EQ(Doc()->ListPictureFiles().size(), 3u);
  Command(ID_FILE_NEXT);
  EXPECT_EQ(Doc()->m_strPath, Lower(b));
  EXPECT_EQ(PaneText(1), L"7x5 (24BPP)");
  EXPECT_EQ(Doc()->m_pDib->GetPixelAddress(6, 4)[1], 0x80);
  Command(ID_FILE_NEXT);
  EXPECT_EQ(Doc()->m_strPath, Lower(d));
  Command(ID_FILE_PREVIOUS);
  EXPECT_EQ(Doc()->m_strPath, Lower(b));
}

// What the user sees of the picture: caption, size text and pixels.
struct Shown {
  std::wstring caption, size;
  Bytes pixels;
  bool operator==(const Shown&) const = default;
};

Shown Showing() { return {WindowText(Frame()), PaneText(1), Pixels()}; }

// Each bad plug-in claims the file and fails in its way; the picture on screen stays,
// and a good picture through the helper opens afterwards.
TEST_F(HelperAppTest, APluginThatCrashesHangsOrAnswersNonsenseKeepsThePicture) {
  const std::string good = m_dir.Write("good.bmp", MakeBmp(40, 30));
  const std::string pgm = m_dir.Write("p.pgm", testspi::Pgm(5, 3, Bytes(15, 9)));
  for (const char* variant : {"crash", "hang", "bad6", "bad7"}) {
    SCOPED_TRACE(variant);
    const auto spiDir = m_dir.path() / variant;
    testspi::Install32(spiDir, variant);
    Settings(spiDir.wstring().c_str(), IDOK);
    ASSERT_TRUE(Doc()->m_bPluginsLoaded);
    ASSERT_TRUE(OpenFile(good));
    const Shown before = Showing();
    EXPECT_FALSE(OpenFile(pgm));
    EXPECT_TRUE(Showing() == before);
  }
  // The good plug-in, loaded last, still decodes through a new helper.
  const auto goodDir = m_dir.path() / "good";
  testspi::Install32(goodDir, "pgm");
  Settings(goodDir.wstring().c_str(), IDOK);
  EXPECT_TRUE(OpenFile(pgm));
  EXPECT_EQ(PaneText(1), L"5x3 (24BPP)");
}

// The helper process the process `parent` started, or null.
HANDLE OpenHelperOf(DWORD parent) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE helper = nullptr;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !helper; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && lstrcmpiW(entry.szExeFile, L"milaro-spihost32.exe") == 0)
      helper = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return helper;
}

// Whether a file is held open without sharing by someone else. (The look opens the file
// for an instant: the helper's own opening may then fail, so the looks are spaced.)
bool HeldWithoutSharing(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// Waits up to `ms` for `done`, looking every 50 ms; returns done().
bool WaitFor(int ms, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ::Sleep(50);
  }
  return true;
}

// The real program, killed while its helper is stuck in a plug-in (holding the picture
// it was asked about, open without sharing): the helper ends with it, so no orphan keeps
// plug-in or picture files open. The helper reads no more requests then, so only the
// job it runs in can end it.
TEST(HelperOfAKilledViewer, EndsWithTheViewer) {
  testing_support::TempDir dir;
  const auto spiDir = dir.path() / "spi";
  testspi::Install32(spiDir, "hangsupported");
  const std::filesystem::path picture = dir.Write("p.pgm", testspi::Pgm(5, 3, Bytes(15, 9)));
  DeleteProfile();
  const std::string spiText = spiDir.string();
  ASSERT_EQ(::RegSetKeyValueA(HKEY_CURRENT_USER, "Software\\BRANTOVA\\Milaro\\Settings", "SPIDir", REG_SZ,
                              spiText.c_str(), static_cast<DWORD>(spiText.size() + 1)),
            ERROR_SUCCESS);

  const std::wstring program = std::filesystem::absolute(MILARO_PROGRAM).wstring();
  std::wstring commandLine = L"\"" + program + L"\" \"" + picture.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION viewer{};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.path().wstring().c_str(), &startup, &viewer))
      << ::GetLastError();
  ::CloseHandle(viewer.hThread);
  // The viewer asks the plug-in about the picture on its command line: the helper opens
  // the file and stays in IsSupported (the viewer would give up after 5 seconds).
  HANDLE helper = nullptr;
  const bool stuck = WaitFor(kDeadlineMs, [&] {
    if (!helper) helper = OpenHelperOf(viewer.dwProcessId);
    return helper && HeldWithoutSharing(picture);
  });
  ::TerminateProcess(viewer.hProcess, 1);
  EXPECT_EQ(::WaitForSingleObject(viewer.hProcess, kDeadlineMs), WAIT_OBJECT_0);
  ::CloseHandle(viewer.hProcess);
  ASSERT_NE(helper, nullptr) << "the viewer started no helper";
  EXPECT_TRUE(stuck) << "the helper never held the picture";
  const bool ended = ::WaitForSingleObject(helper, kDeadlineMs) == WAIT_OBJECT_0;
  EXPECT_TRUE(ended) << "the helper outlived the viewer";
  if (!ended) ::TerminateProcess(helper, 1);
  ::CloseHandle(helper);
  EXPECT_TRUE(WaitFor(kDeadlineMs, [&] { return !HeldWithoutSharing(picture); }));
  DeleteProfile();
}

}  // namespace
