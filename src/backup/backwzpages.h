#pragma once
// The backup wizard's inner pages between the selection and the completing
// page: what to do, where to verify, the management group, naming, deletion,
// the up-to-the-minute ability, truncated logs, verification, Farlink, the
// command after the operation and when to run. Each keeps its choices in
// members that the completing page reads; a page reads its siblings only
// while they lie on the wizard's route.

#include "backup/backwzids.h"
#include "ui/newwizdialog.h"

#include <QList>
#include <QString>

class CBackWzPage2;
class CServerConnection;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class SecretBuffer;

// What the inner pages share: the connection, the Help button's state and
// the pages they read.
class CBackWzInnerPage : public CNewWizPage {
    Q_OBJECT
public:
    CBackWzInnerPage(CServerConnection* connection, const char* title, const char* subtitle, bool showHelp);

    BOOL OnInitDialog() override;
    void OnSetActive() override;
    // The controls' values are kept whenever the page is left, so the
    // pages after it and the finish read what the user left.
    BOOL OnKillActive() override;

protected:
    // The content area under the header.
    QVBoxLayout* Body() const { return m_pBody; }
    // A radio group whose first button has the id; the buttons in order.
    QList<QRadioButton*> AddRadios(int firstId, std::initializer_list<const char*> texts);
    QLabel* AddText(const QString& text, int id = 0);

    bool VerifyOnly() const;
    bool FarlinkPresent() const;
    bool Deleting() const;
    bool VssMode() const;
    bool Exchange55() const;
    CBackWzPage2* Selection() const;

    CServerConnection* m_pConn;

private:
    const char* m_title;
    const char* m_subtitle;
    bool m_bShowHelp;
    QVBoxLayout* m_pBody = nullptr;
};

// Index 0: welcome.
class CBackWzPage1 : public CNewWizPage {
    Q_OBJECT
public:
    BOOL OnInitDialog() override;
    void OnSetActive() override;
    LRESULT OnWizardNext() override { return BackWzTemplate::Selection; }
    LRESULT OnWizardBack() override { return -1; }

    static constexpr const char* kTitle = "Welcome to the Kovarin for Microsoft Exchange Backup Wizard";
    static constexpr const char* kCaption = "Kovarin Backup Wizard";
};

// Index 2: back up, or verify the most recent backups.
class CBackWzPage21 : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage21(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override { return BackWzTemplate::Selection; }
    void OnModeChanged();

    int m_nMode = 0; // 0 back up, 1 verify only
    QString m_strVerifyCount;
    QComboBox* m_comboVerifyCount = nullptr;

private:
    QList<QRadioButton*> m_radMode;
};

// Index 3 (verify only) and the verification part of index 9: the
// verification computer and its settings.
class CBackWzVerifyServerPage : public CBackWzInnerPage {
    Q_OBJECT
public:
    using CBackWzInnerPage::CBackWzInnerPage;
    QString m_strVerifyServer;

protected:
    void AddServerControls();
    void OnVerificationSettings();
    // The computer is needed: refused (message shown) when none is set.
    bool CheckServer();
    QLineEdit* m_editServer = nullptr;
};

