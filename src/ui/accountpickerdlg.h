#pragma once
// "Select User": picks one account among those this computer knows, its
// own and its domain's.

#include "platform/security/accounts.h"

#include <QDialog>

#include <vector>

class QLineEdit;
class QPushButton;
class QTreeWidget;

// The controls of an account and its password as the account forms have
// them: the account (1031), the password and its confirmation (1034, 1035,
// hidden as typed, no longer than a password may be) and Browse (1010).
struct AccountFields {
    QLineEdit* account;
    QLineEdit* password;
    QLineEdit* confirm;
    QPushButton* browse;
};
AccountFields CreateAccountFields(QWidget* parent);

class CAccountPickerDlg : public QDialog {
    Q_OBJECT
public:
    CAccountPickerDlg(std::vector<PICKED_ACCOUNT> accounts, QWidget* parent = nullptr);

    // "COMPUTER\user" or "DOMAIN\user" after OK; empty before.
    QString m_strAccount;

    void accept() override;

    QTreeWidget* list() const { return m_pList; }

private:
    std::vector<PICKED_ACCOUNT> m_accounts;
    QTreeWidget* m_pList = nullptr;
    QPushButton* m_pOk = nullptr;
};
