// CMLApp: the application object. Sets the profile's place, registers the one
// single-document template (CMLDoc, CMainFrame, CMLView) and acts on the command line.
#pragma once

#include "app/resource.h"
#include "framework/app.h"

class CMLApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  // Shows the version-information dialog.
  void OnAppAbout();

 protected:
  BEGIN_COMMAND_MAP()
    ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
    ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
  END_COMMAND_MAP(CWinApp)
};

extern CMLApp theApp;