class CBackWzPage21B : public CBackWzVerifyServerPage {
    Q_OBJECT
public:
    explicit CBackWzPage21B(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override { return BackWzTemplate::Mode; }
};

// Index 4: the backup management group.
class CBackWzPage22 : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage22(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void OnSetActive() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override;

    int m_nMgmtGroup = 0; // 0 Standard, 1 Daily, 2 Weekly, 3 All

private:
    QList<QRadioButton*> m_radGroup;
    QLabel* m_lblExplain = nullptr;
    QLabel* m_lblChoose = nullptr;
};

// Index 5: the name of the most recent backup.
class CBackWzPage23 : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage23(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override { return BackWzTemplate::Delete; }
    LRESULT OnWizardBack() override { return BackWzTemplate::MgmtGroup; }

    int m_nNaming = 1; // KVR_NAMING_UNIQUE 0, KVR_NAMING_RECENT 1

private:
    QList<QRadioButton*> m_radNaming;
};

// Index 6: deleting the oldest backups.
class CBackWzPage3 : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage3(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override { return BackWzTemplate::Naming; }

    int m_nDelete = 0;   // 0 delete, 1 do not
    int m_nDeleteBy = 0; // KVR_RETAIN_BY_AGE 0, KVR_RETAIN_BY_COUNT 1
    QString m_strDays;
    QString m_strCount;
    QComboBox* m_comboDays = nullptr;
    QComboBox* m_comboCount = nullptr;

private:
    void updateStates();
    QList<QRadioButton*> m_radDelete;
    QList<QRadioButton*> m_radRule;
};

// Index 7: whether older backups keep their up-to-the-minute ability.
class CBackWzPage3B : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage3B(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override { return BackWzTemplate::Delete; }

    int m_nRetain = 0; // 0 retain, 1 older backups may become point-in-time only

private:
    QList<QRadioButton*> m_radRetain;
};

// Index 8: transaction logs that Exchange truncates (VSS only).
class CBackWzPage3B1 : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage3B1(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override { return BackWzTemplate::VerifyAfter; }
    LRESULT OnWizardBack() override;

    int m_nTruncated = 0; // 0 back them up, 1 do not

private:
    QList<QRadioButton*> m_radTruncated;
};

// Index 9: verification after the backup.
class CBackWzPage31 : public CBackWzVerifyServerPage {
    Q_OBJECT
public:
    explicit CBackWzPage31(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void OnSetActive() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override;

    int m_nVerifyAfter = 0; // 0 verify after this backup, 1 later

private:
    // Skipped truncated logs leave nothing to verify them later.
    bool truncatedSkipped() const;
    QList<QRadioButton*> m_radVerify;
};

// Index 10: a Farlink update after the operation.
class CBackWzPage31B : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage31B(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void OnSetActive() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override { return BackWzTemplate::RunCommand; }
    LRESULT OnWizardBack() override;

    int m_nFarlink = 0; // 0 update, 1 not now
    QLabel* m_lblWarning = nullptr;

    static constexpr const char* kWarningText =
        "WARNING: Not all LUNs selected to be backed up or to be verified are configured for Farlink replication. "
        "You should configure Farlink replication for all LUNs hosting Exchange databases and Kovarin Drevlin "
        "directory.";

private:
    QList<QRadioButton*> m_radFarlink;
};

// Index 11: a command after the operation.
class CBackWzPage32 : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage32(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override;

    int m_nRunCommand = 0; // 0 none, 1 run a command
    QString m_strCmdHost;
    QString m_strCmdPath;
    QString m_strCmdArgs;

private:
    QList<QRadioButton*> m_radCommand;
};

// Index 12: now, or later as a scheduled job.
class CBackWzPage4 : public CBackWzInnerPage {
    Q_OBJECT
public:
    explicit CBackWzPage4(CServerConnection* connection);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override { return BackWzTemplate::RunCommand; }
    void OnBrowse();

    int m_nWhen = 0; // 0 now, 1 later
    QString m_strJobName;
    bool m_bReplaceJob = false;
    QString m_strRunAs;
    // The password as typed; false when it cannot be held. No member keeps
    // a copy of it.
    bool TakePassword(SecretBuffer* password) const;

    static constexpr const char* kNoJobName = "Please enter a task name.";

private:
    void updateStates();
    QList<QRadioButton*> m_radWhen;
    QLineEdit* m_editJobName = nullptr;
    QCheckBox* m_chkReplace = nullptr;
    QLineEdit* m_editRunAs = nullptr;
    QLineEdit* m_editPassword = nullptr;
    QLineEdit* m_editConfirm = nullptr;
    QPushButton* m_btnBrowse = nullptr;
};
