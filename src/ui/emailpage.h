#pragma once
// "Auto Notification Settings": the e-mail the server sends after each
// operation, the storage system's syslog and Vantrel switches, and a test
// e-mail sent by the server. The settings live on the server; the page
// reads them at every opening and writes them on OK or Apply. What could
// not be read is never written back unasked. Addresses are only shown and
// sent.

#include "interfaces/kvrnotification.h"
#include "platform/classlib/ddx.h"
#include "platform/classlib/propertysheet.h"

#include <QDialog>
#include <QString>

class CServerConnection;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CEmailAdv2Dlg : public QDialog, public CDialogDX {
    Q_OBJECT
public:
    explicit CEmailAdv2Dlg(QWidget* parent = nullptr);

    bool m_bAttachReport = false;
    bool m_bOnlyOnFailure = false;
    int m_nResults = 0; // 0 summary, 1 verbose

    // IDOK or IDCANCEL.
    int DoModal();
    BOOL OnInitDialog();
    void OnSummary();
    void OnVerbose();
    void accept() override;
    void DoDataExchange(CDataExchange* pDX) override;

    QCheckBox* m_pAttach = nullptr;       // 1153
    QCheckBox* m_pOnlyOnFailure = nullptr; // 1154
    QRadioButton* m_pSummary = nullptr;   // 1156
    QRadioButton* m_pVerbose = nullptr;   // 1155
};

class CEmailPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CEmailPage(CServerConnection* connection);

    QString m_strFrom = QStringLiteral("KVRAutoSender");
    QString m_strSmtpServer;
    QString m_strSubject = QStringLiteral("Kovarin for Exchange");
    QString m_strTo;
    bool m_bSendEmail = false;
    bool m_bSyslog = false;
    bool m_bVantrel = false;
    bool m_bVantrelOnFailureOnly = false;
    bool m_bAttachReport = false;
    bool m_bOnlyOnFailure = true;
    int m_nResults = 0;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;

    void ReadServerSettings();
    // The SMTP server and sender of the user's default mail account, from
    // the current user's mail account settings.
    void LoadMailAccountDefaults();
    bool SendSettings();
    void EnableEmailFields(BOOL enable);

    void OnSendEmail();
    void OnSyslog();
    void OnVantrel();
    void OnAdvanced();
    void OnSendTestEmail();

    // Whether the server's e-mail settings and its storage switches were read.
    bool SettingsRead() const { return m_bSettingsRead; }
    bool StorageRead() const { return m_bStorageRead; }

    QLineEdit* m_pFrom = nullptr;       // 1032
    QLineEdit* m_pSmtpServer = nullptr; // 1031
    QLineEdit* m_pSubject = nullptr;    // 1037
    QLineEdit* m_pTo = nullptr;         // 1034
    QCheckBox* m_pSendEmail = nullptr;  // 1226
    QCheckBox* m_pSyslog = nullptr;     // 1159
    QCheckBox* m_pVantrel = nullptr;    // 1160
    QCheckBox* m_pVantrelOnFailureOnly = nullptr; // 1283
    QPushButton* m_pTestEmail = nullptr; // 1157
    QPushButton* m_pAdvanced = nullptr;  // 1158
    // Says which settings could not be read; hidden when all were.
    QLabel* m_pReadProblem = nullptr;

private:
    // The storage switches' dependencies: Vantrel needs syslog, "on
    // failure only" needs Vantrel.
    void ApplySwitchRules();
    // A change the user made.
    void Changed();
    void ShowReadProblem();
    // The cluster check before a call; false (with the message) when there
    // is no server to call.
    bool ServerReady();

    CServerConnection* m_pConnection;
    bool m_bSettingsRead = false;
    bool m_bStorageRead = false;
    bool m_bUserChanged = false;
};

// The frame's notification command: the page alone in its sheet.
void RunNotificationSheet(CServerConnection* connection, QWidget* parent);
