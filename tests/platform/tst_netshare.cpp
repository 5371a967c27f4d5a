// The share functions and UNC paths over a lab's hosts.

#include "platform/net/netshare.h"
#include "platform/win/win.h"
#include "sim/simworld.h"
#include "support/labbuilder.h"

#include <QFileInfo>
#include <QtTest>

namespace {

// Exercises adding, reading and deleting shares, resolving UNC paths and building access lists,
// against simulated hosts instead of real machines. Before each data row init builds a small lab
// and registers it as the world the share functions work on, and cleanup removes it, so a share
// added or deleted in one row is unknown to the next. Changes are verified by opening the lab a
// second time from its folder. Access lists are written and compared in a short text form, which
// Entry parses and Describe prints.
const QString kReportPath = QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report");

// Sets the name and leaves the SID at its default, while BySid does the reverse. An entry built
// from a name is later read back as a name, and one built from a SID as a SID.
LabAce ByName(const QString& name) { LabAce a; a.name = name; return a; }
LabAce BySid(const QString& sid) { LabAce a; a.sid = sid; return a; }

// "n:NAME" or "s:SID", with ":grant" / ":deny" for those modes.
EXPLICIT_ACCESS Entry(const QString& text, DWORD permissions = GENERIC_ALL)
{
    const QStringList p = text.split(QLatin1Char(':'));
    EXPLICIT_ACCESS e;
    e.permissions = permissions;
    e.mode = p.value(2) == QLatin1String("grant") ? ACCESS_MODE::GRANT_ACCESS
             : p.value(2) == QLatin1String("deny") ? ACCESS_MODE::DENY_ACCESS
                                                   : ACCESS_MODE::SET_ACCESS;
    if (p.value(0) == QLatin1String("s")) {
        e.trustee.form = TRUSTEE_FORM::TRUSTEE_IS_SID;
        e.trustee.sid.text = p.value(1);
    } else {
        e.trustee.form = TRUSTEE_FORM::TRUSTEE_IS_NAME;
        e.trustee.name = p.value(1);
    }
    return e;
}

// The reverse of Entry for the trustee and the mode. Permissions are left out of the text, so a
// test that cares about them has to compare them separately.
QString Describe(const EXPLICIT_ACCESS& e)
{
    QString s = e.trustee.form == TRUSTEE_FORM::TRUSTEE_IS_SID ? QStringLiteral("s:") + e.trustee.sid.text
                                                               : QStringLiteral("n:") + e.trustee.name;
    if (e.mode == ACCESS_MODE::GRANT_ACCESS)
        s += QStringLiteral(":grant");
    else if (e.mode == ACCESS_MODE::DENY_ACCESS)
        s += QStringLiteral(":deny");
    return s;
}

// Keeps the order of the entries, so comparing two lists also checks where a new entry was placed.
QStringList Describe(const ACL& acl)
{
    QStringList out;
    for (const EXPLICIT_ACCESS& e : acl.entries)
        out << Describe(e);
    return out;
}

} // namespace

class TestNetShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row, not once per class, which gives each row an unchanged set of
    // shares.
    void init();
    void cleanup();

    void getInfo_data();
    void getInfo();
    void add_data();
    void add();
    void addedShareKeepsItsAccessList();
    void del_data();
    void del();
    void resolveUnc_data();
    void resolveUnc();
    void namedSecurityInfo_data();
    void namedSecurityInfo();
    void setEntriesInAcl_data();
    void setEntriesInAcl();

private:
    // The builder owns the folder that tests pass to Lab::open, so it has to live as long as the
    // lab made from it.
    std::unique_ptr<LabBuilder> m_builder;
    std::shared_ptr<Lab> m_lab;
};

