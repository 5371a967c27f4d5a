// The report share on the Exchange host and the drive shares of a restore,
// over a fake share provider.

#include "connectionedit.h"
#include "connection/serverconnection.h"
#include "fakeshares.h"
#include "msgresponder.h"
#include "folderserver.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Compared with the share under L, which EnsureReportShare looks up first and deletes when it is
// there, this is the name that the add calls create and that the final state is checked under.
const QString R = QStringLiteral("KVRReportFolder");
const QString L = QStringLiteral("KVR2KReportFolder");
// The asterisks carry meaning: a report share with this remark is taken as already restricted and
// its access list is not read, while the remark without asterisks makes EnsureReportShare fetch
// the list and perhaps re-make the share.
const QString kRemark = QStringLiteral("*Created by Kovarin for Exchange*");
const QString kOldRemark = QStringLiteral("Created by Kovarin for Exchange");
// Tail of the boxes that report an HRESULT of 0x80004005, down to the closing carriage return and
// newline. It has to match what the connection appends, character for character.
const QString kUnspecified = QStringLiteral("\n\nError Code: 0x80004005\n\nUnspecified error\r\n");


// Fills either the SID text or the name, matching the form, so describe() can later pick the right
// one. Mode and inheritance are left as the type sets them up; lists built here are compared only
// with lists that started here.
EXPLICIT_ACCESS entry(TRUSTEE_FORM form, const QString& who)
{
    EXPLICIT_ACCESS e;
    e.permissions = GENERIC_ALL;
    e.trustee.form = form;
    if (form == TRUSTEE_FORM::TRUSTEE_IS_SID)
        e.trustee.sid.text = who;
    else
        e.trustee.name = who;
    return e;
}

// "absent", "empty", "everyone", "everyone+admins" or "user+admins".
std::optional<ACL> accessList(const QString& kind)
{
    // No list at all and a list without entries are different states, so the first is returned as
    // nullopt and the second, "empty", falls through the tests below as an ACL with no entries.
    if (kind == QLatin1String("absent"))
        return std::nullopt;
    ACL acl;
    // Prefix and suffix are tested separately so that one kind can add two entries.
    // "everyone+admins" yields S-1-1-0 (Everyone) followed by S-1-5-32-544 (Administrators);
    // "user+admins" yields the named account first, then the same administrators entry.
    if (kind.startsWith(QLatin1String("everyone")))
        acl.entries.push_back(entry(TRUSTEE_FORM::TRUSTEE_IS_SID, QStringLiteral("S-1-1-0")));
    if (kind.startsWith(QLatin1String("user")))
        acl.entries.push_back(entry(TRUSTEE_FORM::TRUSTEE_IS_NAME, QStringLiteral("CORP\\admin")));
    if (kind.endsWith(QLatin1String("admins")))
        acl.entries.push_back(entry(TRUSTEE_FORM::TRUSTEE_IS_SID, QStringLiteral("S-1-5-32-544")));
    return acl;
}

// Turns a list into text so that a failed QCOMPARE prints readable differences. Entry order is
// kept and therefore matters to the comparison. Permissions are printed in hexadecimal, so
// GENERIC_ALL shows as perm=10000000.
QStringList describe(const ACL& acl)
{
    QStringList out;
    for (const EXPLICIT_ACCESS& e : acl.entries) {
        out << QStringLiteral("%1 %2 perm=%3 mode=%4 inherit=%5")
                   .arg(e.trustee.form == TRUSTEE_FORM::TRUSTEE_IS_SID ? QStringLiteral("sid") : QStringLiteral("name"),
                        e.trustee.form == TRUSTEE_FORM::TRUSTEE_IS_SID ? e.trustee.sid.text : e.trustee.name)
                   .arg(e.permissions, 0, 16)
                   .arg(int(e.mode))
                   .arg(e.inheritance);
    }
    return out;
}

