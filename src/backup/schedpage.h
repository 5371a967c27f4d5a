#pragma once
// "Schedule": the name of a new scheduled job and the account it runs as.
// OK saves the job and opens the scheduler's own pages for it.

#include "backup/scheduledtask.h"
#include "platform/classlib/propertysheet.h"
#include "ui/accountpickerdlg.h"

#include <QDateTime>

#include <functional>

class CServerConnection;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

class CSchedPage1 : public CPropertyPage {
    Q_OBJECT
public:
    explicit CSchedPage1(CServerConnection* connection, QWidget* parent = nullptr);

    // What the job runs, and the management group (KVR_MGMT_GROUP) that
    // gives its frequency; before the sheet opens.
    void SetJobData(const QString& program, const QString& parameters, const QString& workingDir,
                    int frequencyIndex);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnApply() override;
    void OnBrowseAccount();

    QString m_strJobName;
    bool m_bReplace = false;
    QString m_strAccount;
    QString m_strProgram;
    QString m_strParameters;
    QString m_strWorkingDir;
    int m_nFrequencyIndex = 0;

    // True once OK has saved the job and its pages were closed with OK.
    bool JobKept() const { return m_bJobKept; }

    // The clock the start is computed from, and the scheduler's pages;
    // tests replace them.
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    std::function<int(QWidget* parent, const QString& name)> m_showPages;

    static constexpr const char* kNoJobName = "Please enter a job name.";
    static constexpr const char* kNoAccount = "Please enter a user name";
    static constexpr const char* kPasswordsDiffer = "The passwords do not match.";
    static constexpr const char* kSaveFailed = "Failed to save the scheduled job.";
    static constexpr const char* kSetupFailed = "Failed to set up the scheduled job.";
    static constexpr const char* kRestoreFailed = "The scheduled job that was to be replaced could not be put back.";
    // %x: the result code.
    static constexpr const char* kBrowseFailed = "Failed to open user browser.\n\nError Code: 0x%x.";

private:
    void clearPasswords();

    CServerConnection* m_pConn;
    QLineEdit* m_pJobName = nullptr;
    QCheckBox* m_pReplace = nullptr;
    QLineEdit* m_pAccount = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pConfirm = nullptr;
    QPushButton* m_pBrowse = nullptr;
    bool m_bJobKept = false;
};

// The fields of the job forms, laid out: the job name (id jobNameId), its
// replace box, the account, the password and its confirmation.
struct JobFields {
    QLineEdit* jobName;
    QCheckBox* replace;
    AccountFields account;
    QGridLayout* grid;
};
JobFields CreateJobFields(QWidget* parent, int jobNameId);

// The account picker of the job forms: true with *account set after OK.
bool BrowseJobAccount(QWidget* parent, QString* account);

// What a job runs and as whom; its frequency follows the management group
// (KVR_MGMT_GROUP).
struct KvrJobSpec {
    QString program;
    QString parameters;
    QString workingDir;
    QDateTime start;
    int managementGroup = 0;
    QString account;
};

// Saves the job under the name, opens the scheduler's pages for it (the
// scheduler's own unless showPages is given) and shows the message of any
// failure; how it ended.
KvrJobOutcome ScheduleJobWithPages(CServerConnection* connection, QWidget* parent, const KvrJobSpec& job,
                                   const SecretBuffer& password, const QString& name, bool replace,
                                   const std::function<int(QWidget* parent, const QString& name)>& showPages);
