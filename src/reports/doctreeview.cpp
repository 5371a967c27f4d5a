#include "reports/doctreeview.h"

CDocTreeView::CDocTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

void CDocTreeView::LoadTree() {}
