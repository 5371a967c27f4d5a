#pragma once
// "Access LUN in Snapshot": how the verification computer reaches the LUN
// in a snapshot, by a free drive letter or in an empty directory. The page
// stores nothing itself; the verification server page does, or the
// configuration wizard that shows it alone (standalone).

#include "platform/classlib/propertysheet.h"

class CServerConnection;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CMountPointSetupPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CMountPointSetupPage(CServerConnection* connection);

    int m_nMountMode = 0; // 0 drive letter, 1 directory
    // The server's form of the mode: its inverse.
    bool m_bUseDriveLetter = true;
    QString m_strComputer;
    QString m_strMountDir;
    QString m_strOrigMountDir;
    CServerConnection* m_pConn;
    bool m_bStandalone = false;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnModeClicked();
    void OnBrowse();

    // A directory is a full path of at least three characters on the
    // verification computer (its syntax only: the directory is not on this
    // machine). Tells the user what is wrong.
    bool Validate();

    QRadioButton* m_pDriveLetter = nullptr;
    QRadioButton* m_pDirectory = nullptr;
    QLineEdit* m_pDir = nullptr;
    QPushButton* m_pBrowse = nullptr;

private:
    void updateControls();
};
