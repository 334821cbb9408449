#include "framework/dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "framework/app.h"
#include "framework/text.h"

INT_PTR CDialog::DoModal() {
  HWND owner = m_hWndParent;
  if (!owner) {
    if (CFrameWnd* pMain = AfxGetMainWnd()) owner = pMain->m_hWnd;
  }
  return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nIDTemplate), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  DoDataExchange(bSaveAndValidate);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::ExchangeText(int nIDC, std::string& value, BOOL bSaveAndValidate) {
  HWND hControl = ::GetDlgItem(m_hWnd, nIDC);
  if (!hControl) return;
  if (!bSaveAndValidate) {
    ::SetWindowTextA(hControl, value.c_str());
    return;
  }
  const int n = ::GetWindowTextLengthA(hControl);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  const int got = ::GetWindowTextA(hControl, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  value = text;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CDialog* self;
  if (uMsg == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lParam);
    self->m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
  if (!self) return FALSE;
  LRESULT result = 0;
  if (self->ProcessWindowMessage(uMsg, wParam, lParam, result)) {
    ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  if (uMsg == WM_COMMAND && lParam != 0 && HIWORD(wParam) != BN_CLICKED) return FALSE;
  if (uMsg == WM_COMMAND && LOWORD(wParam) == IDOK) {
    self->OnOK();
    return TRUE;
  }
  if (uMsg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    self->OnCancel();
    return TRUE;
  }
  if (uMsg == WM_NCDESTROY) self->m_hWnd = nullptr;
  return FALSE;
}

// ---- CFileDialog ----------------------------------------------------------------

CFileDialog::CFileDialog(BOOL, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, HWND hWndParent)
    : m_dwFlags(dwFlags), m_hWndParent(hWndParent) {
  if (lpszDefExt) m_strDefExt = framework::Widen(lpszDefExt, CP_ACP);
  if (lpszFileName) m_strFileName = framework::Widen(lpszFileName, CP_ACP);
  if (lpszFilter) {
    m_strFilter = framework::Widen(lpszFilter, framework::kTextCodePage);
    for (wchar_t& c : m_strFilter) {
      if (c == L'|') c = L'\0';
    }
  }
  m_strFilter.push_back(L'\0');
}

INT_PTR CFileDialog::DoModal() {
  // Room for many selected names, as the multiple-selection flag allows.
  std::vector<wchar_t> buffer(64 * 1024, L'\0');
  m_strFileName.copy(buffer.data(), std::min(m_strFileName.size(), buffer.size() - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = m_hWndParent;
  ofn.lpstrFilter = m_strFilter.size() > 1 ? m_strFilter.c_str() : nullptr;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrDefExt = m_strDefExt.empty() ? nullptr : m_strDefExt.c_str();
  ofn.Flags = m_dwFlags | OFN_EXPLORER;
  if (!::GetOpenFileNameW(&ofn)) return IDCANCEL;

  // One file: its full path. Several: the folder, then each name, each ended by a zero.
  std::wstring path(buffer.data());
  const wchar_t* first = buffer.data() + path.size() + 1;
  if ((m_dwFlags & OFN_ALLOWMULTISELECT) && *first) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += first;
  }
  m_strPathName = framework::Narrow(path, CP_ACP);
  return IDOK;
}
