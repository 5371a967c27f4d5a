#pragma once
// "Report Directory Location": the folder on the Exchange host into which
// the server writes its reports.

#include "platform/classlib/propertysheet.h"

class QLabel;
class QLineEdit;
class QPushButton;
class CServerConnection;

class CKovarinReportPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CKovarinReportPage(CServerConnection* connection);

    QString m_strReportDir = QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report");
    BOOL m_bSetupMode = 0;
    QString m_strReportComputer;
    CServerConnection* m_pConnection;
    // What the last successful apply did (EnsureReportShare's answer).
    int m_nShareResult = 0;
    // The folder the server had when the page opened.
    QString m_strPreviousDir;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnBrowse();

    // The computer that holds the folder: the named one or the server.
    QString ReportComputer() const;

    QLineEdit* m_pEdit = nullptr;
    QLabel* m_pInstruction = nullptr;
    QPushButton* m_pBrowse = nullptr;
};
