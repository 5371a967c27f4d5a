/*
 * Lets the user edit the command that runs after an operation, reading it from and writing it to
 * the server object of the computer named in the dialog. DoModal loads the stored values into the
 * m_str members and pushes them to the edits before the dialog shows. The button handlers first
 * pull the edits into the members, change one member and push it back. OK compares the members
 * with the copies taken after loading, checks them and has SaveSettings store them. Loading and
 * saving both use IsConnectedServer to choose between the main connection and a second one opened
 * for the purpose.
 */
#include "ui/cmddlg.h"

#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "connection/verificationservices.h"
#include "engine/commandargs.h"
#include "interfaces/kvrcodes.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "platform/win/winpath.h"
#include "ui/browseforfolder.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The format must hold exactly one %ls, which QString::asprintf reads as UTF-16. The pointer from
// qUtf16Printable lives only until the end of the statement, which is enough because asprintf
// builds its own string.
QString fmt(const char* format, const QString& a)
{
    return QString::asprintf(format, qUtf16Printable(a));
}

QString fmt(const char* format, const QString& a, const QString& b)
{
    return QString::asprintf(format, qUtf16Printable(a), qUtf16Printable(b));
}

struct Variable {
    const char* name;
    const char* description;
};

// Row order matters: each list entry carries its row number, and OnSelectVariable puts quotes
// around the name in row 3. A row inserted above $DrevlinPath would move the quotes to another
// variable. Only the name goes into the arguments; the description is for the list alone.
constexpr Variable kVariables[] = {
    {"$ExchSnapshot", " -- (exchsnap__<server>_<date_time>)"},
    {"$InfoSnapshot", " -- (eloginfo__<server>_<date_time>)"},
    {"$DrevlinName", " -- (<date_time>)"},
    {"$DrevlinPath", " -- (h:\\myinfo\\EXCH__<server>\\SG__<sg>\\<date_time>)"},
};

const char kUncQuestion[] =
    "You have entered a network (UNC) path. If the command is running on a host running Windows Server 2003 with the "
    "Internet Explorer Enhanced Security Configuration enabled, this Run After Command operation may fail.\n\nTo "
    "ensure correct operation of your command, add the network location to the Internet Explorer list of trusted "
    "sites:\n\n1. Log on -- using the Kovarin service account -- to the Windows Server 2003 machine that will run the "
    "script.\n2. Launch Internet Explorer, then modify the Local intranet zone by explicitly adding the host name of "
    "the remote server where the script will be launched.\n\nDo you want to continue?";

} // namespace

