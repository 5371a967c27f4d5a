#include "restore/restoreview.h"

#include "app/mainframe.h"

namespace {
constexpr UINT kRestoreTemplate = 165;
constexpr DWORD kRestoreHelpId = 0x200A5;
} // namespace

CRestoreView::CRestoreView(QWidget* parent) : CKovarinView(kRestoreTemplate, parent) {}

void CRestoreView::SetupAnchors()
{
    AddControl(KovarinViewId::Tree, ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_CENTER);
    AddControl(KovarinViewId::Details, ANCHOR_TOP_CENTER, ANCHOR_BOTTOM_RIGHT);
}

BOOL CRestoreView::LoadTree()
{
    // The backup catalogue is listed here once the restore tree is built;
    // until then the tab shows its empty tree.
    DeleteAllTreeItems();
    return TRUE_;
}

void CRestoreView::Refresh()
{
    LoadTree();
    m_bTreeLoaded = 1;
}

void CRestoreView::OnActivateView(BOOL activate)
{
    const CMainFrame* frame = AfxGetMainFrame();
    if (activate && !m_bTreeLoaded && frame && frame->m_pServer)
        Refresh();
}

DWORD CRestoreView::OnHelpHitTest(QPoint viewPos) { return rect().contains(viewPos) ? kRestoreHelpId : 0; }
