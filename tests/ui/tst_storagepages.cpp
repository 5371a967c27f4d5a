// The storage property pages and the backup view's sheets over a lab
// record: which pages each item gets, what they show, and where Details
// leads.

#include "app/mainframe.h"
#include "backup/kovarinview.h"
#include "connectionedit.h"
#include "exchangefixture.h"
#include "labbuilder.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "scratchregistry.h"
#include "simtesthelpers.h"
#include "sim/simworld.h"
#include "ui/pathpages.h"
#include "ui/storagepages.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// Without a drop directory dropDir keeps its default, which the virtual server's sheet must show
// as an empty edit.
KVR_SMTP_VSERVER smtp(quint32 instance, const QString& dir, bool withDrop = true)
{
    KVR_SMTP_VSERVER s;
    s.instance = instance;
    s.queueDir = dir + QStringLiteral("\\Queue");
    s.badmailDir = dir + QStringLiteral("\\BadMail");
    s.pickupDir = dir + QStringLiteral("\\Pickup");
    if (withDrop)
        s.dropDir = dir + QStringLiteral("\\Drop");
    return s;
}

// Builds the record that the tests index by position: group 0 is SG1 with two databases, group 1
// is Empty with none, and there are three SMTP entries.
KVR_EXCHANGE_INFO record(bool exchange55 = false)
{
    ExchangeBuilder e(QStringLiteral("EXCH01"));
    e.exchange55(exchange55);
    e.serverDrevlinDir(QStringLiteral("H:\\Drevlin"));
    e.group(QStringLiteral("SG1")).volumes({1, 2}).databases({"Mailbox Store", "Public Store"});
    e.group(QStringLiteral("Empty")).volumes({3}).databases({});
    KVR_EXCHANGE_INFO info = e.build();
    info.mtaDatabasePath = QStringLiteral("C:\\Exchsrvr\\mtadata");
    // The entries stand as 10, 2, 1, while the list sorts their texts as 1, 10, 2. List rows 0, 1
    // and 2 thus belong to entries 2, 0 and 1, so a page that used the row number as the entry
    // index would open the wrong one every time.
    info.smtpServers = {smtp(10, QStringLiteral("C:\\vsi 10")), smtp(2, QStringLiteral("D:\\vsi 2"), false),
                        smtp(1, QStringLiteral("C:\\vsi 1"))};
    return info;
}

QStringList captions(const CPropertySheet& sheet)
{
    QStringList list;
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        list << sheet.GetPage(i)->caption();
    return list;
}

QStringList rows(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Reads an edit found by object name anywhere below the page. A missing edit yields a marker with
// its name, so it can't pass for an edit that is merely empty.
QString text(QWidget* page, const char* name)
{
    auto* edit = page->findChild<QLineEdit*>(QString::fromLatin1(name));
    return edit ? edit->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

} // namespace

// Each test opens pages or sheets over m_info, reads their widgets and closes them with a button.
// QtTest runs init() and cleanup() around every data row, so a row starts with a fresh connection
// and record and can't see what an earlier one changed.
class TestStoragePages : public QObject {
    Q_OBJECT

    std::unique_ptr<CServerConnection> m_conn;
    // Pages and sheets get this record's address, so it has to outlive them; they are locals of
    // the test functions.
    KVR_EXCHANGE_INFO m_info;

    // Sets the Exchange 5.5 flag on the connection only. m_info stays the same record, so any
    // difference in what the pages show comes from the connection's state.
    void connect55(bool on)
    {
        EditState(*m_conn, [&](CConnectionState& st) {
            st.m_strServerName = QStringLiteral("EXCH01");
            st.m_bExchange55 = on;
        });
    }

private Q_SLOTS:
    void init()
    {
        m_conn = std::make_unique<CServerConnection>();
        m_info = record();
    }
    // QtTest also calls this after a failed check, so the connection is released before the next
    // row in either case.
    void cleanup() { m_conn.reset(); }

    void backupViewSheets_data();
    void backupViewSheets();
    void groupPageDetails_data();
    void groupPageDetails();
    void smtpListOpensTheEntryOfItsRow_data();
    void smtpListOpensTheEntryOfItsRow();
    void indexesOutsideTheRecordShowNothing();
    void backupViewPropertiesFollowTheRow_data();
    void backupViewPropertiesFollowTheRow();
};

void TestStoragePages::backupViewSheets_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("database");
    QTest::addColumn<QStringList>("pages");
    // The page is an index into the sheet's pages, not a caption, and the text is everything after
    // the first equals sign.
    QTest::addColumn<QStringList>("shown"); // "<page>/<edit>=<text>"

    const QStringList serverPages{"Drevlin Directory", "SMTP Virtual Servers", "MTA System Files"};
    QTest::newRow("server") << int(StorageItem::Server) << false << 0 << 0 << serverPages
                            << QStringList{"0/edit1074=H:\\Drevlin", "2/edit1035=C:\\Exchsrvr\\mtadata",
                                           "2/edit1036=N/A"};
    // On Exchange 5.5 the SMTP page is left out, so the MTA page moves from index 2 to index 1.
    QTest::newRow("server, Exchange 5.5") << int(StorageItem::Server) << true << 0 << 0
                                          << QStringList{"Drevlin Directory", "MTA System Files"}
                                          << QStringList{"1/edit1035=C:\\Exchsrvr\\mtadata"};
    QTest::newRow("storage group")
        << int(StorageItem::Group) << false << 0 << 0
        << QStringList{"Transaction Log files", "System Path", "Storage Group Database Settings"}
        << QStringList{"0/edit1087=F:\\SG1\\Logs", "1/edit1088=F:\\SG1\\Logs", "2/edit1067=SG1"};
    // Database index 1 within group 0 is "Public Store", so both file paths must carry that name
    // and not the first database's.
    QTest::newRow("second database") << int(StorageItem::Database) << false << 0 << 1 << QStringList{"Database"}
                                     << QStringList{"0/edit1006=E:\\SG1\\Public Store.edb",
                                                    "0/edit1007=E:\\SG1\\Public Store.stm"};
}

