/*
 * Collects a job name, a replace choice, an account and a password typed twice, then turns them
 * into a saved task and reports how that went. SetJobData supplies what runs, OnInitDialog
 * proposes the current user, and OnApply pulls the fields into the members through UpdateData,
 * checks them and builds a KvrJobSpec. ScheduleJobWithPages copies that into a CScheduledTask,
 * leaves saving, showing pages and undoing to SaveScheduledJob, and turns the result codes into
 * messages. The outcome comes back to OnApply, where a failed save keeps the passwords in the form
 * for another try.
 */
#include "backup/schedpage.h"

#include "connection/serverconnection.h"
#include "platform/security/accounts.h"
#include "platform/win/messagebox.h"
#include "ui/accountpickerdlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString lit(const char* text) { return QString::fromLatin1(text); }
} // namespace

CSchedPage1::CSchedPage1(CServerConnection* connection, QWidget* parent)
    : CPropertyPage(QStringLiteral("Schedule"), 0, parent), m_pConn(connection)
{
    const JobFields fields = CreateJobFields(this, 1003);
    m_pJobName = fields.jobName;
    m_pReplace = fields.replace;
    m_pAccount = fields.account.account;
    m_pPassword = fields.account.password;
    m_pConfirm = fields.account.confirm;
    m_pBrowse = fields.account.browse;
    QGridLayout* grid = fields.grid;
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);

    connect(m_pBrowse, &QPushButton::clicked, this, &CSchedPage1::OnBrowseAccount);
}

void CSchedPage1::SetJobData(const QString& program, const QString& parameters, const QString& workingDir,
                             int frequencyIndex)
{
    m_strProgram = program;
    m_strParameters = parameters;
    m_strWorkingDir = workingDir;
    m_nFrequencyIndex = frequencyIndex;
}

void CSchedPage1::DoDataExchange(CDataExchange* pDX)
{
    // The password edits are read only by OnApply, into the task: no member
    // keeps a copy of a password.
    DDX_Text(pDX, m_pJobName, m_strJobName);
    DDX_Check(pDX, m_pReplace, m_bReplace);
    DDX_Text(pDX, m_pAccount, m_strAccount);
}

BOOL CSchedPage1::OnInitDialog()
{
    QString user, domain;
    // The account has to be in the member before the base call below, which as in MFC fills the
    // fields from the members. Domain CORP and user anna give CORP\anna, an empty domain just
    // anna; if the lookup fails the member stays as it was.
    if (GetCurrentUserName(user, domain))
        m_strAccount = domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;
    return CPropertyPage::OnInitDialog();
}

JobFields CreateJobFields(QWidget* parent, int jobNameId)
{
    // A braced list is evaluated in order, so the name edit is made first, then the box, then the
    // account fields; Qt's default tab order follows that creation order.
    JobFields f{new QLineEdit(parent), new QCheckBox(QStringLiteral("Replace job &if it exists"), parent),
                CreateAccountFields(parent), new QGridLayout};
    f.jobName->setObjectName(QStringLiteral("edit%1").arg(jobNameId));
    f.replace->setObjectName(QStringLiteral("check1129"));
    auto label = [parent](const char* text, QWidget* buddy) {
        auto* l = new QLabel(lit(text), parent);
        l->setBuddy(buddy);
        return l;
    };
    QGridLayout* grid = f.grid;
    grid->addWidget(label("&Job name:", f.jobName), 0, 0);
    grid->addWidget(f.jobName, 0, 1, 1, 2);
    grid->addWidget(f.replace, 1, 1, 1, 2);
    // Row 2 holds no widget: its minimum height is the gap between the job's fields and the
    // account's.
    grid->setRowMinimumHeight(2, 12);
    grid->addWidget(label("&Run As:", f.account.account), 3, 0);
    grid->addWidget(f.account.account, 3, 1);
    grid->addWidget(f.account.browse, 3, 2);
    grid->addWidget(label("&Password:", f.account.password), 4, 0);
    grid->addWidget(f.account.password, 4, 1);
    grid->addWidget(label("&Confirm password:", f.account.confirm), 5, 0);
    grid->addWidget(f.account.confirm, 5, 1);
    grid->setColumnStretch(1, 1);
    return f;
}

