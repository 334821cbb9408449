// CSettingsDlg: the plug-in directory dialog (resource 130). On OK it stores the
// directory in the profile it was given; the caller hands it to the document.
#pragma once

#include <string>

#include "app/resource.h"
#include "framework/dialog.h"
#include "framework/profile.h"

class CSettingsDlg : public CDialog {
 public:
  explicit CSettingsDlg(CProfile& profile) : CDialog(IDD_SETTINGS), m_profile(profile) {}

  // The plug-in directory, exactly as typed.
  std::string m_strDir;

 protected:
  BEGIN_DDX_MAP()
    DDX_TEXT(IDC_SPI_DIR, m_strDir)
  END_DDX_MAP()

  void OnOK() override;

 private:
  CProfile& m_profile;
};
