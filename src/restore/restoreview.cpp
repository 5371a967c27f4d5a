#include "restore/restoreview.h"

#include "connection/serverconnection.h"

namespace {
constexpr UINT kRestoreTemplate = 165;
constexpr DWORD kRestoreHelpId = 0x200A5;
} // namespace

CRestoreView::CRestoreView(CServerConnection* connection, QWidget* parent)
    : CKovarinView(kRestoreTemplate, connection, parent)
{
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
    m_bTreeLoaded = true;
}

void CRestoreView::OnActivateView(BOOL activate)
{
    if (activate && !m_bTreeLoaded && m_pConn && m_pConn->IsConnected())
        Refresh();
}

DWORD CRestoreView::OnHelpHitTest(QPoint viewPos) { return rect().contains(viewPos) ? kRestoreHelpId : 0; }
