#pragma once
// "Change Backup Management Group": moves one backup data set, and every
// backup sharing its snapshot, into another management group.
//
// The opener sets the group name, the snapshot name, the Drevlin path and the
// Exchange server before exec(). The dialog ends Accepted only when the server
// made the change; a refused cluster check or a failed call ends it Rejected
// (Result() tells which), after the box that says so.

#include "interfaces/kvrcatalogue.h"
#include "platform/com/com.h"

#include <QDialog>
#include <QList>
#include <QString>

class CServerConnection;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;

class CChangeRetentDlg : public QDialog {
    Q_OBJECT
public:
    // The record is copied; it may be null (no sharing rows then).
    CChangeRetentDlg(CServerConnection* connection, const KVR_SNAPSHOT_BACKUP_INFO* info,
                     QWidget* parent = nullptr);
    ~CChangeRetentDlg() override;

    // Set by the opener.
    QString m_strGroupName;
    QString m_strSnapshotName;
    QString m_strDrevlinPath;
    QString m_strServer;

    // The KVR_MGMT_GROUP a snapshot name says (its suffix, in any case), its
    // name, and the groups a backup of that group can move to, in list order.
    static int GroupOfSnapshot(const QString& snapshotName);
    static QString GroupText(int group);
    static QList<int> OfferedGroups(int current);

    // Worked out from the snapshot name when the dialog is first shown.
    int CurrentGroup() const { return m_nCurrentGroup; }
    // S_OK after a change; E_ABORT when the cluster check refused; otherwise
    // the server's answer. S_FALSE before OK was pressed.
    HRESULT Result() const { return m_hrResult; }

    QTreeWidget* SharingList() const { return m_pSharing; }
    QListWidget* NewGroupList() const { return m_pNewGroup; }
    QLineEdit* CurrentGroupEdit() const { return m_pCurrentGroup; }
    QLineEdit* GroupNameEdit() const { return m_pGroupName; }
    QLineEdit* SnapshotNameEdit() const { return m_pSnapshotName; }
    QLabel* GroupNameLabel() const { return m_pGroupNameLabel; }

    // Fills the controls from the members; runs once, before the first show.
    void InitDialog();

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sizeColumns();

    CServerConnection* m_pConnection;
    KVR_SNAPSHOT_BACKUP_INFO m_snapshotInfo;
    bool m_bHaveInfo = false;
    int m_nCurrentGroup = 0;
    HRESULT m_hrResult = S_FALSE;
    bool m_bInitialized = false;
    bool m_bColumnsSized = false;

    QTreeWidget* m_pSharing = nullptr;
    QListWidget* m_pNewGroup = nullptr;
    QLineEdit* m_pCurrentGroup = nullptr;
    QLineEdit* m_pGroupName = nullptr;
    QLineEdit* m_pSnapshotName = nullptr;
    QLabel* m_pGroupNameLabel = nullptr;
};