CCmdDlg::CCmdDlg(CServerConnection* connection, QWidget* parent) : QDialog(parent), m_pConnection(connection)
{
    setWindowTitle(QStringLiteral("Run Command After Operation"));

    // The widgets are created without a parent. They get one when the grid joins the dialog's own
    // layout further down, and from then on the dialog deletes them.
    m_pVariables = new QListWidget;
    m_pVariables->setObjectName(QStringLiteral("list1195"));
    m_pArguments = new QLineEdit;
    m_pArguments->setObjectName(QStringLiteral("edit1034"));
    m_pProgram = new QLineEdit;
    m_pProgram->setObjectName(QStringLiteral("edit1031"));
    m_pComputer = new QLineEdit;
    m_pComputer->setObjectName(QStringLiteral("edit1032"));
    // QLineEdit cuts longer text to this length, whether it is typed or set from m_strComputer.
    m_pComputer->setMaxLength(260);

    auto* select = new QPushButton(QStringLiteral("&Select"));
    select->setObjectName(QStringLiteral("button1196"));
    auto* browseProgram = new QPushButton(QStringLiteral("B&rowse..."));
    browseProgram->setObjectName(QStringLiteral("button1010"));
    auto* browseComputer = new QPushButton(QStringLiteral("Br&owse..."));
    browseComputer->setObjectName(QStringLiteral("button1009"));
    // The button and a double click share one slot. It takes no item and asks the list for its
    // current one, which a double click has just set.
    connect(select, &QPushButton::clicked, this, &CCmdDlg::OnSelectVariable);
    connect(m_pVariables, &QListWidget::itemDoubleClicked, this, &CCmdDlg::OnSelectVariable);
    connect(browseProgram, &QPushButton::clicked, this, &CCmdDlg::OnBrowseProgram);
    connect(browseComputer, &QPushButton::clicked, this, &CCmdDlg::OnBrowseComputer);

    // The buddy makes the & shortcut work: Alt+M on "Co&mputer:" moves the focus to that edit.
    auto label = [](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromLatin1(text));
        l->setBuddy(buddy);
        return l;
    };
    auto* grid = new QGridLayout;
    grid->addWidget(label("Co&mputer:", m_pComputer), 0, 0);
    grid->addWidget(m_pComputer, 0, 1);
    grid->addWidget(browseComputer, 0, 2);
    grid->addWidget(label("&Program:", m_pProgram), 1, 0);
    grid->addWidget(m_pProgram, 1, 1);
    grid->addWidget(browseProgram, 1, 2);
    grid->addWidget(label("Command &Arguments:", m_pArguments), 2, 0);
    grid->addWidget(m_pArguments, 2, 1, 1, 2);
    grid->addWidget(label("Kovarin &Variables:", m_pVariables), 3, 0, Qt::AlignTop);
    grid->addWidget(m_pVariables, 3, 1);
    grid->addWidget(select, 3, 2, Qt::AlignTop);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK goes to the override, so the dialog closes as accepted only after its checks. Cancel goes
    // straight to QDialog and stores nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CCmdDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    for (int i = 0; i < int(std::size(kVariables)); ++i) {
        // Passing the list to the constructor appends the item and hands its ownership to the
        // list.
        auto* item = new QListWidgetItem(QString::fromLatin1(kVariables[i].name)
                                             + QString::fromLatin1(kVariables[i].description),
                                         m_pVariables);
        item->setData(Qt::UserRole, i);
    }
    // Every entry shows whole; the four fit without scrolling.
    m_pVariables->setMinimumWidth(m_pVariables->sizeHintForColumn(0) + 2 * m_pVariables->frameWidth() + 8);
    // Needs the rows added above, since the height comes from row 0. Five row heights for four
    // entries leave one row spare: with rows of 17 pixels and a frame of 1, that is 17 * 5 + 2 =
    // 87.
    m_pVariables->setFixedHeight(m_pVariables->sizeHintForRow(0) * 5 + 2 * m_pVariables->frameWidth());
}

CCmdDlg::~CCmdDlg() = default;

// Loading happens before exec, so its message boxes come up ahead of the dialog, and a failed load
// still lets the dialog open. A refusal returns the same value as Cancel.
int CCmdDlg::DoModal()
{
    if (m_pConnection && m_pConnection->RefuseWhileRunning(QString::fromLatin1(CServerConnection::kBusyOperationText)))
        return QDialog::Rejected;
    OnInitDialog();
    return exec();
}

// UpdateData runs this in both directions: TRUE_ copies the edits into the members, 0 copies the
// members into the edits.
void CCmdDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pArguments, m_strArguments);
    DDX_Text(pDX, m_pProgram, m_strProgram);
    DDX_Text(pDX, m_pComputer, m_strComputer);
}

void CCmdDlg::OnInitDialog()
{
    // An empty stored name would send the load to no computer at all.
    if (!GetSetClientString(m_strComputer, 0, QStringLiteral("RunCmdComputer")) || m_strComputer.trimmed().isEmpty())
        m_strComputer = m_pConnection ? m_pConnection->ServerName() : QString();
    // The members are passed by reference, so the load can replace them, the computer name
    // included. That is why the edits are filled only afterwards.
    LoadSettings(m_strComputer, m_strProgram, m_strArguments);
    UpdateData(0);
    // The copies must be taken after the load, so that accept compares with what the server
    // returned. After a failed load they equal the values shown, and OK without an edit closes
    // without writing.
    m_strInitialProgram = m_strProgram;
    m_strInitialArguments = m_strArguments;
    m_strInitialComputer = m_strComputer;
    // Gives the Select button an entry to work on from the start; without a current item
    // OnSelectVariable does nothing.
    m_pVariables->setCurrentRow(0);
}

