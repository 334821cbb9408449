#include "framework/document.h"

#include "framework/view.h"

void CDocument::UpdateAllViews() {
  if (m_pView) m_pView->OnUpdate();
}