bool BrowseJobAccount(QWidget* parent, QString* account)
{
    std::vector<PICKED_ACCOUNT> accounts;
    // Each false return leaves *account untouched. The cast gives %x the unsigned value it
    // expects: access denied shows as 0x80070005.
    if (const HRESULT hr = EnumPickableAccounts(&accounts); FAILED(hr)) {
        KvrMessageBox(QString::asprintf(CSchedPage1::kBrowseFailed, unsigned(hr)));
        return false;
    }
    CAccountPickerDlg picker(std::move(accounts), parent);
    if (picker.exec() != QDialog::Accepted || picker.m_strAccount.isEmpty())
        return false;
    *account = picker.m_strAccount;
    return true;
}

void CSchedPage1::OnBrowseAccount()
{
    // Reads the fields first, because the write-back below refreshes the job name and the box too
    // and would undo what was typed since the last exchange. The password edits take no part in
    // either.
    UpdateData(TRUE_);
    if (BrowseJobAccount(this, &m_strAccount))
        UpdateData(0);
}

void CSchedPage1::clearPasswords()
{
    m_pPassword->clear();
    m_pConfirm->clear();
}

BOOL CSchedPage1::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    auto refuse = [](const char* text, QLineEdit* edit) {
        KvrMessageBox(lit(text));
        edit->setFocus();
        return BOOL(0);
    };
    if (m_strJobName.isEmpty())
        return refuse(kNoJobName, m_pJobName);
    if (m_strAccount.isEmpty())
        return refuse(kNoAccount, m_pAccount);

    SecretBuffer password, confirm;
    // The comparison runs only once both buffers took their text; a password that assign refuses
    // gets the same message as a mismatch.
    if (!password.assign(m_pPassword->text()) || !confirm.assign(m_pConfirm->text()) || !password.equals(confirm))
        return refuse(kPasswordsDiffer, m_pPassword);
    // The clock is read at this moment, not when the page opened. m_nFrequencyIndex holds a
    // management group, which FrequencyOfManagementGroup converts later.
    const KvrJobSpec job{m_strProgram, m_strParameters, m_strWorkingDir, NextNoon(m_clock()), m_nFrequencyIndex,
                         m_strAccount};
    const KvrJobOutcome outcome =
        ScheduleJobWithPages(m_pConn, this, job, password, m_strJobName, m_bReplace, m_showPages);
    m_bJobKept = outcome == KvrJobOutcome::Kept;
    // A job that could not be saved leaves the user's entries for another try.
    if (outcome == KvrJobOutcome::SaveFailed)
        return 0;
    // Kept, Cancelled and SetupFailed all get here, so a successful apply does not mean that the
    // job exists; JobKept tells.
    clearPasswords();
    return CPropertyPage::OnApply();
}

KvrJobOutcome ScheduleJobWithPages(CServerConnection* connection, QWidget* parent, const KvrJobSpec& job,
                                   const SecretBuffer& password, const QString& name, bool replace,
                                   const std::function<int(QWidget* parent, const QString& name)>& showPages)
{
    CScheduledTask task;
    task.SetPassword(password);
    task.SetProgram(job.program);
    task.SetParameters(job.parameters);
    task.SetStartingDir(job.workingDir);
    task.SetStartDateTime(job.start);
    task.SetFrequency(FrequencyOfManagementGroup(job.managementGroup));
    task.SetAccountName(job.account);
    auto pages = [&](const QString& saved) {
        return showPages ? showPages(parent, saved) : CTaskSchedUI(parent, saved).ShowPages();
    };
    const KvrJobResult result = SaveScheduledJob(task, name, replace, pages);
    auto showError = [connection](const char* text, HRESULT hr) {
        ClearErrorInfo();
        if (connection)
            connection->ShowServerError(lit(text), hr);
        else
            KvrMessageBox(lit(text), MB_OK | MB_ICONEXCLAMATION);
    };
    if (result.outcome == KvrJobOutcome::SaveFailed)
        showError(CSchedPage1::kSaveFailed, result.hr);
    else if (result.outcome == KvrJobOutcome::SetupFailed)
        showError(CSchedPage1::kSetupFailed, result.hr);
    // Not an else: a failed save or setup can be followed by a failed restore, which gives two
    // messages, and after a Cancel this is the only one.
    if (FAILED(result.restoreHr))
        showError(CSchedPage1::kRestoreFailed, result.restoreHr);
    return result.outcome;
}
