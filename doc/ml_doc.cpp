#include "doc/ml_doc.h"

#include <windows.h>

#include "doc/picture_file.h"
#include "framework/app.h"
#include "framework/dialog.h"
#include "view/ml_view.h"

namespace {

// Filter prefixes of the open dialog, with and without plug-ins loaded.
constexpr char kFilterWithPlugins[] = "画像ﾌｧｲﾙ(jpg;png;bmp)|*.jpg;*.jpeg;*.png;*.bmp|";
constexpr char kFilterWithoutPlugins[] = "画像ﾌｧｲﾙ(jpg;png;bmp)|*.jpg;*.jpeg;*.png;*.bmp|全ﾌｧｲﾙ(*.*)|*.*|";

constexpr char kSettingsSection[] = "Settings";
constexpr char kSpiDirEntry[] = "SPIDir";

}  // namespace

CMLDoc::CMLDoc() : m_pDib(std::make_unique<CDibImage>()) {
  CWinApp* pApp = AfxGetApp();
  const std::string defaultDir = DefaultSpiDir();
  m_strSpiDir = pApp ? pApp->GetProfileString(kSettingsSection, kSpiDirEntry, defaultDir.c_str()) : defaultDir;
  LoadPlugins();
}

CMLDoc::~CMLDoc() = default;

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
  m_pDib = std::make_unique<CDibImage>();
  return TRUE;
}

BOOL CMLDoc::OnOpenDocument(const char* lpszPathName) { return OpenPicture(lpszPathName); }

int CMLDoc::LoadPlugins() {
  m_bPluginsLoaded = FALSE;
  const int n = m_pluginList.LoadDirectory(m_strSpiDir.c_str());
  if (n >= 1) m_bPluginsLoaded = TRUE;
  return n;
}

BOOL CMLDoc::ReadPicture(const std::string& path) {
  return ::ReadPicture(path, m_pluginList, *m_pDib, m_nWidth, m_nHeight);
}

BOOL CMLDoc::OpenPicture(const std::string& path) {
  BOOL result;
  {
    CWaitCursor wait;
    result = ReadPicture(path);
  }
  if (result) {
    m_strPath = LowerPath(path);
    if (auto* pView = static_cast<CMLView*>(GetFirstView())) pView->FitToPicture();
  }
  return result;
}

BOOL CMLDoc::Reload() {
  const std::string path = m_strPath;
  return OpenPicture(path);
}

void CMLDoc::ShowOpenDialog() {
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
