/*
 * Asks a question and reports the answer together with the state of a check box. The caller sets
 * the members, and exec copies them to the controls before the dialog runs. Both ways out pass
 * through OnOK or OnCancel, because accept and reject are overridden to call them, and each reads
 * the box back before closing. DoModal then turns the dialog's result into IDOK or IDCANCEL.
 */
#include "ui/msgcheckdlg.h"

#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Dialog units of the font, as the template's 267 x 114 are meant.
QSize DialogUnits(const QFont& font, int width, int height)
{
    const QFontMetrics fm(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing the width of 52 letters by 26 gives twice the average, and adding one before
    // halving rounds it. A width of 338 gives 13, then 14 / 2 = 7.
    const int baseX = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int baseY = fm.height();
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the height.
    // Multiplying first keeps the fraction: 267 * 7 / 4 is 467, while 7 / 4 alone would round down
    // to 1.
    return QSize(width * baseX / 4, height * baseY / 8);
}
} // namespace

CMsgCheckDlg::CMsgCheckDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kovarin for Exchange"));

    // The controls are made without a parent. The layout installed on the dialog below adopts
    // them, so the dialog deletes them.
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon267"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    m_pMessage = new QLabel;
    m_pMessage->setObjectName(QStringLiteral("static1240"));
    m_pMessage->setTextFormat(Qt::PlainText);
    m_pMessage->setWordWrap(true);
    m_pMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pCheck = new QCheckBox(QStringLiteral("&Don't show this message again"));
    m_pCheck->setObjectName(QStringLiteral("check1239"));
    m_pYes = new QPushButton(QStringLiteral("&Yes"));
    m_pYes->setObjectName(QStringLiteral("IDOK"));
    m_pYes->setDefault(true);
    m_pNo = new QPushButton(QStringLiteral("&No"));
    m_pNo->setObjectName(QStringLiteral("IDCANCEL"));
    connect(m_pYes, &QPushButton::clicked, this, &CMsgCheckDlg::OnOK);
    connect(m_pNo, &QPushButton::clicked, this, &CMsgCheckDlg::OnCancel);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(m_pMessage, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pYes);
    buttons->addStretch(1);
    buttons->addWidget(m_pNo);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(m_pCheck);
    layout->addLayout(buttons);

    resize(DialogUnits(font(), 267, 114).expandedTo(sizeHint()));
}

void CMsgCheckDlg::DoDataExchange(CDataExchange* pDX)
{
    // The box is exchanged in both directions, the message only towards the label.
    DDX_Check(pDX, m_pCheck, m_bDontShow);
    if (!pDX->m_bSaveAndValidate)
        m_pMessage->setText(VisibleText(m_strMessage));
}

BOOL CMsgCheckDlg::OnInitDialog()
{
    UpdateData(0);
    return TRUE_;
}

int CMsgCheckDlg::exec()
{
    // Runs on every exec, so a dialog used again shows the current members and not what the last
    // run left in the controls.
    OnInitDialog();
    return QDialog::exec();
}

int CMsgCheckDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CMsgCheckDlg::OnOK()
{
    // The base class's accept is named in full, since the override calls OnOK and would recurse
    // without end. OnCancel does the same with reject.
    if (UpdateData(TRUE_))
        QDialog::accept();
}

void CMsgCheckDlg::OnCancel()
{
    // The box counts for "No" as well; nothing here can fail to save.
    UpdateData(TRUE_);
    QDialog::reject();
}