// "op name status [times [skip]]" with op get/add/del, or "set 0xHR" for
// the server's SetReportFolder.
void applyFailures(const QStringList& failures, FakeShares& shares, FolderServer& server)
{
    // Words are split at single spaces, so a share name in a failure must not contain one. Except
    // for "set", which needs two words, a failure needs at least three; nothing here checks the
    // count.
    for (const QString& f : failures) {
        const QStringList p = f.split(QLatin1Char(' '));
        if (p[0] == QLatin1String("set")) {
            // Parsed as unsigned hexadecimal because 80004005 does not fit a signed 32-bit int;
            // the cast then gives the negative HRESULT that FolderServer is to return.
            server.setResult = HRESULT(p[1].toUInt(nullptr, 16));
            continue;
        }
        // Whatever is neither "get" nor "add" counts as a delete, so a misspelt operation arms a
        // failing delete rather than stopping the test.
        const FakeShares::Op op = p[0] == QLatin1String("get")   ? FakeShares::Get
                                  : p[0] == QLatin1String("add") ? FakeShares::Add
                                                                 : FakeShares::Del;
        // Without a count, -1 is passed for the times and 0 for the skip. "add KVRReportFolder
        // 2116 1" fails the first add and lets the second through; "get KVRReportFolder 5 1 1"
        // lets the first query pass and fails the next with status 5.
        shares.fail(op, p[1], p[2].toUInt(), p.size() > 3 ? p[3].toInt() : -1, p.size() > 4 ? p[4].toInt() : 0);
    }
}

// The old path appears twice through %2. All three values go into one arg() call, which replaces
// them in a single pass, so a path that itself contained a percent sign and a digit would not be
// substituted again. The spaces before some line breaks belong to the expected text.
QString movedQuestion(const QString& computer, const QString& old, const QString& now)
{
    return QStringLiteral("The Kovarin report folder for Exchange server on computer %1 is changed.\nBut the current "
                          "path for Kovarin report folder share KVRReportFolder has been set to\n%2.\n\nDo you want "
                          "to change to the new report folder\n%3?\n\nClick Yes to use the new report folder "
                          "location.\nClick No to use the previous report folder location. \n\nIf you change the "
                          "report directory, the share on the old report folder location will be removed\nand a new "
                          "share created for the new location.\nAdditionally, you will not be able to access "
                          "previously existing reports using Kovarin. \nHowever, they can still be accessed in %2 .")
        .arg(computer, old, now);
}

// The server name is written out as EXCH01 because init() gives every connection that name; only
// the computer varies, and it appears twice.
QString remoteQuestion(const QString& computer)
{
    return QStringLiteral("The Kovarin server of Exchange server EXCH01 keeps its reports on computer %1.\n\nDo you "
                          "want to set up the report folder share on computer %1?")
        .arg(computer);
}

} // namespace

// Runs the connection's share methods against FakeShares and FolderServer and checks the return
// value, the boxes shown, the provider calls and the state left behind. QtTest calls init() and
// cleanup() around each data row, so no row sees shares, failures or logged calls of another.
class TestReportShare : public QObject {
    Q_OBJECT

    QTemporaryDir m_registry;
    std::unique_ptr<CServerConnection> m_conn;
    // Held by the test as well as by the connection state, so a row can set what the server
    // answers beforehand and read which folders it was given afterwards.
    ComPtr<FolderServer> m_server;
    std::shared_ptr<FakeShares> m_shares;

private Q_SLOTS:
    // Runs once, ahead of the first init(), so both variables are in place before a connection is
    // constructed. The settings directory is a temporary one that goes away with this object, and
    // CORP is the domain that the expected account names start with.
    void initTestCase()
    {
        QVERIFY(m_registry.isValid());
        qputenv("KOVARIN_REGISTRY_DIR", m_registry.path().toLocal8Bit());
        qputenv("KOVARIN_DOMAIN", "CORP");
    }
    void init()
    {
        m_conn = std::make_unique<CServerConnection>();
        // The server has two names here, its own and that of the computer it runs on. They differ
        // on purpose: a share on either is set up without a question, whereas FILER01 matches
        // neither and has to be confirmed by the user.
        EditState(*m_conn, [&](CConnectionState& st) { st.m_strServerName = QStringLiteral("EXCH01"); });
        EditState(*m_conn, [&](CConnectionState& st) { st.m_strServerComputer = QStringLiteral("EXCH01N1"); });
        // attach() takes over the reference that the new object starts with, while share() below
        // adds one for the connection. The object thus lives until both the connection and this
        // pointer have let go.
        m_server = ComPtr<FolderServer>::attach(new FolderServer);
        EditState(*m_conn, [&](CConnectionState& st) { st.m_pServer = ComPtr<IKvrServer>::share(m_server.get()); });
        // The provider has to be in place before a test method calls the connection. FILER01 is
        // included so that rows about another computer have a host to work on.
        m_shares = FakeShares::install({QStringLiteral("EXCH01"), QStringLiteral("EXCH01N1"), QStringLiteral("FILER01")});
        ClearErrorInfo();
    }
    // QtTest calls this after a failed row too, so a row that stops early at a QCOMPARE still
    // removes its provider. The connection drops its server reference before the test drops its
    // own.
    void cleanup()
    {
        FakeShares::uninstall();
        m_shares.reset();
        m_conn.reset();
        m_server.reset();
    }

