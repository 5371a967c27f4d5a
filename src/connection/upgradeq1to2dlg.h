/*
 * Declares the dialog that shows a server's old snapshots and renames them on request; it needs a
 * connection that outlives it, since it keeps only the pointer.
 */
#pragma once
// Offers to rename the backups of the product's first version.

#include <QDialog>

struct KVR_OLD_BACKUP_INFO;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class CServerConnection;

class CUpgradeQ1To2Dlg : public QDialog {
    Q_OBJECT
public:
    CUpgradeQ1To2Dlg(CServerConnection* connection, const QString& server, QWidget* parent = nullptr);
    ~CUpgradeQ1To2Dlg() override;

    QString m_strServer;
    // Owned by the dialog: filled by LoadOldBackups(), freed on reload and in the destructor.
    KVR_OLD_BACKUP_INFO* m_pOldBackupInfo = nullptr;

    void LoadOldBackups();
    void FillList();
    QTreeWidget* List() const { return m_pList; }
    QPushButton* UpgradeButton() const { return m_pUpgrade; }

protected:
    void accept() override;
    void showEvent(QShowEvent* event) override;

private:
    CServerConnection* m_pConnection;
    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pServerEdit = nullptr;
    QPushButton* m_pUpgrade = nullptr;
    bool m_bColumnsSized = false;
};