void TestNetShare::init()
{
    m_builder = std::make_unique<LabBuilder>();
    // Each host call starts a new host and the calls after it apply to that one. EXCH01 holds the
    // working shares; the other three each stand for one kind of failure. NoList is given no
    // access list at all and EmptyList one without entries, two cases the security tests keep
    // apart.
    m_builder->host("EXCH01")
        .drives("CD")
        .folder("D:\\Reports")
        .share("KVRReportFolder", kReportPath, "*Created by Kovarin for Exchange*",
               std::vector<LabAce>{ByName("KOVARIN\\admin"), BySid("S-1-5-32-544")})
        .share("NoList", "D:\\Reports")
        .share("EmptyList", "D:\\Reports", QString(), std::vector<LabAce>{})
        .share("D$", "D:\\", "Default share")
        .file(kReportPath + "\\Backup EXCH01\\20240101-120000.txt", "report")
        .host("DENY01").denyShareOperations().share("Reports", "C:\\Reports")
        .host("DOWN01").reachable(false).share("Reports", "C:\\Reports")
        .host("SLOW01").netFault("NetShareGetInfo", 1231).share("Reports", "C:\\Reports");
    // Registering makes this lab the one the share functions see. It comes back null on failure,
    // with the reason in the builder's error text.
    m_lab = m_builder->buildAndRegister();
    QVERIFY2(m_lab, qPrintable(m_builder->error()));
}

void TestNetShare::cleanup()
{
    // The world is unregistered before the lab is released, so the share functions are cut off
    // from it first. The builder goes last because its folder backs the lab.
    UnregisterSimWorld();
    m_lab.reset();
    m_builder.reset();
}

void TestNetShare::getInfo_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("netname");
    QTest::addColumn<DWORD>("level");
    QTest::addColumn<DWORD>("expected");
    QTest::addColumn<QString>("path");
    QTest::newRow("found") << "EXCH01" << "KVRReportFolder" << DWORD(502) << DWORD(NERR_Success) << kReportPath;
    // Leading backslashes before the server are accepted and neither name depends on case. The
    // test also checks that the share's stored spelling comes back, not the one asked for.
    QTest::newRow("names without case, server as UNC")
        << "\\\\exch01" << "kvrreportfolder" << DWORD(502) << DWORD(NERR_Success) << kReportPath;
    QTest::newRow("drive share") << "EXCH01" << "D$" << DWORD(502) << DWORD(NERR_Success) << "D:\\";
    QTest::newRow("not found") << "EXCH01" << "KVR2KReportFolder" << DWORD(502) << DWORD(NERR_NetNameNotFound)
                               << QString();
    // The share exists, so the level alone causes this refusal.
    QTest::newRow("other level") << "EXCH01" << "KVRReportFolder" << DWORD(2) << ERROR_INVALID_LEVEL_NET << QString();
    QTest::newRow("unknown host") << "NOSUCH" << "Reports" << DWORD(502) << DWORD(ERROR_BAD_NETPATH) << QString();
    QTest::newRow("unreachable host") << "DOWN01" << "Reports" << DWORD(502) << DWORD(ERROR_BAD_NETPATH) << QString();
    QTest::newRow("access denied") << "DENY01" << "Reports" << DWORD(502) << DWORD(ERROR_ACCESS_DENIED) << QString();
    QTest::newRow("fault") << "SLOW01" << "Reports" << DWORD(502) << DWORD(1231) << QString();
}

void TestNetShare::getInfo()
{
    QFETCH(QString, server);
    QFETCH(QString, netname);
    QFETCH(DWORD, level);
    QFETCH(DWORD, expected);
    QFETCH(QString, path);
    SHARE_INFO_502 info;
    QCOMPARE(NetShareGetInfo(server, netname, level, &info), expected);
    // After a failure there is nothing more to compare: the content of info is not specified by
    // these rows.
    if (expected != NERR_Success)
        return;
    QCOMPARE(info.path, path);
    QCOMPARE(info.type, STYPE_DISKTREE);
    // The remark and the access list are checked for this share alone, as D$ was set up with
    // neither the same remark nor a list.
    if (netname.compare("KVRReportFolder", Qt::CaseInsensitive) == 0) {
        QCOMPARE(info.netname, QStringLiteral("KVRReportFolder"));
        QCOMPARE(info.remark, QStringLiteral("*Created by Kovarin for Exchange*"));
        // Both parts are optional, so they are tested before the next line follows them.
        QVERIFY(info.securityDescriptor && info.securityDescriptor->dacl);
        QCOMPARE(Describe(*info.securityDescriptor->dacl), QStringList({"n:KOVARIN\\admin", "s:S-1-5-32-544"}));
    }
}