    // QtTest pairs the slots by name: the one ending in _data fills the table, and its partner
    // runs once for each row of it.
    void ensureReportShare_data();
    void ensureReportShare();
    void createShare_data();
    void createShare();
    void ensureDriveShare_data();
    void ensureDriveShare();
    void setupReportDirectory_data();
    void setupReportDirectory();
};

// Values are streamed in the order of the columns and must have the column's type; plain string
// literals are turned into QString by QtTest. A new column therefore needs a value at the same
// place in every row below.
void TestReportShare::ensureReportShare_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("legacy");       // the old version's share is there
    QTest::addColumn<QString>("sharePath"); // empty: no report share yet
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("acl");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<int>("answer");        // to every box
    QTest::addColumn<QStringList>("boxes");
    // 1 means the share was created or re-made, -1 that the existing share was left as it was, and
    // 0 that something failed or the user declined another computer. kReportShareKeptOld stands
    // for the user keeping the old folder and the server accepting it.
    QTest::addColumn<int>("result");
    // The complete log in order, with calls that failed included. It proves what was not done as
    // well: a row ending in a query shows that nothing was deleted or added after it.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("finalPath"); // empty: no share afterwards
    QTest::addColumn<QString>("finalRemark");
    // Folders passed to the server's SetReportFolder, also when it refused them. Only the rows
    // answered with No to the moved question expect an entry.
    QTest::addColumn<QStringList>("serverSet");

    const QString X = QStringLiteral("EXCH01");
    // These three produce text in the format of the FakeShares log. The add form has the report
    // share's name built in, because the legacy name is never created again.
    const auto get = [](const QString& h, const QString& n) { return QStringLiteral("get %1 %2").arg(h, n); };
    const auto del = [](const QString& h, const QString& n) { return QStringLiteral("del %1 %2").arg(h, n); };
    const auto add = [](const QString& h, const QString& p) { return QStringLiteral("add %1 KVRReportFolder %2").arg(h, p); };
    const QStringList pre{get(X, L), del(X, L), get(X, R)}; // legacy share found and removed
    // The legacy name is looked up even when no such share exists; just the delete is left out.
    const QStringList preNoLegacy{get(X, L), get(X, R)};
    const QString reports = QStringLiteral("C:\\Reports");
    const QString old = QStringLiteral("D:\\Old");
    const QStringList none;
    const QString resetDenied = QStringLiteral("Error on NetShareDel.\nError code: 5.\n\nAccess Denied\n\nCannot reset "
                                               "the permission on the report folder share.");

    // Share missing, or not readable.
    QTest::newRow("not found") << X << true << "" << "" << "absent" << reports << none << IDOK << none << 1
                               << pre + QStringList{add(X, reports)} << reports << kRemark << none;
    QTest::newRow("not found, no legacy share, trailing backslash dropped")
        << X << false << "" << "" << "absent" << "C:\\Reports\\" << none << IDOK << none << 1
        << preNoLegacy + QStringList{add(X, reports)} << reports << kRemark << none;
    // The refused add is still logged, and the empty final path shows that no share came of it.
    // The index in the message is the field the provider blames, 0 here.
    QTest::newRow("not found, create denied")
        << X << false << "" << "" << "absent" << reports << QStringList{"add KVRReportFolder 5"} << IDOK
        << QStringList{"Error on NetShareAdd.\nError code: 5(index: 0).\n\nAccess Denied."} << 0
        << preNoLegacy + QStringList{add(X, reports)} << "" << "" << none;
    // A query that fails for a reason other than a missing share must not be read as "not there".
    // The work stops at once, with the share at D:\Old untouched although the folder differs and
    // its remark is the old one.
    QTest::newRow("query denied") << X << false << old << kOldRemark << "everyone" << reports
                                  << QStringList{"get KVRReportFolder 5"} << IDOK
                                  << QStringList{"Error on NetShareGetInfo.\nError code: 5.\n\nAccess Denied\n\nCannot "
                                                 "setup the report share."}
                                  << 0 << preNoLegacy << old << kOldRemark << none;
    // Same outcome with another status: the "Access Denied" line belongs to status 5 and is
    // missing for 8.
    QTest::newRow("query fails") << X << false << old << kRemark << "absent" << reports
                                 << QStringList{"get KVRReportFolder 8"} << IDOK
                                 << QStringList{"Error on NetShareGetInfo.\nError code: 8.\n\nCannot setup the report "
                                                "share."}
                                 << 0 << preNoLegacy << old << kRemark << none;

    // The remark decides whether the access list is looked at.
    QTest::newRow("new remark, Everyone only: never reset")
        << X << true << reports << kRemark << "everyone" << reports << none << IDOK << none << -1 << pre << reports
        << kRemark << none;
    // A share without an access list is open to everyone in Windows, so it is re-made. The second
    // query is the one that reads the list; it comes after the first has shown the old remark.
    QTest::newRow("old remark, list absent") << X << true << reports << kOldRemark << "absent" << reports << none
                                             << IDOK << none << 1
                                             << pre + QStringList{get(X, R), del(X, R), add(X, reports)} << reports
                                             << kRemark << none;
    // An empty list leads to the same reset as an absent one, though Windows itself treats the two
    // in opposite ways.
    QTest::newRow("old remark, list empty") << X << false << reports << kOldRemark << "empty" << reports << none
                                            << IDOK << none << 1
                                            << preNoLegacy + QStringList{get(X, R), del(X, R), add(X, reports)}
                                            << reports << kRemark << none;
    // The reset wins over the path check. The share points at D:\Old and the folder is C:\Reports,
    // yet no question appears, since the share has to be deleted and created again in either case.
    QTest::newRow("old remark, Everyone only, re-made at the new folder unasked")
        << X << false << old << kOldRemark << "everyone" << reports << none << IDOK << none << 1
        << preNoLegacy + QStringList{get(X, R), del(X, R), add(X, reports)} << reports << kRemark << none;
    // A list that names somebody other than Everyone was set deliberately or is already narrow, so
    // the share stays as it is, old remark included. The second query shows that the list was read
    // before that was decided.
    QTest::newRow("old remark, user and admins") << X << false << reports << kOldRemark << "user+admins" << reports
                                                 << none << IDOK << none << -1 << preNoLegacy + QStringList{get(X, R)}
                                                 << reports << kOldRemark << none;
    // Everyone must be the sole entry for a reset; with the administrators beside it, the list is
    // kept.
    QTest::newRow("old remark, Everyone and admins") << X << false << reports << kOldRemark << "everyone+admins"
                                                     << reports << none << IDOK << none << -1
                                                     << preNoLegacy + QStringList{get(X, R)} << reports << kOldRemark
                                                     << none;
    // The failure skips one query and then fires once. The first query returns the path and
    // remark, and the second, for the access list, gets status 5. An unreadable list stops the
    // work instead of counting as an open one.
    QTest::newRow("old remark, list unreadable")
        << X << false << reports << kOldRemark << "everyone" << reports << QStringList{"get KVRReportFolder 5 1 1"}
        << IDOK << QStringList{"Failed to get security info on the report folder share.\nError Code: 5\n\n"} << 0
        << preNoLegacy + QStringList{get(X, R)} << reports << kOldRemark << none;
    // When the delete is refused there must be no add after it, and the old share keeps its remark
    // and list. The closing sentence speaks of the permission, unlike the one for a moved folder.
    QTest::newRow("old remark, delete denied") << X << false << reports << kOldRemark << "everyone" << reports
                                               << QStringList{"del KVRReportFolder 5"} << IDOK
                                               << QStringList{resetDenied} << 0
                                               << preNoLegacy + QStringList{get(X, R), del(X, R)} << reports
                                               << kOldRemark << none;
    QTest::newRow("old remark, delete fails")
        << X << false << reports << kOldRemark << "everyone" << reports << QStringList{"del KVRReportFolder 53"} << IDOK
        << QStringList{"Error on NetShareDel.\nError code: 53.\n\nCannot reset the permission on the report folder "
                       "share."}
        << 0 << preNoLegacy + QStringList{get(X, R), del(X, R)} << reports << kOldRemark << none;
    // By the time the create fails the old share has already been deleted. The failure covers one
    // add, so the second, with D:\Old, succeeds and restores the former path and remark. The
    // result is still 0 and the user sees a single box, about the first add.
    QTest::newRow("old remark, create fails: old share put back")
        << X << false << old << kOldRemark << "everyone" << reports << QStringList{"add KVRReportFolder 2116 1"}
        << IDOK
        << QStringList{"Error on NetShareAdd.\nError code: 2116(index: 0).\n\nThe device or directory does not "
                       "exist."}
        << 0 << preNoLegacy + QStringList{get(X, R), del(X, R), add(X, reports), add(X, old)} << old << kOldRemark
        << none;

    // Where the share points.
    QTest::newRow("same path") << X << false << reports << kRemark << "user+admins" << reports << none << IDOK << none
                               << -1 << preNoLegacy << reports << kRemark << none;
    // Paths are compared without regard to case, as Windows does, and a match leaves the share's
    // own spelling alone rather than rewriting it.
    QTest::newRow("path differs in case") << X << false << "c:\\reports" << kRemark << "absent" << "C:\\REPORTS"
                                          << none << IDOK << none << -1 << preNoLegacy << "c:\\reports" << kRemark
                                          << none;
    // A backslash at the end of the stored path is ignored for the comparison but stays in the
    // share. The next row has it on the other side, in the folder.
    QTest::newRow("share path has a trailing backslash") << X << false << "C:\\Reports\\" << kRemark << "absent"
                                                         << reports << none << IDOK << none << -1 << preNoLegacy
                                                         << "C:\\Reports\\" << kRemark << none;
    QTest::newRow("folder has a trailing backslash") << X << false << reports << kRemark << "absent"
                                                     << "C:\\Reports\\" << none << IDOK << none << -1 << preNoLegacy
                                                     << reports << kRemark << none;
    QTest::newRow("drive root") << X << false << "D:\\" << kRemark << "absent" << "d:\\" << none << IDOK << none << -1
                                << preNoLegacy << "D:\\" << kRemark << none;
    // With the new remark the access list is not queried again; the answer Yes leads straight to
    // the delete and the add. The order matters, as both shares have the same name.
    QTest::newRow("moved, Yes") << X << false << old << kRemark << "absent" << reports << none << IDYES
                                << QStringList{movedQuestion(X, old, reports)} << 1
                                << preNoLegacy + QStringList{del(X, R), add(X, reports)} << reports << kRemark << none;
    // The question quotes the share's path as stored, D:\Old\, while the server is given D:\Old
    // without the last backslash. The share itself is not touched.
    QTest::newRow("moved, No: the server goes back to the share's folder")
        << X << false << "D:\\Old\\" << kRemark << "absent" << reports << none << IDNO
        << QStringList{movedQuestion(X, "D:\\Old\\", reports)} << CServerConnection::kReportShareKeptOld << preNoLegacy
        << "D:\\Old\\" << kRemark << QStringList{old};
    // The refused folder is still in the server's log, but the result is 0 and not
    // kReportShareKeptOld, because server and share now disagree about the folder.
    QTest::newRow("moved, No, server refuses")
        << X << false << old << kRemark << "absent" << reports << QStringList{"set 80004005"} << IDNO
        << QStringList{movedQuestion(X, old, reports),
                       "Failed to set Kovarin report folder path on Exchange server computer EXCH01." + kUnspecified}
        << 0 << preNoLegacy << old << kRemark << QStringList{old};
    // Here the box ends with "Cannot setup the report share." and has no "Access Denied" line even
    // for status 5, so the wording differs from a refused delete during a permission reset.
    QTest::newRow("moved, Yes, delete fails")
        << X << false << old << kRemark << "absent" << reports << QStringList{"del KVRReportFolder 5"} << IDYES
        << QStringList{movedQuestion(X, old, reports),
                       "Error on NetShareDel.\nError code: 5.\n\nCannot setup the report share."}
        << 0 << preNoLegacy + QStringList{del(X, R)} << old << kRemark << none;
    // The user's Yes is not undone by asking again: the first add fails, the second brings back
    // D:\Old, and the user gets the error about the first one.
    QTest::newRow("moved, Yes, create fails: old share put back")
        << X << false << old << kRemark << "user+admins" << reports << QStringList{"add KVRReportFolder 5 1"} << IDYES
        << QStringList{movedQuestion(X, old, reports), "Error on NetShareAdd.\nError code: 5(index: 0).\n\nAccess Denied."}
        << 0 << preNoLegacy + QStringList{del(X, R), add(X, reports), add(X, old)} << old << kRemark << none;

    // Which computer gets the share.
    QTest::newRow("server name in other case") << "exch01" << false << reports << kRemark << "absent" << reports
                                               << none << IDOK << none << -1
                                               << QStringList{get("exch01", L), get("exch01", R)} << reports << kRemark
                                               << none;
    // EXCH01N1 is the computer name from the connection state, so no question is asked. The calls
    // use the name that was passed in, not EXCH01.
    QTest::newRow("the server's own computer")
        << "EXCH01N1" << true << "" << "" << "absent" << reports << none << IDOK << none << 1
        << QStringList{get("EXCH01N1", L), del("EXCH01N1", L), get("EXCH01N1", R), add("EXCH01N1", reports)} << reports
        << kRemark << none;
    // The question comes before any provider call. With No, not even the legacy share is looked
    // up, so it survives although this row puts one there.
    QTest::newRow("another computer, No") << "FILER01" << true << "" << "" << "absent" << reports << none << IDNO
                                          << QStringList{remoteQuestion("FILER01")} << 0 << none << "" << "" << none;
    // After Yes the whole sequence runs against FILER01, with nothing asked of EXCH01.
    QTest::newRow("another computer, Yes")
        << "FILER01" << false << "" << "" << "absent" << reports << none << IDYES
        << QStringList{remoteQuestion("FILER01")} << 1
        << QStringList{get("FILER01", L), get("FILER01", R), add("FILER01", reports)} << reports << kRemark << none;
}

