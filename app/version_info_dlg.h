// CVersionInfoDlg: the version-information dialog (resource 100) with the program's
// icon, version line, copyright line and home-page address drawn as a link that opens
// with the system's default handler.
#pragma once

#include <string>

#include "app/resource.h"
#include "framework/dialog.h"

class CVersionInfoDlg : public CDialog {
 public:
  CVersionInfoDlg() : CDialog(IDD_ABOUTBOX) {}

  std::string m_strVersion;
  std::string m_strCopyright;
  std::string m_strLink;

 protected:
  BEGIN_DDX_MAP()
    DDX_TEXT(IDC_VERSION, m_strVersion)
    DDX_TEXT(IDC_COPYRIGHT, m_strCopyright)
    DDX_TEXT(IDC_LINK, m_strLink)
  END_DDX_MAP()

  BEGIN_MSG_MAP()
    COMMAND_HANDLER(IDC_LINK, STN_CLICKED, OnLinkClicked)
    MSG_WM_PAINT(OnPaint)
  END_MSG_MAP(CDialog)

  void OnLinkClicked();
  void OnPaint();
};
