#pragma once
// "Verification Server Path": the computer that verifies Exchange 5.5
// databases with esefile, and the program's path there.

#include "platform/classlib/propertysheet.h"

class CServerConnection;
class QLineEdit;
class QPushButton;

class CEsefile55Page : public CPropertyPage {
    Q_OBJECT
public:
    explicit CEsefile55Page(CServerConnection* connection);

    QString m_strEsefilePath;
    QString m_strComputer;
    QString m_strLocalComputer;
    CServerConnection* m_pConn;
    // After connecting: this computer is offered and the path found is
    // stored on OK whatever the user changed.
    bool m_bUnattended = false;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnBrowseComputer();
    void OnBrowseFile();
    void OnComputerChanged();

    QLineEdit* m_pComputer = nullptr;
    QLineEdit* m_pPath = nullptr;
    QPushButton* m_pBrowseComputer = nullptr;
    QPushButton* m_pBrowseFile = nullptr;

private:
    bool isLocal() const;
};