// Sets up the shares and failures of the row, queues the boxes, makes the single call and then
// compares the traces it left. A failing comparison returns from the method, so the later ones are
// not reached.
void TestReportShare::ensureReportShare()
{
    QFETCH(QString, computer);
    QFETCH(bool, legacy);
    QFETCH(QString, sharePath);
    QFETCH(QString, remark);
    QFETCH(QString, acl);
    QFETCH(QString, folder);
    QFETCH(QStringList, failures);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(int, result);
    QFETCH(QStringList, calls);
    QFETCH(QString, finalPath);
    QFETCH(QString, finalRemark);
    QFETCH(QStringList, serverSet);

    if (legacy)
        m_shares->put(computer, FakeShares::share(L, QStringLiteral("C:\\Kovarin\\Report"), kOldRemark));
    // An empty path means that no report share exists, in which case the row's remark and access
    // list have no effect.
    if (!sharePath.isEmpty())
        m_shares->put(computer, FakeShares::share(R, sharePath, remark, accessList(acl)));
    applyFailures(failures, *m_shares, *m_server.get());
    MsgResponder responder;
    // Each expected box gets the same answer. That suffices because no row has more than one
    // question; further boxes just report an error.
    for (const QString& b : boxes)
        responder.expect(b, answer);

    QCOMPARE(m_conn->EnsureReportShare(computer, folder), result);

    QCOMPARE(m_shares->calls, calls);
    // A legacy share that was there must be gone once the provider has been called. The exception
    // is the row where the user declines another computer: its call list is empty and the share
    // may remain.
    QVERIFY(!m_shares->find(computer, L) || !legacy || calls.isEmpty());
    const auto share = m_shares->find(computer, R);
    // A missing share is compared as an empty string, which is how the table writes "no share
    // afterwards".
    QCOMPARE(share ? share->path : QString(), finalPath);
    QCOMPARE(share ? share->remark : QString(), finalRemark);
    // A share put back after a failed re-creation keeps the list it had.
    if (share && share->remark != kRemark)
        QCOMPARE(describe(share->securityDescriptor ? share->securityDescriptor->dacl.value_or(ACL{}) : ACL{}),
                 describe(accessList(acl).value_or(ACL{})));
    QCOMPARE(m_server->set, serverSet);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

// The stored column serves twice: it is the path expected in the new share, and when empty it says
// that CreateShare must fail and leave no share.
void TestReportShare::createShare_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QString>("stored"); // the share's path; empty: no share made
    QTest::addColumn<QString>("box");

    const QStringList none;
    QTest::newRow("folder") << R << "C:\\Reports" << none << "C:\\Reports" << "";
    QTest::newRow("trailing backslash") << R << "C:\\Reports\\" << none << "C:\\Reports" << "";
    // The literal ends in two real backslashes, and both have to go, so stripping one is not
    // enough.
    QTest::newRow("several trailing backslashes") << R << "E:\\Deep\\Dir\\\\" << none << "E:\\Deep\\Dir" << "";
    // A root is the exception to the stripping, because D: without the backslash means the current
    // directory of that drive and not its root.
    QTest::newRow("drive root keeps its backslash") << "D$" << "D:\\" << none << "D:\\" << "";
    // The reverse adjustment: a drive without a backslash gets one, so D: is stored as D:\.
    QTest::newRow("bare drive") << "D$" << "D:" << none << "D:\\" << "";
    QTest::newRow("access denied") << R << "C:\\Reports" << QStringList{"add KVRReportFolder 5"} << ""
                                   << "Error on NetShareAdd.\nError code: 5(index: 0).\n\nAccess Denied.";
    QTest::newRow("no such folder")
        << R << "C:\\Reports" << QStringList{"add KVRReportFolder 2116"} << ""
        << "Error on NetShareAdd.\nError code: 2116(index: 0).\n\nThe device or directory does not exist.";
    // Statuses with no explanation of their own use another layout, with a blank line before
    // "Error code" and nothing after the index. Compare 5 and 2116 above.
    QTest::newRow("share exists") << R << "C:\\Reports" << QStringList{"add KVRReportFolder 2118"} << ""
                                  << "Error on NetShareAdd.\n\nError code: 2118(index: 0).";
    // No failure is armed here. The empty path goes to the provider, which rejects it with status
    // 87 and index 8, and both numbers have to reach the box.
    QTest::newRow("empty path names the bad field") << R << "" << none << ""
                                                    << "Error on NetShareAdd.\n\nError code: 87(index: 8).";
}