void TestNetShare::add_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<DWORD>("expected");
    QTest::addColumn<DWORD>("parmErr");
    // The folder was created as D:\Reports, so this row needs a lookup without case. The share
    // must still keep the path as it was passed, in lower case.
    QTest::newRow("new share") << "EXCH01" << "NewShare" << "d:\\reports" << DWORD(NERR_Success) << DWORD(0);
    QTest::newRow("drive root") << "EXCH01" << "C$" << "C:\\" << DWORD(NERR_Success) << DWORD(0);
    // The folder is valid, so the name is the sole reason to refuse: it differs from the existing
    // share only in case.
    QTest::newRow("name taken, other case") << "EXCH01" << "kvrreportfolder" << "D:\\Reports"
                                            << NERR_DuplicateShare << DWORD(0);
    QTest::newRow("folder missing") << "EXCH01" << "New" << "D:\\Missing" << DWORD(NERR_UnknownDevDir) << DWORD(0);
    QTest::newRow("drive missing") << "EXCH01" << "New" << "E:\\" << DWORD(NERR_UnknownDevDir) << DWORD(0);
    // Climbing above the drive root is answered like a missing folder, so a share can't be made to
    // point outside the simulated drive.
    QTest::newRow("path escapes") << "EXCH01" << "New" << "D:\\..\\..\\.." << DWORD(NERR_UnknownDevDir) << DWORD(0);
    QTest::newRow("empty name") << "EXCH01" << "" << "D:\\Reports" << DWORD(ERROR_INVALID_PARAMETER)
                                << SHI_NETNAME_PARMNUM;
    QTest::newRow("bad character in name") << "EXCH01" << "a\\b" << "D:\\Reports" << DWORD(ERROR_INVALID_PARAMETER)
                                           << SHI_NETNAME_PARMNUM;
    // For an invalid parameter the last column names the field at fault. With both a wrong name
    // and a wrong path possible, the error code alone would not tell them apart.
    QTest::newRow("empty path") << "EXCH01" << "New" << "" << DWORD(ERROR_INVALID_PARAMETER) << SHI_PATH_PARMNUM;
    QTest::newRow("access denied") << "DENY01" << "New" << "C:\\" << DWORD(ERROR_ACCESS_DENIED) << DWORD(0);
    QTest::newRow("unknown host") << "NOSUCH" << "New" << "C:\\" << DWORD(ERROR_BAD_NETPATH) << DWORD(0);
}

void TestNetShare::add()
{
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(DWORD, expected);
    QFETCH(DWORD, parmErr);
    // Counted before the call, since a successful add changes the lab. Rows aimed at other hosts
    // use the count as well, to show that EXCH01 was left alone.
    const auto before = m_lab->host("EXCH01")->shares.size();

    SHARE_INFO_502 info;
    info.netname = name;
    info.path = path;
    info.remark = QStringLiteral("*Created by Kovarin for Exchange*");
    info.permissions = ACCESS_ALL;
    // A value no row expects. NetShareAdd has to overwrite it, with 0 when no parameter is to
    // blame, as on success or for a missing folder.
    DWORD gotParm = 12345;
    QCOMPARE(NetShareAdd(server, 502, info, &gotParm), expected);
    QCOMPARE(gotParm, parmErr);

    // Kept across a restart of the world; nothing kept after a failure.
    QString error;
    // Reads the world from its folder into a second object, so a share that existed only in memory
    // would be missed here.
    auto reloaded = Lab::open(m_builder->dir(), &error);
    QVERIFY2(reloaded, qPrintable(error));
    const LabHost host = *reloaded->host("EXCH01");
    QCOMPARE(host.shares.size(), before + (expected == NERR_Success ? 1 : 0));
    if (expected == NERR_Success) {
        QVERIFY(host.findShare(name));
        QCOMPARE(host.findShare(name)->path, path);
    }
}

