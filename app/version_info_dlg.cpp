#include "app/version_info_dlg.h"

#include <shellapi.h>

#include "framework/dpi.h"
#include "framework/gdi.h"

void CVersionInfoDlg::OnLinkClicked() {
  ::ShellExecuteA(nullptr, nullptr, m_strLink.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CVersionInfoDlg::OnPaint() {
  PAINTSTRUCT ps;
  ::BeginPaint(m_hWnd, &ps);
  ::EndPaint(m_hWnd, &ps);

  HWND hLink = ::GetDlgItem(m_hWnd, IDC_LINK);
  if (!hLink) return;
  {
    framework::WindowDC dc(hLink);
    if (!dc.get()) return;
    const int oldMode = ::SetBkMode(dc.get(), TRANSPARENT);
    const COLORREF oldColor = ::SetTextColor(dc.get(), RGB(0, 0, 255));
    // 15 pixels at 96 DPI, at the dialog's.
    const int height = framework::ScaleForDpi(15, framework::WindowDpi(m_hWnd));
    framework::GdiObject<HFONT> font(::CreateFontW(height, 0, 0, 0, FW_DONTCARE, FALSE, TRUE, FALSE, DEFAULT_CHARSET,
                                                   OUT_DEFAULT_PRECIS, CLIP_LH_ANGLES, DEFAULT_QUALITY, 0, L"Arial"));
    {
      framework::SelectedObject selected(dc.get(), font.get());
      ::TextOutA(dc.get(), 0, 0, m_strLink.c_str(), static_cast<int>(m_strLink.size()));
    }
    ::SetTextColor(dc.get(), oldColor);
    ::SetBkMode(dc.get(), oldMode);
  }

  // The control must not paint its own text over the link.
  RECT rc;
  ::GetClientRect(hLink, &rc);
  ::ValidateRect(hLink, &rc);
}
