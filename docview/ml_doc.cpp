#include "docview/ml_doc.h"

#include <windows.h>

#include "docview/profile.h"
#include "files/picture_file.h"
#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/gdi.h"

namespace {

// Filter prefixes of the open dialog, with and without plug-ins loaded.
constexpr char kFilterWithPlugins[] = "画像ﾌｧｲﾙ(jpg;png;bmp)|*.jpg;*.jpeg;*.png;*.bmp|";
constexpr char kFilterWithoutPlugins[] = "画像ﾌｧｲﾙ(jpg;png;bmp)|*.jpg;*.jpeg;*.png;*.bmp|全ﾌｧｲﾙ(*.*)|*.*|";

// The wrap-around questions at either end of the folder.
constexpr char kWrapToLast[] = "最初に到達しました。一番最後を表示しますか？";
constexpr char kWrapToFirst[] = "最後に到達しました。一番初めを表示しますか？";

// The clipboard's failures.
constexpr char kNoCompatibleDc[] = "互換性のあるDCが作成できませんでした。";
constexpr char kNoBitmap[] = "ビットマップ領域が作成できませんでした。";

}  // namespace

CMLDoc::CMLDoc(CProfile& profile) : m_pDib(std::make_unique<CDibImage>()), m_profile(profile) {
  m_strSpiDir = m_profile.GetProfileString(kSettingsSection, kSpiDirEntry, DefaultSpiDir().c_str());
  m_shown.SetFitLarge(m_profile.GetProfileInt(kSettingsSection, kFitLargeEntry, 0) != 0);
  m_shown.SetKeepZoom(m_profile.GetProfileInt(kSettingsSection, kKeepZoomEntry, 0) != 0);
  m_bAutoRotate = m_profile.GetProfileInt(kSettingsSection, kAutoRotateEntry, 0) != 0;
  ShownChanged();
  LoadPlugins();
}

void CMLDoc::ShownChanged() { m_browser.Loader().SetOptions(m_shown.ReadOptions(m_bAutoRotate != FALSE)); }

void CMLDoc::SetFitLarge(BOOL bOn) {
  m_shown.SetFitLarge(bOn != FALSE);
  m_profile.WriteProfileInt(kSettingsSection, kFitLargeEntry, bOn ? TRUE : FALSE);
  m_browser.Loader().Cancel();
  // The picture on screen is shown as a new one would be.
  m_shown.NewPicture(m_pDib.get());
  ShownChanged();
  UpdateAllViews();
}

void CMLDoc::SetKeepZoom(BOOL bOn) {
  m_shown.SetKeepZoom(bOn != FALSE);
  m_profile.WriteProfileInt(kSettingsSection, kKeepZoomEntry, bOn ? TRUE : FALSE);
  m_browser.Loader().Cancel();
  ShownChanged();
}

void CMLDoc::SetAutoRotate(BOOL bOn) {
  m_bAutoRotate = bOn ? TRUE : FALSE;
  m_profile.WriteProfileInt(kSettingsSection, kAutoRotateEntry, m_bAutoRotate);
  m_browser.Loader().Cancel();
  ShownChanged();
  // The picture on screen was read with the other setting: read it again (a pasted
  // picture has no file and stays as it is).
  if (!m_strPath.empty()) Reload();
}

CMLDoc::~CMLDoc() { m_browser.Loader().Cancel(); }

std::string CMLDoc::DefaultSpiDir() {
  char buffer[256];
  const DWORD n = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  if (n > 0 && n < sizeof buffer) return std::string(buffer, n) + "\\spi";
  // The current directory does not fit: the program's own directory instead.
  std::string module(MAX_PATH, '\0');
  for (;;) {
    const DWORD got = ::GetModuleFileNameA(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (got == 0) return "spi";
    if (got < module.size()) {
      module.resize(got);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::size_t slash = module.find_last_of('\\');
  return (slash == std::string::npos ? std::string(".") : module.substr(0, slash)) + "\\spi";
}

BOOL CMLDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  m_browser.Loader().ReleaseSpare();
  m_shown.Clear();
  m_pDib = std::make_unique<CDibImage>();
  return TRUE;
}

BOOL CMLDoc::OnOpenDocument(const char* lpszPathName) {
  m_browser.Loader().Cancel();
  // A folder (dropped on the frame) opens its first picture in the listing's order.
  const DWORD attributes = ::GetFileAttributesA(lpszPathName);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::string folder = lpszPathName;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const std::vector<std::string> list = m_browser.List(folder + "*");
    for (const std::string& path : list) {
      if (OpenPicture(path)) return TRUE;
    }
    return FALSE;
  }
  return OpenPicture(lpszPathName);
}

int CMLDoc::LoadPlugins() {
  m_browser.Loader().Cancel();
  m_bPluginsLoaded = FALSE;
  const int n = m_pluginList.LoadDirectory(m_strSpiDir.c_str());
  if (n >= 1) {
    m_bPluginsLoaded = TRUE;
    m_browser.Loader().PluginsChanged();
  }
  return n;
}

BOOL CMLDoc::ReadPicture(const std::string& path) {
  bool fittedMade = false;
  if (!m_browser.Loader().Read(path, *m_pDib, m_nWidth, m_nHeight, m_shown.Fitted(), fittedMade)) return FALSE;
  m_shown.NewPicture(m_pDib.get(), fittedMade);
  return TRUE;
}

void CMLDoc::ReleaseSpare() { m_browser.Loader().ReleaseSpare(); }

BOOL CMLDoc::OpenPicture(const std::string& path) {
  BOOL result;
  {
    CWaitCursor wait;
    result = ReadPicture(path);
  }
  if (result) {
    m_strPath = LowerPath(path);
    UpdateAllViews();
  }
  return result;
}

BOOL CMLDoc::Reload() {
  m_browser.Loader().Cancel();
  const std::string path = m_strPath;
  return OpenPicture(path);
}

void CMLDoc::ShowOpenDialog() {
  m_browser.Loader().Cancel();
  // The list puts its fixed all-files entry first, then the prefix, then its plug-ins'.
  const std::string filter = m_pluginList.BuildFilter(m_bPluginsLoaded ? kFilterWithPlugins : kFilterWithoutPlugins);
  CFrameWnd* pMain = AfxGetMainWnd();
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                  filter.c_str(), pMain ? pMain->m_hWnd : nullptr);
  if (dlg.DoModal() == IDOK) {
    OpenPicture(dlg.GetPathName());
    SetModifiedFlag(FALSE);
  }
}