bool CCmdDlg::IsConnectedServer(const QString& computer) const
{
    // An empty name must not reach the comparisons, where it would match a connection whose own
    // name or host is empty.
    if (!m_pConnection || computer.isEmpty())
        return false;
    return computer.compare(m_pConnection->ServerName(), Qt::CaseInsensitive) == 0
           || computer.compare(m_pConnection->ServerComputer(), Qt::CaseInsensitive) == 0;
}

// Uses m_pConnection without a check, so callers test it first, as LoadSettings and SaveSettings
// do.
ComPtr<IKvrServer> CCmdDlg::OpenComputer(const QString& computer)
{
    // The texts are matched to the members of KvrSecondConnectionTexts by position, so their order
    // must follow that type.
    static constexpr KvrSecondConnectionTexts kTexts{
        "Failed to initialize Kovarin server. Kovarin is not installed on computer %ls.",
        "Failed to initialize Kovarin server on %ls. Please verify the name of the specified server is correct, and "
        "the server is running currently.",
        "Failed to initialize Kovarin server on computer %ls!",
        "You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\nPlease upgrade your "
        "Kovarin for Exchange on %ls.",
        "You are connecting to a newer version Kovarin server.\n\nPlease upgrade your Kovarin for Exchange on %ls.",
        "You are connecting to an earlier version Kovarin server.\n\nPlease upgrade your Kovarin for Exchange on "
        "%ls.",
    };
    return OpenSecondConnection(*m_pConnection, computer, m_pConnection->ServerName(), kTexts);
}

// The three references are input and output. On an early return they keep the caller's values,
// apart from the arguments when no command is stored.
void CCmdDlg::LoadSettings(QString& computer, QString& program, QString& arguments)
{
    if (!m_pConnection)
        return;
    QString returnedComputer;
    QString gotProgram;
    QString gotArguments;
    // Decided once, before computer may be replaced below, because it selects the server, the
    // wording of the error and whether the returned name is taken.
    const bool main = IsConnectedServer(computer);
    const ComPtr<IKvrServer> server = main ? CheckedMainServer(*m_pConnection) : OpenComputer(computer);
    if (!server)
        return;
    const HRESULT hr = server->GetRunCommand(&returnedComputer, &gotProgram, &gotArguments);
    // Having no stored command is a normal answer and is tested ahead of the general failure, so
    // no error box appears. The program and the computer stay as passed in.
    if (hr == KVR_E_NO_RUN_COMMAND) {
        arguments.clear();
        return;
    }
    if (FAILED(hr)) {
        m_pConnection->ShowServerError(
            main ? fmt("Failed to get run command after operation information from Exchange server %ls on %ls host.",
                       m_pConnection->ServerName(), computer)
                 : fmt("Failed to get run command after operation information from computer %ls.", computer),
            hr);
        return;
    }
    // Another computer's answer names itself, not the computer typed here.
    if (main && !returnedComputer.isEmpty())
        computer = returnedComputer;
    program = gotProgram;
    arguments = gotArguments;
}

// The server is chosen afresh from m_strComputer, because the user may have named another computer
// since the load. The name is remembered locally only after the server took the command.
bool CCmdDlg::SaveSettings()
{
    if (!m_pConnection)
        return false;
    const ComPtr<IKvrServer> server =
        IsConnectedServer(m_strComputer) ? CheckedMainServer(*m_pConnection) : OpenComputer(m_strComputer);
    if (!server)
        return false;
    const HRESULT hr = server->SetRunCommand(m_strProgram, m_strArguments);
    // The texts name the computer the settings went to: with another one
    // than the Exchange server, that is where the command runs.
    if (FAILED(hr)) {
        m_pConnection->ShowServerError(
            fmt("Failed to setup run command after operation on Exchange server %ls.", m_strComputer), hr);
        return false;
    }
    if (m_bShowSuccess)
        KvrMessageBox(fmt("Setup run command after operation on Exchange server %ls successfully completed.",
                          m_strComputer),
                      MB_OK | MB_ICONINFORMATION);
    // A failed write names its key and file itself; the command is stored
    // all the same.
    QString computer = m_strComputer;
    // Works on a copy, so the call cannot change m_strComputer.
    GetSetClientString(computer, TRUE_, QStringLiteral("RunCmdComputer"));
    return true;
}

