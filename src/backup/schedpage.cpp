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
    m_pJobName = new QLineEdit(this);
    m_pJobName->setObjectName(QStringLiteral("edit1003"));
    m_pReplace = new QCheckBox(QStringLiteral("Replace job &if it exists"), this);
    m_pReplace->setObjectName(QStringLiteral("check1129"));
    const AccountFields fields = CreateAccountFields(this);
    m_pAccount = fields.account;
    m_pPassword = fields.password;
    m_pConfirm = fields.confirm;
    m_pBrowse = fields.browse;

    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(lit(text), this);
        l->setBuddy(buddy);
        return l;
    };
    auto* grid = new QGridLayout;
    grid->addWidget(label("&Job name:", m_pJobName), 0, 0);
    grid->addWidget(m_pJobName, 0, 1, 1, 2);
    grid->addWidget(m_pReplace, 1, 1, 1, 2);
    grid->setRowMinimumHeight(2, 12);
    grid->addWidget(label("&Run As:", m_pAccount), 3, 0);
    grid->addWidget(m_pAccount, 3, 1);
    grid->addWidget(m_pBrowse, 3, 2);
    grid->addWidget(label("&Password:", m_pPassword), 4, 0);
    grid->addWidget(m_pPassword, 4, 1);
    grid->addWidget(label("&Confirm password:", m_pConfirm), 5, 0);
    grid->addWidget(m_pConfirm, 5, 1);
    grid->setColumnStretch(1, 1);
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
    if (GetCurrentUserName(user, domain))
        m_strAccount = domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;
    return CPropertyPage::OnInitDialog();
}

void CSchedPage1::OnBrowseAccount()
{
    UpdateData(TRUE_);
    std::vector<PICKED_ACCOUNT> accounts;
    if (const HRESULT hr = EnumPickableAccounts(&accounts); FAILED(hr)) {
        KvrMessageBox(QString::asprintf(kBrowseFailed, unsigned(hr)));
        return;
    }
    CAccountPickerDlg picker(std::move(accounts), this);
    if (picker.exec() != QDialog::Accepted || picker.m_strAccount.isEmpty())
        return;
    m_strAccount = picker.m_strAccount;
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

    CScheduledTask task;
    {
        SecretBuffer password, confirm;
        if (!password.assign(m_pPassword->text()) || !confirm.assign(m_pConfirm->text())
            || !password.equals(confirm))
            return refuse(kPasswordsDiffer, m_pPassword);
        task.SetPassword(password);
    }
    task.SetProgram(m_strProgram);
    task.SetParameters(m_strParameters);
    task.SetStartingDir(m_strWorkingDir);
    task.SetStartDateTime(NextNoon(m_clock()));
    task.SetFrequency(FrequencyOfManagementGroup(m_nFrequencyIndex));
    task.SetAccountName(m_strAccount);

    auto showPages = [this](const QString& name) {
        return m_showPages ? m_showPages(this, name) : CTaskSchedUI(this, name).ShowPages();
    };
    const KvrJobResult result = SaveScheduledJob(task, m_strJobName, m_bReplace, showPages);
    auto showError = [this](const char* text, HRESULT hr) {
        ClearErrorInfo();
        if (m_pConn)
            m_pConn->ShowServerError(lit(text), hr);
        else
            KvrMessageBox(lit(text), MB_OK | MB_ICONEXCLAMATION);
    };
    switch (result.outcome) {
    case KvrJobOutcome::SaveFailed: showError(kSaveFailed, result.hr); break;
    case KvrJobOutcome::SetupFailed: showError(kSetupFailed, result.hr); break;
    case KvrJobOutcome::Kept: m_bJobKept = true; break;
    case KvrJobOutcome::Cancelled: break;
    }
    if (FAILED(result.restoreHr))
        showError(kRestoreFailed, result.restoreHr);
    // A job that could not be saved leaves the user's entries for another try.
    if (result.outcome == KvrJobOutcome::SaveFailed)
        return 0;
    clearPasswords();
    return CPropertyPage::OnApply();
}