void TestNetShare::addedShareKeepsItsAccessList()
{
    // One trustee by name and one by SID, to show that each form survives the trip through the add
    // and the read without being turned into the other.
    std::vector<EXPLICIT_ACCESS> entries{Entry("n:KOVARIN\\admin"), Entry("s:" + kSidAdministrators.text)};
    ACL acl;
    QCOMPARE(SetEntriesInAcl(entries, nullptr, &acl), DWORD(ERROR_SUCCESS));
    SHARE_INFO_502 info;
    info.netname = QStringLiteral("Fresh");
    // The closing backslash is deliberate: a folder path written this way is accepted too.
    info.path = QStringLiteral("D:\\Reports\\");
    info.securityDescriptor = SECURITY_DESCRIPTOR{acl};
    // The last argument may be null when the caller doesn't want to know which parameter was
    // wrong.
    QCOMPARE(NetShareAdd("EXCH01", 502, info, nullptr), NERR_Success);

    std::optional<ACL> got;
    QCOMPARE(GetNamedSecurityInfo("\\\\EXCH01\\Fresh", DACL_SECURITY_INFORMATION, &got), DWORD(ERROR_SUCCESS));
    QVERIFY(got);
    QCOMPARE(Describe(*got), QStringList({"n:KOVARIN\\admin", "s:S-1-5-32-544"}));
    // Describe doesn't show permissions, so the lists above would match even if the rights had
    // been lost.
    QCOMPARE(got->entries.at(0).permissions, GENERIC_ALL);
}

void TestNetShare::del_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("netname");
    QTest::addColumn<DWORD>("expected");
    QTest::newRow("existing, other case") << "EXCH01" << "kvrreportFOLDER" << DWORD(NERR_Success);
    QTest::newRow("not found") << "EXCH01" << "KVR2KReportFolder" << DWORD(NERR_NetNameNotFound);
    QTest::newRow("access denied") << "DENY01" << "Reports" << DWORD(ERROR_ACCESS_DENIED);
    QTest::newRow("unknown host") << "NOSUCH" << "Reports" << DWORD(ERROR_BAD_NETPATH);
}

void TestNetShare::del()
{
    QFETCH(QString, server);
    QFETCH(QString, netname);
    QFETCH(DWORD, expected);
    QCOMPARE(NetShareDel(server, netname, 0), expected);
    if (expected != NERR_Success)
        return;
    SHARE_INFO_502 info;
    // Deletion is checked three ways: the function no longer finds the share, the lab opened from
    // its folder doesn't have it, and the shared folder is still on disk.
    QCOMPARE(NetShareGetInfo(server, netname, 502, &info), DWORD(NERR_NetNameNotFound));
    QString error;
    auto reloaded = Lab::open(m_builder->dir(), &error);
    QVERIFY(reloaded);
    QVERIFY(!reloaded->host(server)->findShare(netname));
    // The folder itself stays.
    QVERIFY(QFileInfo(m_lab->localPathFor("EXCH01", kReportPath)).isDir());
}