// Appends the selected variable to the end of the arguments, wherever the cursor stands. From
// "-d", choosing $DrevlinPath gives -d "$DrevlinPath", and then $InfoSnapshot gives -d
// "$DrevlinPath" $InfoSnapshot. The edits are read first, or the push at the end would undo what
// was typed.
void CCmdDlg::OnSelectVariable()
{
    UpdateData(TRUE_);
    const QListWidgetItem* item = m_pVariables->currentItem();
    if (!item)
        return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0 || index >= int(std::size(kVariables)))
        return;
    if (!m_strArguments.isEmpty())
        m_strArguments += QLatin1Char(' ');
    const QString name = QString::fromLatin1(kVariables[index].name);
    // A Drevlin path may hold blanks.
    m_strArguments += index == 3 ? QLatin1Char('"') + name + QLatin1Char('"') : name;
    UpdateData(0);
}

void CCmdDlg::OnBrowseProgram()
{
    UpdateData(TRUE_);
    // The picker runs on this machine, so a path chosen in it would not describe another
    // computer's disk.
    if (!IsThisComputer(m_strComputer)) {
        KvrMessageBox(fmt("Cannot browse to select a program to run as command after operation. You have specified a "
                          "different computer than the one that is running Exchange server.\n\nPlease enter the full "
                          "path of the program on computer %ls.",
                          m_strComputer));
        return;
    }
    CBrowseForFolder browse(this, 0, QStringLiteral("Please select a program to run after operation..."), m_strProgram);
    // Without BIF_BROWSEINCLUDEFILES the picker would list folders only and no program could be
    // chosen.
    browse.SetFlags(BIF_RETURNONLYFSDIRS | BIF_BROWSEINCLUDEFILES);
    if (!browse.SelectFolder(0))
        return;
    m_strProgram = browse.GetSelectedPath();
    UpdateData(0);
}

// Only the computer changes here. The program and arguments are not reloaded from the new
// computer, so OK stores the ones shown on it.
void CCmdDlg::OnBrowseComputer()
{
    UpdateData(TRUE_);
    CBrowseForFolder browse(this, 0, QStringLiteral("Please select a computer for running command after operation..."),
                            m_strComputer);
    browse.SetFlags(BIF_BROWSEFORCOMPUTER);
    if (!browse.SelectFolder(TRUE_))
        return;
    m_strComputer = browse.GetSelectedPath();
    UpdateData(0);
}

// Each failed check returns with the dialog still open. The order counts: the comparison with the
// loaded values comes before the checks on arguments and path, so an unchanged command closes
// without being questioned.
void CCmdDlg::accept()
{
    if (!UpdateData(TRUE_))
        return;
    // Trimmed before the comparison, so a stray blank around the name is neither a change nor part
    // of the name saved.
    m_strComputer = m_strComputer.trimmed();
    if (m_strComputer.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please select a computer where a command will run after operation."));
        return;
    }
    // A command stored on another computer is a change even with the same
    // program and arguments: the run goes there.
    if (m_strProgram.compare(m_strInitialProgram, Qt::CaseInsensitive) == 0 && m_strArguments == m_strInitialArguments
        && m_strComputer.compare(m_strInitialComputer, Qt::CaseInsensitive) == 0) {
        QDialog::accept();
        return;
    }
    // Empty arguments skip the check, so a program can be stored without them.
    if (!m_strArguments.isEmpty() && !HasCommandVariable(m_strArguments)) {
        KvrMessageBox(fmt("Invalid command arguments: \"%ls\".\n\nUnable to find the matched Kovarin variables.",
                          m_strArguments));
        return;
    }
    // Only a network path such as \\host\share\run.cmd brings up the question; an answer other
    // than Yes returns to the dialog with the entries kept.
    if (WinPath::IsUnc(m_strProgram) && KvrMessageBox(QString::fromLatin1(kUncQuestion), MB_YESNO) != IDYES)
        return;
    // SaveSettings reports its own failures, and the open dialog lets the user correct the
    // computer and try again.
    if (!SaveSettings())
        return;
    QDialog::accept();
}
