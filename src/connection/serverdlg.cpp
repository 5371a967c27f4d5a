#include "connection/serverdlg.h"

#include "app/mainframe.h"
#include "platform/win/messagebox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

CServerDlg::CServerDlg(CMainFrame* frame, QWidget* parent) : QDialog(parent), m_pFrame(frame)
{
    setWindowTitle(QStringLiteral("Connect to Exchange Server..."));
    if (!parent)
        setWindowModality(Qt::ApplicationModal);

    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* prompt = new QLabel(QStringLiteral("Select or enter an Exchange server that you want to manage."));
    prompt->setWordWrap(true);
    m_pCombo = new QComboBox;
    m_pCombo->setObjectName(QStringLiteral("combo1128"));
    m_pCombo->setEditable(true);
    m_pCombo->setInsertPolicy(QComboBox::NoInsert); // index = list position
    m_pCombo->setMinimumContentsLength(60);
    // The padded version column only lines up in a fixed-pitch font.
    m_pCombo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CServerDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->addWidget(prompt);
    right->addWidget(m_pCombo);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

QString CServerDlg::ItemText(const QString& name, const QString& versionText)
{
    return QString::asprintf("%ls%48ls", qUtf16Printable(name), qUtf16Printable(versionText));
}

int CServerDlg::exec()
{
    fill();
    return QDialog::exec();
}

void CServerDlg::fill()
{
    m_pCombo->clear();
    int found = -1;
    const auto& list = m_pFrame->m_lstExchangeServers;
    for (int i = 0; i < int(list.size()); ++i) {
        m_pCombo->addItem(ItemText(list[i].name, list[i].serialNumber));
        if (found < 0 && list[i].name.compare(m_strServerName, Qt::CaseInsensitive) == 0)
            found = i;
    }
    if (found < 0 && m_strServerName.trimmed().isEmpty()) {
        found = list.empty() ? -1 : 0;
    } else if (found < 0) {
        found = m_pFrame->InsertExchangeName({m_strServerName, QString()});
        m_pCombo->insertItem(found, ItemText(m_strServerName, QString()));
    }
    m_pCombo->setCurrentIndex(found);
}

void CServerDlg::accept()
{
    // An editable combo keeps its index while the user types, so the
    // choice is an entry only when the edit still shows that entry's text.
    const QString typed = m_pCombo->currentText();
    const int index = m_pCombo->currentIndex();
    auto& list = m_pFrame->m_lstExchangeServers;
    if (index >= 0 && index < int(list.size()) && typed == m_pCombo->itemText(index)) {
        m_strServerName = list[index].name;
        QDialog::accept();
        return;
    }
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please enter the name of an Exchange server."), MB_OK | MB_ICONEXCLAMATION);
        m_pCombo->setFocus();
        return;
    }
    // A typed known name is that entry, whatever its case.
    for (const KVR_EXCHANGE_NAME& entry : list) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            m_strServerName = entry.name;
            QDialog::accept();
            return;
        }
    }
    m_pFrame->InsertExchangeName({name, QString()});
    m_strServerName = name;
    QDialog::accept();
}
