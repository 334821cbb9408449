#include "framework/app.h"

#include <stdlib.h>

#include <algorithm>

#include "framework/text.h"

namespace {

CWinApp* g_pApp = nullptr;

constexpr char kRecentFileSection[] = "Recent File List";
constexpr char kRecentFileEntry[] = "File%d";
constexpr char kSettingsSection[] = "Settings";
constexpr char kPreviewPagesEntry[] = "PreviewPages";

// An open registry key, closed when it goes out of scope.
class RegKey {
 public:
  ~RegKey() {
    if (m_hKey) ::RegCloseKey(m_hKey);
  }
  BOOL Open(const std::string& path) {
    return ::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &m_hKey) == ERROR_SUCCESS;
  }
  BOOL Create(const std::string& path) {
    return ::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE, nullptr, &m_hKey, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

std::string FullPath(const char* path) {
  const DWORD n = ::GetFullPathNameA(path, 0, nullptr, nullptr);
  if (n == 0) return path;
  std::string full(n, '\0');
  const DWORD written = ::GetFullPathNameA(path, n, full.data(), nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return full;
}

}  // namespace

CWinApp::CWinApp() : m_strAppTitle(framework::LoadResourceString(AFX_IDS_APP_TITLE)) { g_pApp = this; }

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

CWinApp* AfxGetApp() { return g_pApp; }

CFrameWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }

int CWinApp::ExitInstance() {
  if (m_nMaxMRU > 0 && !m_strRegistryKey.empty()) {
    // The section is written anew: cleared, then the entries the list holds.
    ::RegDeleteKeyA(HKEY_CURRENT_USER, ProfileKey(kRecentFileSection).c_str());
    char entry[16];
    for (std::size_t i = 0; i < m_recentFiles.size(); ++i) {
      wsprintfA(entry, kRecentFileEntry, static_cast<int>(i + 1));
      WriteProfileString(kRecentFileSection, entry, m_recentFiles[i].c_str());
    }
    if (m_nNumPreviewPages != 0) WriteProfileInt(kSettingsSection, kPreviewPagesEntry, m_nNumPreviewPages);
  }
  m_pDocTemplate.reset();
  m_pMainWnd = nullptr;
  return 0;
}

int CWinApp::Run() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (PreTranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
  if (!m_pMainWnd || !m_pMainWnd->m_hWnd || !m_pMainWnd->m_hAccelTable) return FALSE;
  if (pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
  HWND hFrame = m_pMainWnd->m_hWnd;
  if (pMsg->hwnd != hFrame && !::IsChild(hFrame, pMsg->hwnd)) return FALSE;
  return ::TranslateAcceleratorW(hFrame, m_pMainWnd->m_hAccelTable, pMsg) != 0;
}

void CWinApp::SetRegistryKey(const char* lpszRegistryKey) { m_strRegistryKey = lpszRegistryKey; }

std::string CWinApp::ProfileKey(const char* lpszSection) const {
  std::string key = "Software\\" + m_strRegistryKey + "\\" +
                    framework::Narrow(m_strAppTitle, CP_ACP);
  if (lpszSection) key += std::string("\\") + lpszSection;
  return key;
}

std::string CWinApp::GetProfileString(const char* lpszSection, const char* lpszEntry,
                                      const char* lpszDefault) {
  RegKey key;
  DWORD type = 0;
  DWORD size = 0;
  if (!key.Open(ProfileKey(lpszSection)) ||
      ::RegQueryValueExA(key.get(), lpszEntry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return lpszDefault;
  std::string value(size + 1, '\0');
  if (::RegQueryValueExA(key.get(), lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
    return lpszDefault;
  value.resize(std::min<std::size_t>(size, value.size()));
  while (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

UINT CWinApp::GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault) {
  RegKey key;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!key.Open(ProfileKey(lpszSection)) ||
      ::RegQueryValueExA(key.get(), lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return static_cast<UINT>(nDefault);
  return value;
}

BOOL CWinApp::WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue) {
  RegKey key;
  if (!key.Create(ProfileKey(lpszSection))) return FALSE;
  return ::RegSetValueExA(key.get(), lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszValue),
                          static_cast<DWORD>(strlen(lpszValue) + 1)) == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue) {
  RegKey key;
  if (!key.Create(ProfileKey(lpszSection))) return FALSE;
  const DWORD value = static_cast<DWORD>(nValue);
  return ::RegSetValueExA(key.get(), lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
  m_nMaxMRU = nMaxMRU;
  m_recentFiles.clear();
  char entry[16];
  for (UINT i = 1; i <= nMaxMRU; ++i) {
    wsprintfA(entry, kRecentFileEntry, static_cast<int>(i));
    std::string path = GetProfileString(kRecentFileSection, entry, "");
    if (!path.empty()) m_recentFiles.push_back(std::move(path));
  }
  m_nNumPreviewPages = static_cast<int>(GetProfileInt(kSettingsSection, kPreviewPagesEntry, 0));
}

void CWinApp::AddToRecentFileList(const char* lpszPathName) {
  if (m_nMaxMRU == 0) return;
  const std::string path = FullPath(lpszPathName);
  std::erase_if(m_recentFiles, [&](const std::string& entry) {
    return ::lstrcmpiA(entry.c_str(), path.c_str()) == 0;
  });
  m_recentFiles.insert(m_recentFiles.begin(), path);
  if (m_recentFiles.size() > m_nMaxMRU) m_recentFiles.resize(m_nMaxMRU);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> pTemplate) {
  m_pDocTemplate = std::move(pTemplate);
  if (m_pDocTemplate) m_pDocTemplate->SetFrameOwner(this);
}

void CWinApp::OnFrameCreated(CFrameWnd* pFrame) {
  if (!m_pMainWnd) m_pMainWnd = pFrame;
}

void CWinApp::OnFrameDestroyed(CFrameWnd* pFrame) {
  if (m_pMainWnd == pFrame) {
    m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
}

void CWinApp::OpenDroppedFile(const char* lpszPathName) { OpenDocumentFile(lpszPathName); }

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
  // The runtime's arguments are in the ANSI code page, as the program's paths are.
  for (int i = 1; i < __argc; ++i) {
    const char* arg = __argv[i];
    if (arg[0] == '-' || arg[0] == '/') continue;
    if (rCmdInfo.m_strFileName.empty()) rCmdInfo.m_strFileName = arg;
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
  if (!m_pDocTemplate) return FALSE;
  if (rCmdInfo.m_strFileName.empty()) {
    OnFileNew();
  } else {
    OpenDocumentFile(rCmdInfo.m_strFileName.c_str());
  }
  // A file that does not open leaves the new, empty document: the program still starts.
  if (m_pDocTemplate->GetDocument()) return TRUE;
  AfxMessageBox(framework::Narrow(framework::LoadResourceString(AFX_IDP_FAILED_TO_CREATE_DOC),
                                  framework::kTextCodePage).c_str());
  return FALSE;
}

CDocument* CWinApp::OpenDocumentFile(const char* lpszFileName) {
  if (!m_pDocTemplate || !lpszFileName) return nullptr;
  // A name as typed (relative to the current directory) becomes a full path first, so
  // that the document, the caption and the recent-file list hold the same path and
  // nothing later depends on the current directory.
  const std::string path = FullPath(lpszFileName);
  CDocument* pDocument = m_pDocTemplate->OpenDocumentFile(path.c_str());
  if (pDocument) AddToRecentFileList(path.c_str());
  return pDocument;
}

void CWinApp::OnFileNew() {
  if (m_pDocTemplate) m_pDocTemplate->OpenDocumentFile(nullptr);
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd && m_pMainWnd->m_hWnd) ::SendMessageW(m_pMainWnd->m_hWnd, WM_CLOSE, 0, 0);
}

int AfxMessageBox(const char* lpszText, UINT nType, UINT) {
  if (!(nType & MB_ICONMASK)) nType |= MB_ICONEXCLAMATION;
  CWinApp* pApp = AfxGetApp();
  CFrameWnd* pMain = AfxGetMainWnd();
  const std::wstring text = framework::Widen(lpszText, framework::kTextCodePage);
  const std::wstring title = pApp ? pApp->m_strAppTitle : std::wstring();
  return ::MessageBoxW(pMain ? pMain->m_hWnd : nullptr, text.c_str(), title.c_str(), nType);
}

int AfxWinMain(CWinApp& app) {
  if (!app.InitInstance()) {
    app.ExitInstance();
    return -1;
  }
  app.Run();
  return app.ExitInstance();
}