void TestStoragePages::backupViewSheets()
{
    QFETCH(int, item);
    QFETCH(bool, exchange55);
    QFETCH(int, group);
    QFETCH(int, database);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, shown);
    connect55(exchange55);
    MsgResponder boxes;
    CStoragePropertySheet s(nullptr, m_conn.get(), &m_info, StorageItem(item), group, database, QStringLiteral("Item"));
    QCOMPARE(s.Sheet().windowTitle(), QStringLiteral("Item Properties"));
    QCOMPARE(captions(s.Sheet()), pages);
    s.Sheet().open();
    // Makes every page active once before any edit is read, so the texts are checked after the
    // page changes a user would make.
    for (int i = 0; i < s.Sheet().GetPageCount(); ++i)
        s.Sheet().SetActivePage(i);
    for (const QString& entry : shown) {
        // "0/edit1006=E:\SG1\Public Store.edb" splits into page 0, name "edit1006" and the path.
        // The last section() has no end index, so an equals sign inside the path would stay in it.
        const int page = entry.section(QLatin1Char('/'), 0, 0).toInt();
        const QString name = entry.section(QLatin1Char('/'), 1).section(QLatin1Char('='), 0, 0);
        const QString expected = entry.section(QLatin1Char('='), 1);
        QCOMPARE(text(s.Page(page), qPrintable(name)), expected);
    }
    // The view's sheets only show: no new path is offered anywhere.
    for (int i = 0; i < s.Sheet().GetPageCount(); ++i)
        for (const QLineEdit* e : s.Page(i)->findChildren<QLineEdit*>())
            QVERIFY2(e->isReadOnly() || !e->isVisible(), qPrintable(e->objectName()));
    s.Sheet().PressButton(PSBTN_OK);
    QVERIFY(!s.Sheet().isVisible());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestStoragePages::groupPageDetails_data()
{
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("select"); // row; -1 none
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("databases");
    QTest::addColumn<QString>("opened"); // the nested sheet's title, empty: none
    QTest::addColumn<QString>("edb");

    // The trailing blanks are part of the label and are compared exactly.
    const QString label2000 = QStringLiteral("Storage Group Name:    ");
    const QString label55 = QStringLiteral("Name:            ");
    const QStringList dbs{"Mailbox Store", "Public Store"};
    QTest::newRow("second database, read-only") << false << true << 0 << 1 << label2000 << dbs
                                                << "Public Store Properties" << "E:\\SG1\\Public Store.edb";
    QTest::newRow("first database, editable") << false << false << 0 << 0 << label2000 << dbs
                                              << "Mailbox Store Properties" << "E:\\SG1\\Mailbox Store.edb";
    // Whatever the opener asks, an Exchange 5.5 database page only shows.
    QTest::newRow("Exchange 5.5, opened editable") << true << false << 0 << 0 << label55 << dbs
                                                   << "Mailbox Store Properties" << "E:\\SG1\\Mailbox Store.edb";
    // No row is made current, so Details has nothing to open; title and shownEdb stay null
    // strings, which compare equal to "".
    QTest::newRow("nothing selected") << false << true << 0 << -1 << label2000 << dbs << "" << "";
    QTest::newRow("group without databases") << false << true << 1 << -1 << label2000 << QStringList() << "" << "";
}

