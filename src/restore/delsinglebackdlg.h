#pragma once
// "Delete Single Backup...": deletes one backup data set and the backups
// sharing its snapshots, after showing them and asking.

#include <QDialog>
#include <QString>

struct KVR_SNAPSHOT_BACKUP_INFO;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class CServerConnection;

class CDelSingleBackDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDelSingleBackDlg(CServerConnection* connection, QWidget* parent = nullptr);

    // In: set by the caller before exec().
    QString m_strStorageGroup;
    QString m_strSnapshotName;
    // The Exchange server the backup belongs to.
    QString m_strServerName;
    // The backup's record; borrowed, the caller frees it after exec().
    KVR_SNAPSHOT_BACKUP_INFO* m_pInfo = nullptr;
    // In and out: keep the up-to-the-minute restore of older backups in
    // other management groups.
    bool m_bRetainUpToMinute = true;

    // Filled from the record when the dialog opens.
    QString m_strLuns;
    QString m_strLogLun;
    QString m_strLogSnapshot;

    // Asks, then deletes; ends with OK whatever the server answered.
    void accept() override;

    QTreeWidget* SharingList() const { return m_pList; }
    QCheckBox* RetainCheck() const { return m_pRetain; }

    // The record reaches the controls before the dialog first takes its size.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initDialog();
    void sizeColumns();

    CServerConnection* m_pConnection;
    QLineEdit* m_pSnapshot = nullptr;
    QLineEdit* m_pGroup = nullptr;
    QLineEdit* m_pLuns = nullptr;
    QLineEdit* m_pLogLun = nullptr;
    QLineEdit* m_pLogSnapshot = nullptr;
    QCheckBox* m_pRetain = nullptr;
    QTreeWidget* m_pList = nullptr;
    QLabel* m_pGroupLabel = nullptr;
    bool m_bInitialised = false;
    bool m_bColumnsSized = false;
};