void TestNetShare::resolveUnc_data()
{
    QTest::addColumn<QString>("unc");
    QTest::addColumn<QString>("expected"); // below EXCH01's folder; empty = refused
    const QString report = QStringLiteral("drives/C/Program Files/Kovarin For Exchange/Report");
    // A share name is replaced by the folder behind it, and the drive letter becomes a folder
    // under drives: C:\Program Files\... turns into drives/C/Program Files/...
    QTest::newRow("report file") << "\\\\EXCH01\\KVRReportFolder\\Backup EXCH01\\20240101-120000.txt"
                                 << report + "/Backup EXCH01/20240101-120000.txt";
    // The result carries the spelling on disk, "Backup EXCH01", and not the lower-case input. On a
    // file system that respects case, the path would otherwise not open.
    QTest::newRow("names without case") << "\\\\exch01\\kvrreportfolder\\backup exch01"
                                        << report + "/Backup EXCH01";
    // Runs of backslashes count as one separator, and one at the end is dropped. In the string
    // below, each pair of backslashes stands for a single character.
    QTest::newRow("doubled backslashes") << "\\\\\\\\EXCH01\\\\KVRReportFolder\\\\\\\\Backup EXCH01\\\\"
                                         << report + "/Backup EXCH01";
    QTest::newRow("forward slashes") << "//EXCH01/KVRReportFolder/Backup EXCH01" << report + "/Backup EXCH01";
    QTest::newRow("share root") << "\\\\EXCH01\\KVRReportFolder\\" << report;
    QTest::newRow("drive share") << "\\\\EXCH01\\D$\\Reports" << "drives/D/Reports";
    QTest::newRow("dot-dot out of the share") << "\\\\EXCH01\\KVRReportFolder\\..\\..\\secret" << QString();
    // Refused although a\..\b would stay within the share, so callers can't count on dot-dot being
    // worked out for them.
    QTest::newRow("dot-dot inside the share") << "\\\\EXCH01\\KVRReportFolder\\a\\..\\b" << QString();
    QTest::newRow("unknown share") << "\\\\EXCH01\\Nope\\x" << QString();
    QTest::newRow("unknown host") << "\\\\NOSUCH\\Reports\\x" << QString();
    QTest::newRow("unreachable host") << "\\\\DOWN01\\Reports\\x" << QString();
    QTest::newRow("host alone") << "\\\\EXCH01" << QString();
    QTest::newRow("not UNC") << "C:\\Program Files" << QString();
    // A UNC path needs two separators at the start; with one, the text is not taken for a host
    // name.
    QTest::newRow("single backslash") << "\\EXCH01\\KVRReportFolder" << QString();
}

void TestNetShare::resolveUnc()
{
    QFETCH(QString, unc);
    QFETCH(QString, expected);
    const QString got = ResolveUncPath(unc);
    // Expected paths are relative to the host's folder, which differs from run to run, so it is
    // put in front here. An empty expectation stands for a refusal and must stay empty.
    QCOMPARE(got, expected.isEmpty() ? QString() : m_lab->hostFolder("EXCH01") + QLatin1Char('/') + expected);
}

void TestNetShare::namedSecurityInfo_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<DWORD>("expected");
    QTest::addColumn<bool>("hasList");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("list") << "\\\\EXCH01\\KVRReportFolder" << DWORD(ERROR_SUCCESS) << true
                          << QStringList({"n:KOVARIN\\admin", "s:S-1-5-32-544"});
    // Success without a list differs from success with an empty one, as the next row shows. In
    // Windows terms a missing list restricts nobody and an empty one grants nothing, so the two
    // must not be merged.
    QTest::newRow("no list") << "\\\\EXCH01\\NoList" << DWORD(ERROR_SUCCESS) << false << QStringList();
    QTest::newRow("empty list") << "\\\\exch01\\emptylist" << DWORD(ERROR_SUCCESS) << true << QStringList();
    QTest::newRow("no such share") << "\\\\EXCH01\\Nope" << DWORD(NERR_NetNameNotFound) << false << QStringList();
    QTest::newRow("unknown host") << "\\\\NOSUCH\\Reports" << DWORD(ERROR_BAD_NETPATH) << false << QStringList();
    QTest::newRow("access denied") << "\\\\DENY01\\Reports" << DWORD(ERROR_ACCESS_DENIED) << false << QStringList();
    // The object must be exactly \\server\share. Leaving off the leading backslashes, or adding a
    // file below the share as in the next row, makes it an invalid parameter and not a share that
    // wasn't found.
    QTest::newRow("not a share name") << "EXCH01\\KVRReportFolder" << DWORD(ERROR_INVALID_PARAMETER) << false
                                      << QStringList();
    QTest::newRow("a file, not a share") << "\\\\EXCH01\\KVRReportFolder\\x.txt" << DWORD(ERROR_INVALID_PARAMETER)
                                         << false << QStringList();
}

