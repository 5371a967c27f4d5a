#pragma once
// The path pages: where one kind of Exchange file lies now and, where the
// configuration has planned a move, the new place, which the user may
// correct within the same disk. The pages borrow the opener's Exchange
// record and disk list and write an accepted new path back into the
// record's new-path field, in canonical form. Paths are the Exchange host's:
// they are checked by their syntax here, and whether one names a directory
// is asked of the server.
//
// The base page is the database page; the others derive from it.

#include "interfaces/kvrexchange.h"
#include "platform/classlib/propertysheet.h"

#include <QString>

class CServerConnection;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class CMailboxPage : public CPropertyPage {
    Q_OBJECT
public:
    CMailboxPage();

    // Set-up, before the sheet shows. The pages never free what they borrow.
    void SetExchangeInfo(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks);
    // The server that answers whether a path is a directory on its host,
    // and whether it runs Exchange 5.5.
    void SetConnection(CServerConnection* connection) { m_pConnection = connection; }
    // Bits 0-7 the storage group, bits 8-15 a second index (0xFF none).
    void SetRowKey(int key);
    void SetDatabaseIndex(int index) { m_nDatabase = index; }
    void SetReadOnly() { m_bReadOnly = true; }
    bool IsReadOnly() const { return m_bReadOnly; }

    // The disk that holds a path: the longest disk root (kept with a
    // trailing separator) at or above it, the first of equal ones. Shows
    // its own message when there is no list or no disk holds the path.
    static BOOL FindDiskRoot(const QString& path, const KVR_DISK_LIST* disks, QString& root);

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // The root of the first new path at opening; every apply compares with it.
    QString OpeningRoot() const { return m_strRoot; }

    QLineEdit* m_pCurrentEdb = nullptr; // 1006
    QLineEdit* m_pNewEdb = nullptr;     // 1084
    QLineEdit* m_pNewStm = nullptr;     // 1085
    QLineEdit* m_pCurrentStm = nullptr; // 1007
    QLabel* m_pNewEdbLabel = nullptr;   // 1137
    QLabel* m_pNewStmLabel = nullptr;   // 1138
    QLabel* m_pCurrentStmLabel = nullptr; // 1265

protected:
    // The derived pages build their own controls on their template.
    CMailboxPage(const QString& caption, int templateId);

    // The messages of one new path's checks.
    struct PathTexts {
        const char* drive;
        const char* qualified;
        const char* directory = nullptr; // with the file rules only
        const char* extension = nullptr;
    };
    // The checks of one typed new path: its disk, the disk at opening, a
    // qualified path of at most maxChars, and with the file rules not a
    // directory on the host and an extension. Each refusal shows its
    // message. The canonical path goes to *canonical.
    bool CheckNewPath(const QString& typed, const PathTexts& texts, int maxChars, QString* canonical);
    // The root lookup of a new path at opening, into the root buffer.
    void RememberRoot(const QString& newPath);
    // The storage group and database the page is about, null when the
    // record or the index is missing.
    KVR_STORAGE_GROUP* Group() const;
    KVR_DATABASE* Database() const;
    bool Exchange55() const;
    // A refusal to store: the record no longer holds the object.
    static bool RefuseStore(const char* what);
    // An edit of the page's own: object name "edit<id>", read-only for a
    // current path.
    QLineEdit* AddEdit(int id, bool readOnly);
    QLabel* AddRow(QGridLayout* grid, int row, const QString& text, QLineEdit* edit);
    // Hides a new-path edit and its label in read-only mode.
    static void HideNewPath(QLineEdit* edit, QLabel* label);
    static QString Shown(const QString& path, const char* fallback);

    KVR_EXCHANGE_INFO* m_pExchangeInfo = nullptr;
    KVR_DISK_LIST* m_pDiskList = nullptr;
    CServerConnection* m_pConnection = nullptr;
    unsigned m_nGroup = unsigned(-1);
    unsigned m_nSecond = unsigned(-1);
    int m_nDatabase = -1;
    bool m_bReadOnly = false;
    QString m_strRoot;

private:
    // Whether the host has a directory at the path; false when the answer
    // cannot be had (the message was shown) or it is yes (*isDirectory).
    bool AskIsDirectory(const QString& path, bool* isDirectory);
    bool StoreNewPaths(const QString& edb, const QString& stm);

    QString m_strCurrentEdb;
    QString m_strNewEdb;
    QString m_strNewStm;
    QString m_strCurrentStm;
};

// A page of one path of a storage group, the current one and the planned
// new one: its transaction logs or its system path.
class CGroupPathPage : public CMailboxPage {
    Q_OBJECT
public:
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;

    QLineEdit* m_pCurrentPath = nullptr;
    QLineEdit* m_pNewPath = nullptr;
    QLabel* m_pNewLabel = nullptr;

protected:
    struct GroupPath {
        int currentId;
        int newId;
        const char* currentLabel;
        const char* newLabel;
        QString KVR_STORAGE_GROUP::*current;
        QString KVR_STORAGE_GROUP::*planned;
        const char* fallback; // shown for a group without the path
        PathTexts texts;
    };
    CGroupPathPage(const QString& caption, int templateId, const GroupPath& path);
    // The last word on a new path that passed the checks.
    virtual bool Confirm(const QString& canonical) { return true; }

private:
    GroupPath m_path;
    QString m_strCurrent;
    QString m_strNew;
};

// The transaction logs: current 1087, new 1086, label 1136.
class CLogPage : public CGroupPathPage {
    Q_OBJECT
public:
    CLogPage();
};

// The system path: new 1089, current 1088, label 1139. A drive root is
// taken only after a Yes.
class CSysPage : public CGroupPathPage {
    Q_OBJECT
public:
    CSysPage();

protected:
    bool Confirm(const QString& canonical) override;
};

// The Drevlin directory of one storage group. Its opener sets the fields
// and stores the new path when the sheet ends with OK.
class CQDRPage : public CMailboxPage {
    Q_OBJECT
public:
    CQDRPage();

    QString m_strNewPath;
    QString m_strCurrentPath;
    // The new path when the page opened; its disk is the one to stay on.
    QString m_strOpeningPath;
    bool m_bEditable = false;
    bool m_bBrowse = true;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnBrowse();

    QLineEdit* m_pNew = nullptr;     // 1086
    QLineEdit* m_pCurrent = nullptr; // 1291
    QPushButton* m_pBrowse = nullptr; // 1023
};

// The server's MTA database and run directories. Without a disk list there
// is nothing to check a new path against, so the page only shows.
class CPropMtaPage : public CMailboxPage {
    Q_OBJECT
public:
    CPropMtaPage();

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;

    QLineEdit* m_pCurrentDatabase = nullptr; // 1035
    QLineEdit* m_pCurrentRun = nullptr;      // 1036
    QLineEdit* m_pNewDatabase = nullptr;     // 1038
    QLineEdit* m_pNewRun = nullptr;          // 1037
    QLabel* m_pNewDatabaseLabel = nullptr;
    QLabel* m_pNewRunLabel = nullptr;

private:
    QString m_strCurrentDatabase;
    QString m_strCurrentRun;
    QString m_strNewDatabase;
    QString m_strNewRun;
};
