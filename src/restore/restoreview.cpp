#include "restore/restoreview.h"

CRestoreView::CRestoreView(QWidget* parent) : CKovarinView(parent) {}

void CRestoreView::Refresh()
{
    CKovarinView::Refresh();
    m_bTreeLoaded = 1;
}