void TestNetShare::namedSecurityInfo()
{
    QFETCH(QString, object);
    QFETCH(DWORD, expected);
    QFETCH(bool, hasList);
    QFETCH(QStringList, entries);
    std::optional<ACL> dacl = ACL{{Entry("s:S-1-1-0")}}; // stale content must go
    QCOMPARE(GetNamedSecurityInfo(object, DACL_SECURITY_INFORMATION, &dacl), expected);
    // has_value is checked in failure rows too, so a caller that overlooks the code finds no list
    // instead of a wrong one.
    QCOMPARE(dacl.has_value(), hasList);
    if (dacl)
        QCOMPARE(Describe(*dacl), entries);
}

void TestNetShare::setEntriesInAcl_data()
{
    QTest::addColumn<QStringList>("old"); // empty = no old list
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<DWORD>("expected");
    QTest::addColumn<QStringList>("result");
    QTest::newRow("new list") << QStringList() << QStringList({"n:DOM\\u", "s:S-1-5-32-544"}) << DWORD(ERROR_SUCCESS)
                              << QStringList({"n:DOM\\u", "s:S-1-5-32-544"});
    QTest::newRow("old entries first") << QStringList({"s:S-1-1-0:grant"}) << QStringList({"n:DOM\\u"})
                                       << DWORD(ERROR_SUCCESS) << QStringList({"s:S-1-1-0:grant", "n:DOM\\u"});
    QTest::newRow("set replaces the trustee's entries")
        << QStringList({"n:dom\\U:grant", "s:S-1-1-0:grant"}) << QStringList({"n:DOM\\u"}) << DWORD(ERROR_SUCCESS)
        << QStringList({"s:S-1-1-0:grant", "n:DOM\\u"});
    // A deny entry doesn't replace an existing one for the same trustee; it is added behind it,
    // and both remain.
    QTest::newRow("deny adds") << QStringList({"n:DOM\\u"}) << QStringList({"n:DOM\\u:deny"}) << DWORD(ERROR_SUCCESS)
                               << QStringList({"n:DOM\\u", "n:DOM\\u:deny"});
    // One bad trustee fails the whole call, even though the entry before it is valid, so no
    // partial list is produced.
    QTest::newRow("empty trustee name") << QStringList() << QStringList({"n:DOM\\u", "n:"})
                                        << ERROR_NONE_MAPPED_NET << QStringList();
    QTest::newRow("malformed SID") << QStringList() << QStringList({"s:S-1-5-x"}) << ERROR_INVALID_SID_NET
                                   << QStringList();
}

void TestNetShare::setEntriesInAcl()
{
    QFETCH(QStringList, old);
    QFETCH(QStringList, added);
    QFETCH(DWORD, expected);
    QFETCH(QStringList, result);
    ACL oldAcl;
    for (const QString& e : old)
        oldAcl.entries.push_back(Entry(e));
    std::vector<EXPLICIT_ACCESS> entries;
    for (const QString& e : added)
        entries.push_back(Entry(e));
    // Filled beforehand with an entry that no row uses, which lets the failure rows tell an
    // untouched list from one that was cleared.
    ACL out{{Entry("s:S-1-5-18")}};
    QCOMPARE(SetEntriesInAcl(entries, old.isEmpty() ? nullptr : &oldAcl, &out), expected);
    if (expected == ERROR_SUCCESS)
        QCOMPARE(Describe(out), result);
    else
        QCOMPARE(Describe(out), QStringList({"s:S-1-5-18"})); // untouched on failure
    // Repeated for every row, including those with a bad trustee. They get the invalid parameter
    // code here as well, so the missing output is noticed ahead of the entries.
    QCOMPARE(SetEntriesInAcl(entries, nullptr, nullptr), DWORD(ERROR_INVALID_PARAMETER));
}

// Supplies a main with a QCoreApplication and no GUI, so the tests run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestNetShare)
#include "tst_netshare.moc"