void TestStoragePages::groupPageDetails()
{
    QFETCH(bool, exchange55);
    QFETCH(bool, readOnly);
    QFETCH(int, group);
    QFETCH(int, select);
    QFETCH(QString, label);
    QFETCH(QStringList, databases);
    QFETCH(QString, opened);
    QFETCH(QString, edb);
    connect55(exchange55);
    KVR_DISK_LIST disks;
    CSGPropPage page;
    page.SetExchangeInfo(&m_info, &disks);
    page.SetConnection(m_conn.get());
    // The key has its upper 16 bits set and the group index in the lower 16: group 1 gives
    // 0xFFFF0001, which is -65535 as an int.
    page.SetRowKey(int(0xFFFF0000u) | group);
    if (readOnly)
        page.SetReadOnly();
    CPropertySheet sheet(QStringLiteral("Group"));
    sheet.AddPage(&page);
    MsgResponder boxes;
    sheet.open();
    QCOMPARE(page.m_pNameLabel->text(), label);
    QCOMPARE(page.m_pName->text(), m_info.storageGroups[size_t(group)].name);
    // Only the start of the disk text is checked; what follows "LUN " is left open.
    QVERIFY(page.m_pDiskKind->text().startsWith(QStringLiteral("LUN ")));
    QCOMPARE(rows(page.m_pDatabases), databases);
    if (select >= 0)
        page.m_pDatabases->setCurrentRow(select);

    QString title, shownEdb;
    bool newPathsShown = false;
    ModalDriver driver;
    // The handler has to be set before the click, because the nested sheet is read and cancelled
    // while Details is still being handled. Rows that open nothing set no handler, and finished()
    // must hold for them too.
    if (!opened.isEmpty()) {
        driver.onNext([&](QWidget* w) {
            title = w->windowTitle();
            auto* db = w->findChild<CMailboxPage*>();
            QVERIFY(db);
            shownEdb = db->m_pCurrentEdb->text();
            // Visibility has to be read here, while the nested sheet is open; once it is closed
            // its edits no longer count as visible.
            newPathsShown = db->m_pNewEdb->isVisible();
            // The nested page is read-only if either reason applies. The row opened editable on
            // Exchange 5.5 gives false || true, so it must be read-only.
            QVERIFY(db->IsReadOnly() == (readOnly || exchange55));
            ModalDriver::click(w, QStringLiteral("Cancel"));
        });
    }
    page.m_pDetails->click();
    QVERIFY(driver.finished());
    QCOMPARE(title, opened);
    QCOMPARE(shownEdb, edb);
    // Of the five rows only "first database, editable" may show the new path edits: the others are
    // read-only, on Exchange 5.5 or open no sheet.
    QCOMPARE(newPathsShown, !opened.isEmpty() && !readOnly && !exchange55);
    sheet.PressButton(PSBTN_CANCEL);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestStoragePages::smtpListOpensTheEntryOfItsRow_data()
{
    QTest::addColumn<int>("select"); // -1 none
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("dirs"); // queue, badmail, drop, pickup
    // Sorted by text, each row still opens its own entry.
    QTest::newRow("first row") << 0 << false << "SMTP Virtual Server - 1 Properties"
                               << QStringList{"C:\\vsi 1\\Queue", "C:\\vsi 1\\BadMail", "C:\\vsi 1\\Drop",
                                              "C:\\vsi 1\\Pickup"};
    // Row 2 is instance 2, the entry built without a drop directory, hence the empty third text.
    QTest::newRow("last row, no drop directory, double-click")
        << 2 << true << "SMTP Virtual Server - 2 Properties"
        << QStringList{"D:\\vsi 2\\Queue", "D:\\vsi 2\\BadMail", "", "D:\\vsi 2\\Pickup"};
    QTest::newRow("nothing selected") << -1 << false << "" << QStringList();
}

void TestStoragePages::smtpListOpensTheEntryOfItsRow()
{
    QFETCH(int, select);
    QFETCH(bool, doubleClick);
    QFETCH(QString, title);
    QFETCH(QStringList, dirs);
    CSmtpSvcPage page;
    // The page takes the record through this pointer, which must be set before the sheet opens,
    // since the list is compared right afterwards.
    page.m_pExchangeInfo = &m_info;
    CPropertySheet sheet(QStringLiteral("Server"));
    sheet.AddPage(&page);
    sheet.open();
    // The order is by text, not by number: "10" comes before "2" because '1' sorts before '2'.
    QCOMPARE(rows(page.m_pServers), (QStringList{"SMTP Virtual Server - 1", "SMTP Virtual Server - 10",
                                                 "SMTP Virtual Server - 2"}));
    MsgResponder boxes;
    ModalDriver driver;
    QString opened;
    QStringList shown;
    if (select < 0) {
        // With no row selected, Details must answer with this message instead of a sheet, so no
        // handler is given to the driver and opened and shown stay empty.
        boxes.expect(QStringLiteral("Please select a SMTP virtual server, then click Details button."));
    } else {
        page.m_pServers->setCurrentRow(select);
        driver.onNext([&](QWidget* w) {
            opened = w->windowTitle();
            // The names follow the order of the dirs column: queue, badmail, drop, pickup.
            for (const char* name : {"edit1031", "edit1032", "edit1033", "edit1034"})
                shown << text(w, name);
            ModalDriver::click(w, QStringLiteral("OK"));
        });
    }
    // The signal is emitted directly, without a mouse event. It needs a current item, which holds
    // because the double-click row also selects one.
    if (doubleClick)
        Q_EMIT page.m_pServers->itemDoubleClicked(page.m_pServers->currentItem());
    else
        page.m_pDetails->click();
    QVERIFY(driver.finished());
    QCOMPARE(opened, title);
    QCOMPARE(shown, dirs);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    sheet.PressButton(PSBTN_CANCEL);
}

void TestStoragePages::indexesOutsideTheRecordShowNothing()
{
    connect55(false);
    MsgResponder boxes;
    // The record has groups 0 and 1 only, so index 7 must lead to the placeholder texts and an
    // empty group page, and OK must still close the sheet.
    CStoragePropertySheet s(nullptr, m_conn.get(), &m_info, StorageItem::Group, 7, 0, QStringLiteral("SG8"));
    s.Sheet().open();
    for (int i = 0; i < s.Sheet().GetPageCount(); ++i)
        s.Sheet().SetActivePage(i);
    QCOMPARE(text(s.Page(0), "edit1087"), QStringLiteral("Invalid Log Path"));
    QCOMPARE(text(s.Page(1), "edit1088"), QStringLiteral("Invalid System Path"));
    // The cast relies on the page order of a group sheet: log files, system path, then the group
    // settings at index 2.
    auto* group = static_cast<CSGPropPage*>(s.Page(2));
    QCOMPARE(group->m_pName->text(), QString());
    QCOMPARE(group->m_pDatabases->count(), 0);
    s.Sheet().PressButton(PSBTN_OK);
    QVERIFY(!s.Sheet().isVisible());

    // Group 0 is valid here but holds two databases, so only the database index 9 is out of range.
    CStoragePropertySheet db(nullptr, m_conn.get(), &m_info, StorageItem::Database, 0, 9, QStringLiteral("DB"));
    db.Sheet().open();
    QCOMPARE(text(db.Page(0), "edit1006"), QStringLiteral("Invalid EDB Path"));
    db.Sheet().PressButton(PSBTN_OK);
    QVERIFY(!db.Sheet().isVisible());

    CPropSmtpPage smtpPage;
    smtpPage.m_pExchangeInfo = &m_info;
    // Valid entries are 0 to 2, so 3 is the first index past the end. This page shows an empty
    // text rather than an "Invalid" one.
    smtpPage.m_nIndex = 3;
    CPropertySheet sheet(QStringLiteral("SMTP"));
    sheet.AddPage(&smtpPage);
    sheet.open();
    QCOMPARE(smtpPage.m_pQueue->text(), QString());
    sheet.PressButton(PSBTN_OK);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestStoragePages::backupViewPropertiesFollowTheRow_data()
{
    QTest::addColumn<QString>("row"); // the tree item's text, up to the first blank
    QTest::addColumn<QString>("title"); // empty: the command is disabled
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("server") << "EXCH01" << "EXCH01 Properties"
                            << QStringList{"Drevlin Directory", "SMTP Virtual Servers", "MTA System Files"};
    // For a group only the start of the title is given, because the row's text, and with it the
    // title, continues with the disks.
    QTest::newRow("storage group") << "SG1" << "SG1"
                                   << QStringList{"Transaction Log files", "System Path",
                                                  "Storage Group Database Settings"};
    QTest::newRow("database") << "Public" << "Public Store Properties" << QStringList{"Database"};
    QTest::newRow("all servers") << "All" << "" << QStringList();
}

void TestStoragePages::backupViewPropertiesFollowTheRow()
{
    QFETCH(QString, row);
    QFETCH(QString, title);
    QFETCH(QStringList, pages);
    ScratchRegistry registry;
    LabBuilder builder;
    builder.host(QStringLiteral("EXCH01")).drives(QStringLiteral("CEFG")).exchange(m_info);
    // A null result means the lab could not be built; the builder's error text then becomes the
    // failure message.
    const std::shared_ptr<Lab> lab = builder.buildAndRegister();
    QVERIFY2(lab, qPrintable(builder.error()));
    MsgResponder boxes;
    {
        // The frame lives in this inner block so that it is gone, along with the connection
        // holding a simulated server, before UnregisterSimWorld() runs below.
        CMainFrame frame;
        // The view works on the frame's own connection, not on m_conn, so the server is set up
        // here again.
        EditState(frame.Connection(), [&](CConnectionState& st) {
            st.m_pServer = CreateSimServer(QStringLiteral("EXCH01"));
            st.m_strServerName = QStringLiteral("EXCH01");
        });
        // Filled by hand, as no connect step runs here, and before LoadTree().
        frame.Connection().m_lstExchangeServers = {{QStringLiteral("EXCH01"), QStringLiteral("6.5.7638")}};
        CKovarinView* view = frame.BackupView();
        QVERIFY(view->LoadTree());
        CStateTreeCtrl* tree = view->m_treeGroups;
        HTREEITEM item = nullptr;
        // Walks the tree in order and stops at the first match. The first word alone could fit a
        // wrong row, so the item data must agree as well: it carries a marker for servers, groups
        // and databases, and none for the "All" row.
        for (HTREEITEM i = tree->GetRootItem(); i && !item; i = tree->GetNextItemInOrder(i))
            if (tree->GetItemText(i).section(QLatin1Char(' '), 0, 0) == row
                && KvrItemData::HasMarker(tree->GetItemData(i)) == (row != QLatin1String("All")))
                item = i;
        QVERIFY2(item, qPrintable(row));
        // The row has to be selected first, since both the command's state and its sheet follow
        // the selection.
        tree->SelectItem(item);
        CCmdUI ui;
        ui.id = KovarinViewCmd::Properties;
        view->OnUpdateCmdUI(ui);
        // An empty expected title stands for a disabled command, and for that row the command is
        // not sent at all.
        QCOMPARE(bool(ui.enabled), !title.isEmpty());
        QString shownTitle;
        QStringList shownPages;
        ModalDriver driver;
        if (!title.isEmpty()) {
            driver.onNext([&](QWidget* w) {
                shownTitle = w->windowTitle();
                // If some other dialog comes up, shownPages stays empty and the comparison below
                // fails, yet the dialog is still closed by the click.
                if (auto* sheet = qobject_cast<CPropertySheet*>(w))
                    shownPages = captions(*sheet);
                ModalDriver::click(w, QStringLiteral("OK"));
            });
            view->OnCmdMsg(KovarinViewCmd::Properties);
        }
        QVERIFY(driver.finished());
        // A group row's text goes on with its disks.
        if (title.isEmpty())
            QVERIFY(shownTitle.isEmpty());
        else
            QVERIFY2(shownTitle.startsWith(title) && shownTitle.endsWith(QStringLiteral(" Properties")),
                     qPrintable(shownTitle));
        QCOMPARE(shownPages, pages);
    }
    // Undoes buildAndRegister(), because each row registers a lab of its own.
    UnregisterSimWorld();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

// The pages are widgets and need the QApplication that this macro creates.
QTEST_MAIN(TestStoragePages)
#include "tst_storagepages.moc"
