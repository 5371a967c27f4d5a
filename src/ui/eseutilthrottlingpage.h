#pragma once
// " Eseutil Throttling": a pause of one second after a number of I/O
// operations while eseutil checks the databases, on server builds that have
// it. The verification server page stores it.

#include "platform/classlib/propertysheet.h"

class CServerConnection;
class QCheckBox;
class QLabel;
class QLineEdit;

class CEseUtilThrottlingPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CEseUtilThrottlingPage(CServerConnection* connection);

    QString m_strComputer;
    bool m_bThrottle = false;
    int m_nIoCount = 0;
    DWORD m_nServerBuild = 0;
    CServerConnection* m_pConn;

    static constexpr int kDefaultIoCount = 150;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnThrottleClicked();
    void OnCountChanged();

    // While throttling is on the count must be at least 1; tells the user.
    bool Validate();
    bool Supported() const;

    QCheckBox* m_pThrottle = nullptr;
    QLineEdit* m_pCount = nullptr;
    QLabel* m_pNotSupported = nullptr;

private:
    void updateControls();
    void refuseCount();
};
