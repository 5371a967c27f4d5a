/*
 * Lets the user pick an Exchange server from the connection's list or type a new name, and leaves
 * the choice in m_strServerName. fill() rebuilds the drop-down before each run, and accept() turns
 * the text of the edit back into a list entry or adds a new one. Both rely on the model rows and
 * the connection's list having the same order, so that a row number is an index into either. Enter
 * reaches accept() through the event filter, the OK button through a signal.
 */
#include "connection/serverdlg.h"

#include "connection/serverconnection.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

CServerDlg::CServerDlg(CServerConnection* connection, QWidget* parent) : QDialog(parent), m_pConnection(connection)
{
    setWindowTitle(QStringLiteral("Connect to Exchange Server..."));
    if (!parent)
        setWindowModality(Qt::ApplicationModal);

    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* prompt = new QLabel(QStringLiteral("Select or enter an Exchange server that you want to manage."));
    prompt->setWordWrap(true);

    // Name and version are real columns of the drop-down list, so they line
    // up whatever the font and however long either text is; the edit shows
    // the name only.
    m_pModel = new QStandardItemModel(0, 2, this);
    auto* list = new QTreeView;
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setItemsExpandable(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pCombo = new QComboBox;
    m_pCombo->setObjectName(QStringLiteral("combo1128"));
    m_pCombo->setModel(m_pModel);
    m_pCombo->setView(list);
    // Set after the model and the view are joined: section 0 has to exist before it can be given a
    // resize mode.
    list->header()->setStretchLastSection(true);
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The combo box has a line edit only from here on, so the filter below has to be installed
    // after this call.
    m_pCombo->setEditable(true);
    m_pCombo->setInsertPolicy(QComboBox::NoInsert); // index = list position
    m_pCombo->setMinimumContentsLength(60);

    // After the list's own filter, so ours sees Enter first.
    m_pCombo->lineEdit()->installEventFilter(this);
    m_pCombo->view()->installEventFilter(this);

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

int CServerDlg::exec()
{
    // Filled here and not in the constructor, because the caller sets the current and the failed
    // server on the finished object.
    fill();
    return QDialog::exec();
}

bool CServerDlg::isFailed(const QString& name) const
{
    // Without the empty check an empty name would count as failed whenever no server has failed.
    return !m_strFailedServer.isEmpty() && name.compare(m_strFailedServer, Qt::CaseInsensitive) == 0;
}

void CServerDlg::fill()
{
    // Removing the rows keeps the model's two columns; clear() would drop those as well.
    m_pModel->removeRows(0, m_pModel->rowCount());
    auto row = [](const KVR_EXCHANGE_NAME& entry) {
        QList<QStandardItem*> items{new QStandardItem(VisibleText(entry.name)),
                                    new QStandardItem(VisibleText(entry.serialNumber))};
        for (QStandardItem* item : items)
            item->setEditable(false);
        return items;
    };
    const QString current = isFailed(m_strServerName) ? QString() : m_strServerName;
    int found = -1;
    const auto& list = m_pConnection->m_lstExchangeServers;
    for (int i = 0; i < int(list.size()); ++i) {
        m_pModel->appendRow(row(list[i]));
        if (found < 0 && !current.isEmpty() && list[i].name.compare(current, Qt::CaseInsensitive) == 0)
            found = i;
    }
    // With entries A and B, A failed and no current server, A is skipped and found becomes 1. An
    // empty list, or one holding only the failed server, leaves -1 and an empty edit.
    if (found < 0 && current.trimmed().isEmpty()) {
        for (int i = 0; i < int(list.size()) && found < 0; ++i) {
            if (!isFailed(list[i].name))
                found = i;
        }
    } else if (found < 0) {
        // The current server is not in the list yet. The model row goes in at the position the
        // list reports, which keeps both in step.
        found = m_pConnection->InsertExchangeName({current, QString()});
        m_pModel->insertRow(found, row({current, QString()}));
    }
    m_pCombo->setCurrentIndex(found);
    if (found < 0)
        m_pCombo->setEditText(QString());
    // Typing replaces the offered name rather than adding to it.
    if (QLineEdit* edit = m_pCombo->lineEdit())
        edit->selectAll();
}

bool CServerDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the numeric keypad carries the keypad modifier; masking it makes both Enter keys
    // count as unmodified.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || mods != Qt::NoModifier)
        return QDialog::eventFilter(watched, event);

    // The entry highlighted in the open list is the one Enter means. The
    // edit's inline completion is already part of its text.
    if (watched == m_pCombo->view() && m_pCombo->view()->isVisible()) {
        // The row is read before the popup closes. Selecting it then puts its name into the edit,
        // so accept() finds index and text in agreement.
        const int row = m_pCombo->view()->currentIndex().row();
        m_pCombo->hidePopup();
        if (row >= 0)
            m_pCombo->setCurrentIndex(row);
    }
    accept();
    return true;
}

void CServerDlg::accept()
{
    // An editable combo keeps its index while the user types, so the
    // choice is an entry only when the edit still shows that entry's name.
    const QString typed = m_pCombo->currentText();
    const int index = m_pCombo->currentIndex();
    auto& list = m_pConnection->m_lstExchangeServers;
    // The text is compared as displayed, but the result is taken from the list, since the display
    // went through VisibleText.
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
    // Typing the failed server's name is allowed here; only the automatic choice in fill() avoids
    // it.
    m_pConnection->InsertExchangeName({name, QString()});
    m_strServerName = name;
    QDialog::accept();
}
