#include "app/ml_app.h"

#include <shellapi.h>

#include <memory>

#include "app/main_frame.h"
#include "docview/ml_doc.h"
#include "app/settings_dlg.h"
#include "app/version.h"
#include "app/version_info_dlg.h"
#include "platform/library.h"

CMLApp theApp;

namespace {

constexpr char kVersion[] = "Milaro Ver " MILARO_VERSION_SHORT;
constexpr char kCopyright[] = "Copyright (C) 2026 BRANTOVA";
constexpr char kHomePage[] = "https://brantova.example/milaro/";

}  // namespace

BOOL CMLApp::InitInstance() {
  platform::RemoveCurrentDirectoryFromLibrarySearch();
  SetRegistryKey("BRANTOVA");
  LoadStdProfileSettings(4);
  AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME, [this] { return new CMLDoc(*this); }, [] { return new CMainFrame; },
      [this] { return new CMLView(*this); }));

  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);
  if (!ProcessShellCommand(cmdInfo)) return FALSE;

  ::ShowWindow(m_pMainWnd->m_hWnd, SW_SHOW);
  ::UpdateWindow(m_pMainWnd->m_hWnd);
  ::DragAcceptFiles(m_pMainWnd->m_hWnd, TRUE);
  return TRUE;
}

void CMLApp::OnAppAbout() {
  CVersionInfoDlg dlg;
  dlg.m_strVersion = kVersion;
  dlg.m_strCopyright = kCopyright;
  dlg.m_strLink = kHomePage;
  dlg.DoModal();
}

bool CMLApp::EditPluginDirectory(std::string& dir) {
  CSettingsDlg dlg(*this);
  dlg.m_strDir = dir;
  if (dlg.DoModal() != IDOK) return false;
  dir = dlg.m_strDir;
  return true;
}
