#include "backup/kovarinview.h"

#include "app/mainframe.h"

#include <QLabel>
#include <QVBoxLayout>

CKovarinView::CKovarinView(QWidget* parent) : QWidget(parent)
{
    m_pPlaceholder = new QLabel(this);
    m_pPlaceholder->setAlignment(Qt::AlignCenter);
    m_pPlaceholder->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pPlaceholder);
}

void CKovarinView::Refresh()
{
    const CMainFrame* frame = AfxGetMainFrame();
    m_pPlaceholder->setText(frame && !frame->m_strServerName.isEmpty()
                                ? QStringLiteral("Exchange server %1").arg(frame->m_strServerName)
                                : QString());
}