void TestReportShare::createShare()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QStringList, failures);
    QFETCH(QString, stored);
    QFETCH(QString, box);
    applyFailures(failures, *m_shares, *m_server.get());
    MsgResponder responder;
    if (!box.isEmpty())
        responder.expect(box);

    // Success is expected exactly when the row names a stored path. The conversion to bool lets
    // QCOMPARE see the same type on both sides.
    QCOMPARE(bool(m_conn->CreateShare(name, path, QStringLiteral("EXCH01"))), !stored.isEmpty());
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    const auto share = m_shares->find(QStringLiteral("EXCH01"), name);
    QCOMPARE(bool(share), !stored.isEmpty());
    // Rows that expect a failure are finished here; everything after this reads through the share.
    if (!share)
        return;
    QCOMPARE(share->netname, name);
    QCOMPARE(share->path, stored);
    QCOMPARE(share->type, STYPE_DISKTREE);
    QCOMPARE(share->remark, kRemark);
    QCOMPARE(share->permissions, DWORD(0x7F));
    // Windows takes -1 as no limit on the number of connections.
    QCOMPARE(share->maxUses, LONG(-1));
    QCOMPARE(share->currentUses, DWORD(0));
    QVERIFY(share->password.isEmpty());
    // Tested before the list is dereferenced below, so a share without a descriptor or list fails
    // the row rather than crashing the test.
    QVERIFY(share->securityDescriptor && share->securityDescriptor->dacl);
    // The user by name and the administrators by SID, full control, set, no
    // inheritance: nobody else, Everyone least of all.
    QCOMPARE(describe(*share->securityDescriptor->dacl),
             QStringList({"name CORP\\" + CurrentUserName() + " perm=10000000 mode=2 inherit=0",
                          "sid S-1-5-32-544 perm=10000000 mode=2 inherit=0"}));
}

