/*
 * Builds the shared account and password controls, and runs a modal list from which one account is
 * picked. The constructor puts one row in the list for each account it was given and stores the
 * account's index in the row. Selecting a row enables OK. OK and a double-click both end in
 * accept(), which follows the stored index back to the record and copies its account name into
 * m_strAccount before the dialog closes.
 */
#include "ui/accountpickerdlg.h"

#include "platform/security/secretbuffer.h"
#include "platform/win/displaytext.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The controls come back without a layout, so the caller places them. With a null parent they
// belong to nobody until the caller gives them one.
AccountFields CreateAccountFields(QWidget* parent)
{
    AccountFields f{new QLineEdit(parent), new QLineEdit(parent), new QLineEdit(parent),
                    new QPushButton(QStringLiteral("&Browse..."), parent)};
    f.account->setObjectName(QStringLiteral("edit1031"));
    f.account->setMinimumWidth(240);
    f.password->setObjectName(QStringLiteral("edit1034"));
    f.confirm->setObjectName(QStringLiteral("edit1035"));
    for (QLineEdit* edit : {f.password, f.confirm}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(int(SecretBuffer::kMaxChars));
    }
    f.browse->setObjectName(QStringLiteral("button1010"));
    return f;
}

CAccountPickerDlg::CAccountPickerDlg(std::vector<PICKED_ACCOUNT> accounts, QWidget* parent)
    : QDialog(parent), m_accounts(std::move(accounts))
{
    setWindowTitle(QStringLiteral("Select User"));
    auto* label = new QLabel(QStringLiteral("&Select the user account:"), this);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QStringLiteral("accountList"));
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Full Name"), QStringLiteral("In Folder")});
    label->setBuddy(m_pList);
    for (int i = 0; i < int(m_accounts.size()); ++i) {
        const PICKED_ACCOUNT& a = m_accounts[std::size_t(i)];
        auto* item = new QTreeWidgetItem(m_pList, {VisibleText(a.name), VisibleText(a.fullName), VisibleText(a.folder)});
        // The index ties the row to its record. The cells hold text that went through VisibleText,
        // so accept() takes the account from m_accounts and not from the row.
        item->setData(0, Qt::UserRole, i);
    }
    m_pList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pOk = buttons->button(QDialogButtonBox::Ok);
    // Nothing is selected yet; the selection handler below switches OK on and off from here.
    m_pOk->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAccountPickerDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAccountPickerDlg::reject);
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_pOk->setEnabled(!m_pList->selectedItems().isEmpty()); });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_pList, 1);
    layout->addWidget(buttons);
    resize(480, 320);
}

// Without a selected row, or with an index outside m_accounts, the dialog stays open and
// m_strAccount keeps its value.
void CAccountPickerDlg::accept()
{
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty())
        return;
    const int i = selected.front()->data(0, Qt::UserRole).toInt();
    if (i < 0 || i >= int(m_accounts.size()))
        return;
    // Set before the base accept(), so the name is in place when exec() returns or a handler of
    // accepted() runs.
    m_strAccount = m_accounts[std::size_t(i)].account;
    QDialog::accept();
}
