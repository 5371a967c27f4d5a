#pragma once
// The storage property pages that show where an Exchange object keeps its
// files and lead on to the path pages: a storage group's databases and disk
// kind, the SMTP virtual servers and their system files, the server's
// Drevlin directory; and the sheets they are shown in. They borrow the
// opener's Exchange record (and disk list) and never call the server.

#include "interfaces/kvrexchange.h"
#include "platform/classlib/propertysheet.h"

#include <QString>

#include <memory>
#include <vector>

class CServerConnection;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class CSGPropPage : public CPropertyPage {
    Q_OBJECT
public:
    CSGPropPage();

    void SetExchangeInfo(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks);
    void SetConnection(CServerConnection* connection) { m_pConnection = connection; }
    // Bits 0-7 the storage group, bits 8-15 a second index; with the record
    // set, the name shows the group's.
    void SetRowKey(int key);
    // The database page that Details opens is read-only too (always for
    // Exchange 5.5).
    void SetReadOnly() { m_bReadOnly = true; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnDetails();

    QListWidget* m_pDatabases = nullptr; // 1069, item data = database index
    QLineEdit* m_pName = nullptr;        // 1067
    QLineEdit* m_pDiskKind = nullptr;    // 1068
    QLabel* m_pNameLabel = nullptr;      // 1256
    QPushButton* m_pDetails = nullptr;   // 1062

private:
    void FillDatabaseList();
    void ShowDiskKind();
    const KVR_STORAGE_GROUP* Group() const;

    KVR_EXCHANGE_INFO* m_pExchangeInfo = nullptr;
    KVR_DISK_LIST* m_pDiskList = nullptr;
    CServerConnection* m_pConnection = nullptr;
    unsigned m_nGroup = 0;
    unsigned m_nSecond = 0;
    bool m_bReadOnly = false;
    QString m_strName;
    QString m_strDiskKind;
};

class CSmtpSvcPage : public CPropertyPage {
    Q_OBJECT
public:
    CSmtpSvcPage();

    KVR_EXCHANGE_INFO* m_pExchangeInfo = nullptr;

    BOOL OnInitDialog() override;
    void OnDetails();
    void OnDblclkServerList();

    QListWidget* m_pServers = nullptr; // 1271, sorted, item data = array index
    QPushButton* m_pDetails = nullptr; // 1062
};

class CPropSmtpPage : public CPropertyPage {
    Q_OBJECT
public:
    CPropSmtpPage();

    KVR_EXCHANGE_INFO* m_pExchangeInfo = nullptr;
    unsigned m_nIndex = 0;

    BOOL OnInitDialog() override;

    QLineEdit* m_pQueue = nullptr;   // 1031
    QLineEdit* m_pBadmail = nullptr; // 1032
    QLineEdit* m_pDrop = nullptr;    // 1033
    QLineEdit* m_pPickup = nullptr;  // 1034
};

class CDrevlinPage : public CPropertyPage {
    Q_OBJECT
public:
    CDrevlinPage();

    QString m_strDrevlinDir;

    BOOL OnInitDialog() override;

    QLineEdit* m_pDir = nullptr; // 1074
};

// What a row of the backup view stands for.
enum class StorageItem { Server, Group, Database };

// The backup view's display sheet of one item, titled with the item's text
// and " Properties": the server's Drevlin directory, SMTP virtual servers
// (not for Exchange 5.5) and MTA files; a group's logs, system path and
// databases; a database's files. Nothing in it changes the record.
class CStoragePropertySheet {
public:
    CStoragePropertySheet(QWidget* parent, CServerConnection* connection, KVR_EXCHANGE_INFO* info, StorageItem item,
                          int group, int database, const QString& itemText);
    ~CStoragePropertySheet();

    CPropertySheet& Sheet() { return *m_sheet; }
    int DoModal() { return m_sheet->DoModal(); }
    CPropertyPage* Page(int index) const { return m_pages.at(size_t(index)).get(); }

private:
    std::vector<std::unique_ptr<CPropertyPage>> m_pages;
    // Goes before the pages, which it hands back.
    std::unique_ptr<CPropertySheet> m_sheet;
};