std::vector<std::string> CMLDoc::ListPictureFiles() {
  return m_browser.List(m_strPath);
}

void CMLDoc::OpenPrevious() {
  m_browser.Step(m_strPath, -1, [this](const std::string& path) { return OpenPicture(path) != FALSE; },
                 [] { return AfxMessageBox(kWrapToLast, MB_YESNO) == IDYES; });
}

void CMLDoc::OpenNext() {
  m_browser.Step(m_strPath, +1, [this](const std::string& path) { return OpenPicture(path) != FALSE; },
                 [] { return AfxMessageBox(kWrapToFirst, MB_YESNO) == IDYES; });
}

void CMLDoc::CopyToClipboard() {
  if (!m_pDib || !m_pDib->m_hBitmap) return;
  framework::GdiObject<HBITMAP> bitmap;
  {
    framework::MemoryDC dc(m_pDib->m_hMemDC);
    if (!dc.get()) {
      AfxMessageBox(kNoCompatibleDc, MB_OK);
      return;
    }
    const int bpp = ::GetDeviceCaps(m_pDib->m_hMemDC, BITSPIXEL);
    bitmap.reset(::CreateBitmap(m_nWidth, m_nHeight, 1, static_cast<UINT>(bpp), nullptr));
    if (!bitmap.get()) {
      AfxMessageBox(kNoBitmap, MB_OK);
      return;
    }
    framework::SelectedObject selected(dc.get(), bitmap.get());
    // A running effect writes its frames into the buffer: copy one whole frame.
    CDibImage::FrameAccess frame(*m_pDib);
    ::BitBlt(dc.get(), 0, 0, m_nWidth, m_nHeight, m_pDib->m_hMemDC, 0, 0, SRCCOPY);
  }
  // The clipboard takes a bitmap that no device context holds; one it did not take
  // is still ours.
  framework::OpenedClipboard clipboard;
  if (clipboard.IsOpen()) {
    ::EmptyClipboard();
    if (::SetClipboardData(CF_BITMAP, bitmap.get())) bitmap.release();
  }
}

void CMLDoc::PasteFromClipboard() {
  m_browser.Loader().Cancel();
  if (!::IsClipboardFormatAvailable(CF_BITMAP)) return;
  // The new picture is made beside the present one, which stays when anything fails.
  CDibImage pasted;
  BITMAP bm{};
  const char* failure = nullptr;
  {
    framework::OpenedClipboard clipboard;
    if (!clipboard.IsOpen()) return;
    auto hBitmap = static_cast<HBITMAP>(::GetClipboardData(CF_BITMAP));
    if (!hBitmap || ::GetObjectW(hBitmap, sizeof bm, &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) return;
    pasted.Create(bm.bmWidth, bm.bmHeight, 24);
    if (!pasted.CreateSection(nullptr)) {
      failure = kNoBitmap;
    } else if (framework::MemoryDC dc(nullptr); !dc.get()) {
      failure = kNoCompatibleDc;
    } else {
      framework::SelectedObject selected(dc.get(), hBitmap);
      ::BitBlt(pasted.m_hMemDC, 0, 0, bm.bmWidth, bm.bmHeight, dc.get(), 0, 0, SRCCOPY);
    }
  }
  // Told once the clipboard is closed again.
  if (failure) {
    AfxMessageBox(failure, MB_OK);
    return;
  }

  m_pDib->TakeOver(pasted);
  m_nWidth = bm.bmWidth;
  m_nHeight = bm.bmHeight;
  m_strPath.clear();
  m_shown.NewPicture(m_pDib.get());
  UpdateAllViews();
}
