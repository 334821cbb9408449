// Modal dialogs from resource templates, and the open-file dialog.
//
// A dialog declares its text data exchange as rows, one per control and member, used
// in both directions (into the controls when the dialog opens, back on OK):
//
//   BEGIN_DDX_MAP()
//     DDX_TEXT(IDC_VERSION, m_strVersion)
//   END_DDX_MAP()
//
// Texts are exchanged in the ANSI code page, the code page of the paths the program
// edits; its own Japanese texts come from the Unicode resource template.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <string>

#include "framework/wnd.h"

class CDialog : public CWnd {
 public:
  // No parent: the application's main window owns the dialog.
  explicit CDialog(UINT nIDTemplate, HWND hWndParent = nullptr)
      : m_nIDTemplate(nIDTemplate), m_hWndParent(hWndParent) {}

  // Runs the dialog; IDOK, IDCANCEL or -1 when it could not be shown.
  INT_PTR DoModal();
  void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }
  // Moves the texts from the members into the controls (FALSE) or back (TRUE).
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

 protected:
  virtual void DoDataExchange(BOOL bSaveAndValidate) { (void)bSaveAndValidate; }
  // Fills the controls from the members.
  virtual BOOL OnInitDialog();
  // Takes the controls' texts and ends the dialog with IDOK.
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT DefWindowProc(UINT, WPARAM, LPARAM) override { return 0; }
  void ExchangeText(int nIDC, std::string& value, BOOL bSaveAndValidate);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  UINT m_nIDTemplate;
  HWND m_hWndParent;
};

#define BEGIN_DDX_MAP() void DoDataExchange(BOOL bSaveAndValidate) override {
#define DDX_TEXT(nIDC, member) ExchangeText(nIDC, member, bSaveAndValidate);
#define END_DDX_MAP() }

// The system's open-file dialog (explorer style). The filter is in code page 932 with
// "|" between its fields; the chosen path comes back in the ANSI code page.
class CFileDialog {
 public:
  CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
              const char* lpszFilter, HWND hWndParent);
  INT_PTR DoModal();
  // The chosen file; with several selected, the first of them.
  std::string GetPathName() const { return m_strPathName; }

 private:
  DWORD m_dwFlags;
  std::wstring m_strFilter;
  std::wstring m_strDefExt;
  std::wstring m_strFileName;
  HWND m_hWndParent;
  std::string m_strPathName;
};