// Drives are counted from 0 for A, so 3 is D and the valid range is 0 to 25. The rows at -1, 0, 25
// and 26 sit on both sides of the two limits.
void TestReportShare::ensureDriveShare_data()
{
    QTest::addColumn<int>("drive");
    QTest::addColumn<QString>("sharePath"); // empty: no administrative share
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    const QString create = QStringLiteral("An administrative share for drive D:\\ does not exist and is required for "
                                          "the temporary log and patch directory.\n\nDo you want to create this share "
                                          "D$?");
    // Outside the range the call returns false without a box and without asking the provider, as
    // the empty call list shows.
    QTest::newRow("below A") << -1 << "" << none << IDOK << "" << false << none;
    QTest::newRow("past Z") << 26 << "" << none << IDOK << "" << false << none;
    QTest::newRow("A") << 0 << "A:\\" << none << IDOK << "" << true << QStringList{"get EXCH01 A$"};
    QTest::newRow("Z") << 25 << "Z:\\" << none << IDOK << "" << true << QStringList{"get EXCH01 Z$"};
    QTest::newRow("D at its root") << 3 << "D:\\" << none << IDOK << "" << true << QStringList{"get EXCH01 D$"};
    QTest::newRow("D, root in lower case") << 3 << "d:\\" << none << IDOK << "" << true << QStringList{"get EXCH01 D$"};
    QTest::newRow("D$ elsewhere") << 3 << "C:\\" << none << IDOK
                                  << "The path for share D$ is not D:\\.\n\nThis drive cannot be used as temporary "
                                     "log and patch folder for restore."
                                  << false << QStringList{"get EXCH01 D$"};
    QTest::newRow("D$ at a folder of D") << 3 << "D:\\Share" << none << IDOK
                                         << "The path for share D$ is not D:\\.\n\nThis drive cannot be used as "
                                            "temporary log and patch folder for restore."
                                         << false << QStringList{"get EXCH01 D$"};
    QTest::newRow("missing, Yes") << 3 << "" << none << IDYES << create << true
                                  << QStringList{"get EXCH01 D$", "add EXCH01 D$ D:\\"};
    QTest::newRow("missing, No") << 3 << "" << none << IDNO << create << false << QStringList{"get EXCH01 D$"};
    // The share exists with the right path, but a failed query hides that. It must end in an error
    // and not in the offer to create D$.
    QTest::newRow("query denied") << 3 << "D:\\" << QStringList{"get D$ 5"} << IDOK
                                  << "Error on NetShareGetInfo.\nError code: 5.\n\nAccess Denied\n\nCannot setup the "
                                     "temporary folder for restore."
                                  << false << QStringList{"get EXCH01 D$"};
    QTest::newRow("query fails") << 3 << "D:\\" << QStringList{"get D$ 53"} << IDOK
                                 << "Error on NetShareGetInfo.\nError code: 53.\n\nCannot setup the temporary folder "
                                    "for restore."
                                 << false << QStringList{"get EXCH01 D$"};
}

