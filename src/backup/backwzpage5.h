#pragma once
// The backup wizard's completing page: a summary of the choices, and the
// finish that runs the operation in the status dialog or saves it as a
// scheduled job. The choices become the same typed inputs the Backup tab
// gives the request builder and the job's command-line builder, so the
// wizard and the tab never make different requests or lines of one choice.

#include "backup/backuprequest.h"
#include "backup/jobcommandline.h"
#include "ui/newwizdialog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CServerConnection;
class QPlainTextEdit;

// The values of the pages that lie on the wizard's route; a page off the
// route counts as never shown.
struct KvrBackupWizardValues {
    bool verifyOnly = false;
    QString verifyCountText;
    QString verifyOnlyServer;      // the verification-server page
    int mgmtGroup = 0;             // the page's choice: 0 Standard .. 3 All
    int naming = 1;                // KVR_NAMING_UNIQUE 0, KVR_NAMING_RECENT 1
    bool deleteShown = false;
    bool deleting = true;
    int deleteBy = 0;              // KVR_RETAIN_BY_AGE 0, KVR_RETAIN_BY_COUNT 1
    QString daysText;
    QString countText;
    bool retainShown = false;
    bool allowPointInTimeOnly = false;
    bool truncatedShown = false;
    bool skipTruncated = false;
    bool verifyAfterShown = false;
    bool verifyAfter = true;
    QString verifyAfterServer;
    bool farlinkShown = false;
    bool updateFarlink = false;
    bool runCommand = false;
    KvrJobRunCommand command;
};

// The request builder's choices for the wizard's values.
KvrBackupChoices BackupWizardChoices(const KvrBackupWizardValues& values);
// The management group (KVR_MGMT_GROUP) of the page's choice.
int BackupWizardManagementGroup(int choice);

class CBackWzPage5 : public CNewWizPage {
    Q_OBJECT
public:
    explicit CBackWzPage5(CServerConnection* connection);

    BOOL OnInitDialog() override;
    void OnSetActive() override;
    LRESULT OnWizardBack() override;
    BOOL OnWizardFinish() override;

    // The values of the pages on the route now.
    KvrBackupWizardValues CollectValues() const;
    // The environment of the request: the connection's settings and the
    // naming page's choice.
    KvrBackupEnvironment Environment(const KvrBackupWizardValues& values) const;
    // The checked storage groups in record order.
    QStringList CheckedGroups() const;

    // The request of the values: the refusal of values that cannot make
    // one, or empty (the request is null when memory ran out, which has
    // been told).
    QString BuildBackupRequest(const KvrBackupWizardValues& values, std::unique_ptr<KVR_BACKUP_REQUEST>& request) const;
    // The scheduled job's parameters for the values, or the refusal.
    QString BuildJobLine(const KvrBackupWizardValues& values, QString* parameters) const;

    void BuildSummary();
    QString m_strSummary;
    QPlainTextEdit* m_editSummary = nullptr;

    // The clock a job's start is computed from, and the scheduler's pages;
    // tests replace them.
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    std::function<int(QWidget* parent, const QString& name)> m_showPages;

    static constexpr const char* kTitle = "Completing the Backup Wizard";
    static constexpr const char* kStoreNotRunning =
        "Kovarin detected that Microsoft Exchange Information Store service was not running when the backup "
        "wizard started. Please make sure the Exchange services are running before starting the backup.\n\nDo "
        "you want to continue?";
    static constexpr const char* kStoreNotRunning55 =
        "Kovarin detected that Microsoft Exchange Information Store service and/or Directory service were not "
        "running when the backup wizard started. Please make sure the Exchange services are running before "
        "starting the backup.\n\nDo you want to continue?";

private:
    BOOL RunNow(const KvrBackupWizardValues& values);
    BOOL ScheduleLater(const KvrBackupWizardValues& values);
    void AddLine(const QString& line);
    void AddThrottlingLines();

    CServerConnection* m_pConn;
};
