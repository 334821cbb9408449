// CMLApp: the application object, the one place that puts the program together. Sets
// the profile's place, registers the one single-document template (CMLDoc with the
// profile, CMainFrame, CMLView with the application as its host) and acts on the
// command line.
#pragma once

#include <string>

#include "app/resource.h"
#include "framework/app.h"
#include "docview/ml_view.h"

class CMLApp : public CWinApp, public CMLViewHost {
 public:
  BOOL InitInstance() override;
  // Shows the version-information dialog.
  void OnAppAbout();
  // Shows the settings dialog (which keeps an OK'd directory in the profile).
  bool EditPluginDirectory(std::string& dir) override;

 protected:
  BEGIN_COMMAND_MAP()
    ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
    ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
  END_COMMAND_MAP(CWinApp)
};

extern CMLApp theApp;