void TestReportShare::ensureDriveShare()
{
    QFETCH(int, drive);
    QFETCH(QString, sharePath);
    QFETCH(QStringList, failures);
    QFETCH(int, answer);
    QFETCH(QString, box);
    QFETCH(bool, result);
    QFETCH(QStringList, calls);
    // The name is worked out from the number: 3 gives 'A' + 3, hence D$. The out-of-range rows
    // have no share path, so no name is built from -1 or 26.
    if (!sharePath.isEmpty())
        m_shares->put(QStringLiteral("EXCH01"),
                      FakeShares::share(QString(QChar(u'A' + drive)) + QLatin1Char('$'), sharePath));
    applyFailures(failures, *m_shares, *m_server.get());
    MsgResponder responder;
    if (!box.isEmpty())
        responder.expect(box, answer);

    QCOMPARE(bool(m_conn->EnsureDriveShare(drive)), result);
    QCOMPARE(m_shares->calls, calls);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

// An empty computer means that the folder is on the Exchange server itself, and the share path
// then starts with the connection's server name.
void TestReportShare::setupReportDirectory_data()
{
    QTest::addColumn<QString>("computer"); // as the server returns it
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("reportShare");

    QTest::newRow("on the server") << "" << QStringList() << "" << "\\\\EXCH01\\KVRReportFolder\\";
    // The share is made where the folder is, so that is where it is read.
    QTest::newRow("on another computer") << "FILER01" << QStringList() << remoteQuestion("FILER01")
                                         << "\\\\FILER01\\KVRReportFolder\\";
    // A failed setup leaves ReportShare() empty, so no path to a share that does not exist is
    // handed on.
    QTest::newRow("share fails") << "" << QStringList{"add KVRReportFolder 5"}
                                 << "Error on NetShareAdd.\nError code: 5(index: 0).\n\nAccess Denied." << "";
}

void TestReportShare::setupReportDirectory()
{
    QFETCH(QString, computer);
    QFETCH(QStringList, failures);
    QFETCH(QString, box);
    QFETCH(QString, reportShare);
    // These two values are what the connection gets when it asks the server for its report folder;
    // the row decides the computer, the folder is the same throughout.
    m_server->path = QStringLiteral("C:\\Reports");
    m_server->computer = computer;
    applyFailures(failures, *m_shares, *m_server.get());
    MsgResponder responder;
    // IDYES accepts the question about the other computer. The error box of the failing row gets
    // it too, where it merely closes the box.
    if (!box.isEmpty())
        responder.expect(box, IDYES);

    // The outcome is read from ReportShare() rather than from a return value: a filled path stands
    // for success, an empty one for failure.
    m_conn->SetupReportDirectory();
    QCOMPARE(m_conn->ReportShare(), reportShare);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

// Supplies main(). The include after it is needed because a class with Q_OBJECT is defined in this
// source file, so its generated code has to be compiled here.
QTEST_MAIN(TestReportShare)
#include "tst_reportshare.moc"
