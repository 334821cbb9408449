#include "app/settings_dlg.h"

#include "docview/profile.h"
#include "framework/app.h"

void CSettingsDlg::OnOK() {
  CDialog::OnOK();
  // The text as typed, an empty one included; the dialog's result stays IDOK.
  if (!m_profile.WriteProfileString(kSettingsSection, kSpiDirEntry, m_strDir.c_str())) {
    AfxMessageBox("レジストリへの登録に失敗しました\n", MB_OK);
  }
}
