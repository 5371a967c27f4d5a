#pragma once
// "Verification Server": the computer that verifies the databases with
// eseutil. Its apply stores what the mount point and throttling pages hold
// too, once every page has accepted its values.

#include "platform/classlib/propertysheet.h"

class CServerConnection;
class QLabel;
class QLineEdit;
class QPushButton;

class CEsefilePage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CEsefilePage(CServerConnection* connection);

    QString m_strComputer;
    QString m_strEseutilPath;
    // The computer the scheduled-jobs question compares with.
    QString m_strLastServer;
    CServerConnection* m_pConn;
    bool m_bNewSetup = false;

    BOOL OnInitDialog() override;
    // Checks the page; what the pages hold is stored by StorePending once
    // every page has accepted its values.
    BOOL OnApply() override;
    // Stores the settings of every page on the computer when one of them
    // changed since the last store; false keeps the sheet open.
    bool StorePending();
    void DoDataExchange(CDataExchange* pDX) override;
    void OnComputerChanged();
    void OnBrowse();

    QLineEdit* m_pComputer = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QLabel* m_pPathLabel = nullptr;
    QLineEdit* m_pPath = nullptr;

private:
    void showPath(bool shown);
    bool store();

    bool m_bPending = false;
};
