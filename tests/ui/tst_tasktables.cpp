/*
 * Tests of the functions that turn the options of a job into a table of steps, the table into
 * display rows, and the same options into the total of the progress bar. backupRequest and
 * RestoreCase read the options from a string of words, so a case fits on a line. Tables are
 * compared by code and order, rows by text and code, and totals by number. Backup and verification
 * rows are built from the small kTwoTasks table, so their expected texts do not depend on the real
 * tables. Further tests pass empty tables and extreme counts, because rows and totals must stay
 * bounded.
 */
#include "ui/tasklist.h"

#include <QtTest>

#include <cmath>
#include <limits>

using CodeList = QList<uint>;

namespace {

// Keeps order and duplicates, so a step that is missing, doubled or misplaced makes the comparison
// fail.
CodeList codesOf(const KvrTaskTable& table)
{
    CodeList codes;
    for (const KvrTask& t : table)
        codes << uint(t.code);
    return codes;
}

QStringList textsOf(const std::vector<KvrTaskRow>& rows)
{
    QStringList texts;
    for (const KvrTaskRow& r : rows)
        texts << r.text;
    return texts;
}

CodeList codesOf(const std::vector<KvrTaskRow>& rows)
{
    CodeList codes;
    for (const KvrTaskRow& r : rows)
        codes << uint(r.code);
    return codes;
}

// Returns the first match. A missing code gives a text that no case expects, so the failure
// message shows that the step was absent rather than misnamed.
QString nameOf(const KvrTaskTable& table, DWORD code)
{
    for (const KvrTask& t : table) {
        if (t.code == code)
            return t.name;
    }
    return QStringLiteral("<no task>");
}

KVR_BACKUP_REQUEST backupRequest(const QString& flags)
{
    const QStringList f = flags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    KVR_BACKUP_REQUEST r;
    // Words are matched whole, and a word that is not listed here has no effect.
    r.verifyAfterBackup = f.contains(QStringLiteral("verify"));
    r.deleteOlderBackups = f.contains(QStringLiteral("delete"));
    return r;
}

// The restore's inputs, from words: the flags of the request, "vss",
// "ex55", "clustered", "nogroup", "laterlogs" and "emptylaterlogs".
struct RestoreCase {
    KVR_RESTORE_REQUEST request;
    bool vss = false;
    bool exchange55 = false;
    // Passed by pointer, or as null when hasGroup is false, to cover a restore without a group
    // record.
    KVR_STORAGE_GROUP group;
    bool hasGroup = true;
    KVR_LOG_FOLDER_LIST laterLogs;
    // Kept apart from the list because a null list and an empty list are different inputs.
    // "emptylaterlogs" sets this flag and leaves the list empty.
    bool hasLaterLogs = false;

    explicit RestoreCase(const QString& flags)
    {
        const QStringList f = flags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Returns 1 or 0 instead of bool, so the result can be assigned to flag fields of either
        // bool or integer type.
        auto on = [&](const char* word) { return f.contains(QLatin1String(word)) ? 1 : 0; };
        request.testRestore = on("test");
        request.pointInTime = on("pit");
        request.checkCurrentLogs = on("livelogs");
        request.verifyLogSequence = on("verifylogs");
        request.skipExhaustiveVerify = on("skipexhaustive");
        request.verifyBeforeRestore = on("notverified");
        request.verifyOverride = on("override");
        request.restoreFromArchive = on("archive");
        request.mailboxRecovery = on("mailbox");
        request.mountAfterRestore = on("mount");
        vss = on("vss");
        exchange55 = on("ex55");
        group.name = QStringLiteral("SG1");
        group.clustered = on("clustered");
        // Two databases: the "+ 2" terms in restoreTotal_data depend on this size.
        group.databases.resize(2);
        hasGroup = !on("nogroup");
        // One default folder entry is enough to make the list non-empty, which is what brings in
        // step 0xD7.
        if (on("laterlogs")) {
            laterLogs.folders.resize(1);
            hasLaterLogs = true;
        }
        if (on("emptylaterlogs"))
            hasLaterLogs = true;
    }
    KvrTaskTable tasks() const
    {
        // The pointers refer to members of this object. A temporary RestoreCase works in the tests
        // because it lives until the whole expression has been evaluated, and the table comes back
        // by value.
        return BuildRestoreTasks(request, vss, exchange55, hasGroup ? &group : nullptr,
                                 hasLaterLogs ? &laterLogs : nullptr);
    }
};

// The codes are not 0, because a row with code 0 is a header.
const KvrTaskTable kTwoTasks = {{QStringLiteral("Alpha"), 0x501}, {QStringLiteral("Beta"), 0x502}};

} // namespace

class TestTaskTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupTable_data()
    {
        // The order of the codes matters as much as their presence: outside verification the
        // marker searches forward, so a step listed too early would not be found.
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("vss");
        QTest::addColumn<CodeList>("codes");

        QTest::newRow("plain") << "" << false << CodeList{0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x71};
        // 0x6E goes between 0x6D and the closing 0x71.
        QTest::newRow("verify") << "verify" << false
                                << CodeList{0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x71};
        // The two delete steps run as 0x70, then 0x6F, so the codes are not in rising order and
        // must not be sorted.
        QTest::newRow("delete") << "delete" << false
                                << CodeList{0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x70, 0x6F, 0x71};
        // VSS replaces 0x69 to 0x6C with 0x73 to 0x76; the steps around them stay.
        QTest::newRow("vss") << "" << true << CodeList{0x66, 0x67, 0x68, 0x73, 0x74, 0x75, 0x76, 0x6D, 0x71};
        // VSS snapshots the log LUN after the verification.
        QTest::newRow("vss verify delete")
            << "verify delete" << true << CodeList{0x66, 0x67, 0x68, 0x73, 0x74, 0x75, 0x76, 0x6E, 0x6D, 0x70, 0x6F, 0x71};
    }
    void backupTable()
    {
        QFETCH(QString, flags);
        QFETCH(bool, vss);
        QFETCH(CodeList, codes);
        // The last argument is the exchange55 flag. It is fixed here because its effect on the
        // names is tested in backupTaskNames.
        QCOMPARE(codesOf(BackupTaskTable(backupRequest(flags), vss, false)), codes);
    }

    void backupTaskNames_data()
    {
        QTest::addColumn<bool>("exchange55");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("name");
        // The u suffix makes the literal a uint, the type of the column; a plain int would not
        // match it.
        QTest::newRow("start") << false << 0x69u << "Starting ESE98 online backup process";
        // The flag changes the engine name in the texts of 0x69 and 0x6C, while the codes stay the
        // same.
        QTest::newRow("start 5.5") << true << 0x69u << "Starting ESE97 online backup process";
        QTest::newRow("truncate") << false << 0x6Cu << "ESE98 backup and truncate transaction logs";
        QTest::newRow("truncate 5.5") << true << 0x6Cu << "ESE97 backup and truncate transaction logs";
        QTest::newRow("log LUN") << false << 0x6Du
                                 << "Creating a snapshot of the LUN containing drevlin directory and/or the transaction logs";
        QTest::newRow("delete snapshot")
            << false << 0x70u << "Deleting the oldest snapshot of the LUN containing drevlin directory and/or the transaction logs";
        QTest::newRow("complete") << false << 0x71u << "Completing Kovarin backup";
    }
    void backupTaskNames()
    {
        QFETCH(bool, exchange55);
        QFETCH(uint, code);
        QFETCH(QString, name);
        // Both options are on so that the optional steps are in the table; 0x70 would otherwise be
        // looked up in vain.
        QCOMPARE(nameOf(BackupTaskTable(backupRequest(QStringLiteral("verify delete")), false, exchange55), code), name);
    }

    void verifyTable()
    {
        QCOMPARE(codesOf(VerifyTaskTable()), (CodeList{0x191, 0x192, 0x193, 0x194, 0x195}));
        QCOMPARE(VerifyTaskTable().back().name, QStringLiteral("Completing Database verification"));
    }

    void restoreTable_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<CodeList>("codes");

        // Three base tables that differ in one place: plain has 0xD3 after 0xD2, noDbLun has
        // nothing there, and snapshotDbLun has 0xDD instead.
        const CodeList plain{0xC9, 0xCA, 0xCB, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD8, 0xD9};
        const CodeList noDbLun{0xC9, 0xCA, 0xCB, 0xD1, 0xD2, 0xD4, 0xD5, 0xD8, 0xD9};
        const CodeList snapshotDbLun{0xC9, 0xCA, 0xCB, 0xD1, 0xD2, 0xDD, 0xD4, 0xD5, 0xD8, 0xD9};

        QTest::newRow("plain") << "" << plain;
        // A test restore keeps the three opening steps and the closing one.
        QTest::newRow("test") << "test" << CodeList{0xC9, 0xCA, 0xCB, 0xD9};
        // The test flag outweighs vss and pit: the table is the same as for "test" alone.
        QTest::newRow("test vss pit") << "test vss pit" << CodeList{0xC9, 0xCA, 0xCB, 0xD9};
        // Log verification is the one option here that lengthens a test restore, by 0xCC to 0xCF.
        QTest::newRow("test verify logs")
            << "test verifylogs" << CodeList{0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD9};
        // Adds 0xD6 between 0xD5 and 0xD8.
        QTest::newRow("point in time") << "pit" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9};
        // With a point in time just 0xCC and 0xCF remain of the four log checks; 0xCD and 0xCE
        // drop out.
        QTest::newRow("point in time, verify logs")
            << "pit verifylogs" << CodeList{0xC9, 0xCA, 0xCB, 0xCC, 0xCF, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9};
        // Here the reverse: 0xCF drops out and 0xCD and 0xCE stay.
        QTest::newRow("verify logs, exhaustive skipped")
            << "verifylogs skipexhaustive" << CodeList{0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD8, 0xD9};
        // The skip flag has no effect unless log verification is on.
        QTest::newRow("exhaustive skipped alone") << "skipexhaustive" << plain;
        // 0xD0 comes before 0xD1, the first step after the opening three. The override in the next
        // case removes it again.
        QTest::newRow("not verified")
            << "notverified" << CodeList{0xC9, 0xCA, 0xCB, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD8, 0xD9};
        QTest::newRow("not verified, overridden") << "notverified override" << plain;
        QTest::newRow("archive") << "archive" << snapshotDbLun;
        QTest::newRow("mailbox") << "mailbox" << noDbLun;
        // Mailbox recovery wins over the archive: neither 0xD3 nor 0xDD is listed.
        QTest::newRow("archive and mailbox") << "archive mailbox" << noDbLun;
        // A clustered group loses 0xD3, but the next case shows that an archive restore still gets
        // 0xDD there.
        QTest::newRow("clustered") << "clustered" << noDbLun;
        QTest::newRow("clustered archive") << "clustered archive" << snapshotDbLun;
        // Without a record the group is treated as not clustered, so 0xD3 stays.
        QTest::newRow("no group record") << "nogroup" << plain;
        QTest::newRow("later logs")
            << "laterlogs" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD7, 0xD8, 0xD9};
        QTest::newRow("empty later log list") << "emptylaterlogs" << plain;
        // A point in time rules out the later logs: 0xD6 is listed and 0xD7 is not, although the
        // list has a folder.
        QTest::newRow("later logs, point in time")
            << "laterlogs pit" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9};
        // Mounting adds a step under VSS alone, 0xE2 in a case further down.
        QTest::newRow("mount without VSS") << "mount" << plain;
        // The flag changes names, not steps; restoreTaskNames checks the texts.
        QTest::newRow("5.5") << "ex55" << plain;

        // Compared with plain, 0xD2 gives way to 0xDE, 0xDF and 0xE0, and the pair 0xD5, 0xD8
        // gives way to 0xE1.
        QTest::newRow("vss") << "vss" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xDE, 0xDF, 0xE0, 0xD3, 0xD4, 0xE1, 0xD9};
        // Two orders differ from the table without VSS: 0xD1 comes before the log checks instead
        // of after them, and 0xD6 comes before 0xD4.
        QTest::newRow("vss point in time: 0xD1 once, first")
            << "vss pit verifylogs" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xCC, 0xCF, 0xDE, 0xDF, 0xE0, 0xD3, 0xD6, 0xD4, 0xE1, 0xD9};
        // 0xD7 follows 0xD4 directly, as 0xD5 does not occur under VSS.
        QTest::newRow("vss later logs")
            << "vss laterlogs" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xDE, 0xDF, 0xE0, 0xD3, 0xD4, 0xD7, 0xE1, 0xD9};
        QTest::newRow("vss later logs, point in time")
            << "vss laterlogs pit" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xDE, 0xDF, 0xE0, 0xD3, 0xD6, 0xD4, 0xE1, 0xD9};
        QTest::newRow("vss mount after restore")
            << "vss mount" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xDE, 0xDF, 0xE0, 0xD3, 0xD4, 0xE1, 0xE2, 0xD9};
        // The rule that mailbox recovery beats the archive holds under VSS too: nothing stands
        // between 0xE0 and 0xD4.
        QTest::newRow("vss archive and mailbox")
            << "vss archive mailbox" << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xDE, 0xDF, 0xE0, 0xD4, 0xE1, 0xD9};
        QTest::newRow("vss archive") << "vss archive"
                                     << CodeList{0xC9, 0xCA, 0xCB, 0xD1, 0xDE, 0xDF, 0xE0, 0xDD, 0xD4, 0xE1, 0xD9};
    }
    void restoreTable()
    {
        QFETCH(QString, flags);
        QFETCH(CodeList, codes);
        QCOMPARE(codesOf(RestoreCase(flags).tasks()), codes);
    }

    void restoreTaskNames_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("prepare") << "" << 0xC9u << "Preparing for Kovarin restore";
        // Test and real restore share the codes 0xC9 and 0xD9 and differ in the text, so a
        // comparison of codes would miss a wrong name.
        QTest::newRow("prepare test") << "test" << 0xC9u << "Preparing to test Kovarin restore";
        QTest::newRow("complete") << "" << 0xD9u << "Completing Kovarin restore";
        QTest::newRow("complete test") << "test" << 0xD9u << "Completing Kovarin test restore";
        QTest::newRow("ESE prepare") << "" << 0xD2u << "Preparing ESE98 for database recovery";
        QTest::newRow("ESE prepare 5.5") << "ex55" << 0xD2u << "Preparing ESE97 for database recovery";
        QTest::newRow("ESE recovery") << "" << 0xD8u << "Beginning ESE98 database recovery";
        QTest::newRow("ESE recovery 5.5") << "ex55" << 0xD8u << "Beginning ESE97 database recovery";
        QTest::newRow("logs") << "" << 0xD4u << "Restoring transaction logs to temporary directory";
        // Under VSS the same step 0xD4 names the storage group's log directory, not a temporary
        // one.
        QTest::newRow("logs vss") << "vss" << 0xD4u << "Restoring transaction logs to storage group log directory";
        QTest::newRow("log LUN") << "" << 0xD1u << "Creating a snapshot of the LUN that stores the drevlin and transaction logs";
        QTest::newRow("archive")
            << "archive" << 0xDDu << "Creating a snapshot of the LUN that stores the Exchange database(s) before recovery";
    }
    void restoreTaskNames()
    {
        QFETCH(QString, flags);
        QFETCH(uint, code);
        QFETCH(QString, name);
        QCOMPARE(nameOf(RestoreCase(flags).tasks(), code), name);
    }

    void backupRows_data()
    {
        QTest::addColumn<int>("sets");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<CodeList>("codes");
        // A single set needs no header, so the codes start directly with the first task.
        QTest::newRow("one set: no header") << 1 << QStringList{"Task 1 : Alpha", "Task 2 : Beta"} << CodeList{0x501, 0x502};
        QTest::newRow("two sets")
            << 2
            << QStringList{"Backup set #1", "Task 1 : Alpha", "Task 2 : Beta", "Backup set #2", "Task 1 : Alpha", "Task 2 : Beta"}
            << CodeList{0, 0x501, 0x502, 0, 0x501, 0x502};
        // Zero and negative counts both give an empty list, not a single set.
        QTest::newRow("no set") << 0 << QStringList{} << CodeList{};
        QTest::newRow("negative") << -3 << QStringList{} << CodeList{};
    }
    void backupRows()
    {
        QFETCH(int, sets);
        QFETCH(QStringList, texts);
        QFETCH(CodeList, codes);
        const std::vector<KvrTaskRow> rows = BackupTaskRows(kTwoTasks, sets);
        QCOMPARE(textsOf(rows), texts);
        QCOMPARE(codesOf(rows), codes);
    }

    void verifyRows_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<double>("repeat");
        QTest::addColumn<bool>("exchange55");
        QTest::addColumn<QStringList>("texts");
        // The count is cut, not rounded: 2.9 is shown as 2. Unlike backup rows, a header appears
        // for a single group as well, and the task numbers restart below it.
        QTest::newRow("truncated")
            << 2 << 2.9 << false
            << QStringList{"Verify Storage Group #1 (repeat 2 times)", "Task 1 : Alpha", "Task 2 : Beta",
                           "Verify Storage Group #2 (repeat 2 times)", "Task 1 : Alpha", "Task 2 : Beta"};
        // Cutting 0.5 gives 0, which is raised to 1.
        QTest::newRow("below one") << 1 << 0.5 << false
                                   << QStringList{"Verify Storage Group #1 (repeat 1 times)", "Task 1 : Alpha", "Task 2 : Beta"};
        // NaN counts as 1. It has to be caught before the cast, because converting NaN to an int
        // is undefined in C++.
        QTest::newRow("not a number") << 1 << std::nan("") << false
                                      << QStringList{"Verify Storage Group #1 (repeat 1 times)", "Task 1 : Alpha", "Task 2 : Beta"};
        // With exchange55 the header counts databases instead of storage groups.
        QTest::newRow("5.5") << 1 << 3.0 << true
                             << QStringList{"Verify Database #1 (repeat 3 times)", "Task 1 : Alpha", "Task 2 : Beta"};
        QTest::newRow("no group") << 0 << 1.0 << false << QStringList{};
        // The header shows N itself, whatever bounds the progress total.
        QTest::newRow("large N") << 1 << 1e8 << false
                                 << QStringList{"Verify Storage Group #1 (repeat 100000000 times)", "Task 1 : Alpha",
                                                "Task 2 : Beta"};
        // 1e300 is limited to the largest int before it is printed; casting it directly would be
        // undefined.
        QTest::newRow("N past an int") << 1 << 1e300 << false
                                       << QStringList{"Verify Storage Group #1 (repeat 2147483647 times)",
                                                      "Task 1 : Alpha", "Task 2 : Beta"};
        QTest::newRow("negative N") << 1 << -7.0 << true
                                    << QStringList{"Verify Database #1 (repeat 1 times)", "Task 1 : Alpha", "Task 2 : Beta"};
    }
    void verifyRows()
    {
        QFETCH(int, groups);
        QFETCH(double, repeat);
        QFETCH(bool, exchange55);
        QFETCH(QStringList, texts);
        const std::vector<KvrTaskRow> rows = VerifyTaskRows(kTwoTasks, groups, repeat, exchange55);
        QCOMPARE(textsOf(rows), texts);
        // Rows come in threes, a header and two tasks, so row 4 is task 4 % 3 - 1 = 0, "Alpha".
        // The formula depends on kTwoTasks having two entries.
        for (size_t i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].code, i % 3 == 0 ? DWORD(0) : kTwoTasks[i % 3 - 1].code);
    }

    void configureRows_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<CodeList>("codes");
        // The first and last tasks appear once and the two in the middle repeat per group, so n
        // groups give 2n + 2 rows. The numbering runs through the whole list instead of
        // restarting, and the group is named in the text.
        QTest::newRow("two groups") << 2
                                    << QStringList{"Task 1 : Setup drevlin directory",
                                                   "Task 2 : SG#1 - Migrate Exchange database files to LUN",
                                                   "Task 3 : SG#1 - Migrate Exchange transaction log and system files",
                                                   "Task 4 : SG#2 - Migrate Exchange database files to LUN",
                                                   "Task 5 : SG#2 - Migrate Exchange transaction log and system files",
                                                   "Task 6 : Completing Kovarin configuration"}
                                    << CodeList{0x12D, 0x12E, 0x12F, 0x12E, 0x12F, 0x130};
        // Without groups the two outer tasks remain and are numbered 1 and 2.
        QTest::newRow("no group") << 0
                                  << QStringList{"Task 1 : Setup drevlin directory", "Task 2 : Completing Kovarin configuration"}
                                  << CodeList{0x12D, 0x130};
        QTest::newRow("negative") << -1
                                  << QStringList{"Task 1 : Setup drevlin directory", "Task 2 : Completing Kovarin configuration"}
                                  << CodeList{0x12D, 0x130};
    }
    void configureRows()
    {
        QFETCH(int, groups);
        QFETCH(QStringList, texts);
        QFETCH(CodeList, codes);
        const std::vector<KvrTaskRow> rows = ConfigureTaskRows(ConfigureTaskTable(), groups);
        QCOMPARE(textsOf(rows), texts);
        QCOMPARE(codesOf(rows), codes);
    }

    void restoreRows()
    {
        // The restore list has no headers and a single numbering. The test restore keeps the
        // expected list short.
        const std::vector<KvrTaskRow> rows = RestoreTaskRows(RestoreCase(QStringLiteral("test")).tasks());
        QCOMPARE(textsOf(rows), (QStringList{"Task 1 : Preparing to test Kovarin restore",
                                             "Task 2 : Retrieving Kovarin backup information",
                                             "Task 3 : Verifying and/or dismounting Exchange database stores",
                                             "Task 4 : Completing Kovarin test restore"}));
        QCOMPARE(codesOf(rows), (CodeList{0xC9, 0xCA, 0xCB, 0xD9}));
    }

    // Every new row waits, unmarked: the marker relies on it.
    void rowsStartPending()
    {
        std::vector<std::vector<KvrTaskRow>> lists{BackupTaskRows(kTwoTasks, 2), VerifyTaskRows(kTwoTasks, 2, 2, false),
                                                   RestoreTaskRows(kTwoTasks), ConfigureTaskRows(kTwoTasks, 2)};
        for (const auto& rows : lists) {
            // An empty list would let the inner loop pass without checking a single row.
            QVERIFY(!rows.empty());
            for (const KvrTaskRow& r : rows) {
                // The cast is needed because QCOMPARE takes both sides as one type and the image
                // field is an int.
                QCOMPARE(r.image, int(KVR_IMAGE_PENDING));
                QVERIFY(!r.failed);
                QVERIFY(!r.selected);
                QVERIFY(!r.focused);
            }
        }
    }

    void emptyTableGivesNoRows()
    {
        const KvrTaskTable none;
        // Two sets would normally bring two headers; with no tasks below them the headers must go
        // as well.
        QVERIFY(BackupTaskRows(none, 2).empty());
        QVERIFY(VerifyTaskRows(none, 2, 1, false).empty());
        QVERIFY(RestoreTaskRows(none).empty());
        QVERIFY(ConfigureTaskRows(none, 2).empty());
    }

    // An absurd count must not build an absurd list.
    void hugeCountsStayBounded()
    {
        // At three rows a set an unbounded count would ask for billions of rows. The test fixes an
        // upper limit, not the exact cap, so the cap can change below it.
        QVERIFY(BackupTaskRows(kTwoTasks, std::numeric_limits<int>::max()).size() < 10000);
        QVERIFY(VerifyTaskRows(kTwoTasks, std::numeric_limits<int>::max(), 1e300, false).size() < 10000);
        QVERIFY(ConfigureTaskRows(kTwoTasks, std::numeric_limits<int>::max()).size() < 10000);
    }

    void backupTotal_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("vss");
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("databases");
        QTest::addColumn<int>("sets");
        QTest::addColumn<int>("total");
        // The terms are per group, per database, per set and a fixed 2. Without options that is 10
        // for a group, 3 for a database and 11 for a set, 26 in all.
        QTest::newRow("plain") << "" << false << 1 << 1 << 1 << 10 + 3 + 11 + 2;
        // Under VSS a group counts 6, a database nothing and a set 27.
        QTest::newRow("vss") << "" << true << 1 << 1 << 1 << 6 + 0 + 27 + 2;
        // Verification adds 3 a group and 1 a database.
        QTest::newRow("verify") << "verify" << false << 1 << 1 << 1 << 13 + 4 + 11 + 2;
        // Deleting adds 2 twice: once per group, which makes the 12, and once per set, the
        // separate 2.
        QTest::newRow("delete") << "delete" << false << 1 << 1 << 1 << 12 + 3 + 2 + 11 + 2;
        // Two groups give 2 * (6 + 3 + 2) = 22, three databases 3 * 1 = 3, two sets 2 * 2 = 4 and
        // 2 * 27 = 54. With the fixed 2 that makes 85.
        QTest::newRow("vss verify delete, two sets") << "verify delete" << true << 2 << 3 << 2 << 22 + 3 + 4 + 54 + 2;
        QTest::newRow("three sets") << "" << false << 4 << 6 << 3 << 40 + 18 + 33 + 2;
        QTest::newRow("nothing") << "delete" << false << 0 << 0 << 0 << 2;
        // Negative counts are taken as 0, so the fixed 2 remains and the total cannot drop below
        // it.
        QTest::newRow("negative counts") << "verify" << false << -5 << -5 << -5 << 2;
    }
    void backupTotal()
    {
        QFETCH(QString, flags);
        QFETCH(bool, vss);
        QFETCH(int, groups);
        QFETCH(int, databases);
        QFETCH(int, sets);
        QFETCH(int, total);
        QCOMPARE(BackupProgressTotal(backupRequest(flags), vss, groups, databases, sets), total);
    }

    void verifyTotal_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("databases");
        QTest::addColumn<double>("repeat");
        QTest::addColumn<int>("total");
        // One repetition of 2 groups and 3 databases is worth 15, and 2.9 is cut to 2, so 30. The
        // row header cuts N the same way.
        QTest::newRow("N 2.9 counts twice") << 2 << 3 << 2.9 << 30;
        QTest::newRow("N 0.5 counts once") << 2 << 3 << 0.5 << 15;
        QTest::newRow("N not a number") << 2 << 3 << std::nan("") << 15;
        // The product is 0 here and is raised to 1, so the bar still has a range.
        QTest::newRow("nothing to verify") << 0 << 0 << 3.0 << 1;
    }
    void verifyTotal()
    {
        QFETCH(int, groups);
        QFETCH(int, databases);
        QFETCH(double, repeat);
        QFETCH(int, total);
        QCOMPARE(VerifyProgressTotal(groups, databases, repeat), total);
    }

    void restoreTotal_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("namedDatabases"); // 0: the request names none
        QTest::addColumn<int>("total");
        // The group record holds two databases.
        QTest::newRow("plain") << "" << 0 << 2 + 2 + 3 + 8 + 2 + 1;
        // Log verification raises the first term from 2 to 8.
        QTest::newRow("verify logs") << "verifylogs" << 0 << 8 + 2 + 3 + 8 + 2 + 1;
        // A point in time lowers the second term to 1 and drops the closing 1.
        QTest::newRow("point in time") << "pit" << 0 << 2 + 1 + 3 + 8 + 2;
        // An archive restore loses the 3.
        QTest::newRow("archive") << "archive" << 0 << 2 + 2 + 8 + 2 + 1;
        // Mailbox recovery loses the 3 and takes off 1 more. With the archive flag as well, the
        // extra 1 is not taken off.
        QTest::newRow("mailbox") << "mailbox" << 0 << 2 + 2 - 1 + 8 + 2 + 1;
        QTest::newRow("archive and mailbox") << "archive mailbox" << 0 << 2 + 2 + 8 + 2 + 1;
        // A test restore stops after the first three terms: no 8, no databases and no closing 1.
        QTest::newRow("test") << "test" << 0 << 2 + 2 + 3;
        QTest::newRow("test with live logs") << "test livelogs" << 0 << 2 + 2 + 3 + 1;
        // Names in the request replace the record's count, so the database term is 1 instead of 2.
        QTest::newRow("one named database") << "" << 1 << 2 + 2 + 3 + 8 + 1 + 1;
        // An unverified backup adds 3 and 1 for each database in the record.
        QTest::newRow("not verified") << "notverified" << 0 << 2 + 2 + 3 + 8 + 2 + 1 + 3 + 2;
        // The verification counts the record's databases, not the named ones.
        QTest::newRow("not verified, one named") << "notverified" << 1 << 2 + 2 + 3 + 8 + 1 + 1 + 3 + 2;
        QTest::newRow("overridden") << "notverified override" << 0 << 2 + 2 + 3 + 8 + 2 + 1;
        QTest::newRow("no group record") << "nogroup" << 0 << 2 + 2 + 3 + 8 + 0 + 1;
        QTest::newRow("no group record, not verified") << "nogroup notverified" << 0 << 2 + 2 + 3 + 8 + 0 + 1 + 3;
        // The options that lower the total most still leave 2, so the range stays positive.
        QTest::newRow("smallest") << "test pit mailbox" << 0 << 2 + 1 - 1;
    }
    void restoreTotal()
    {
        QFETCH(QString, flags);
        QFETCH(int, namedDatabases);
        QFETCH(int, total);
        // A named object is needed here, because the request gets its database names after the
        // flags have been read.
        RestoreCase c(flags);
        for (int i = 0; i < namedDatabases; ++i)
            c.request.databaseNames << QStringLiteral("DB%1").arg(i);
        QCOMPARE(RestoreProgressTotal(c.request, c.hasGroup ? &c.group : nullptr), total);
    }

    void configureTotal_data()
    {
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("total");
        // The cases fit 5 a group plus a fixed 2: 3 * 5 + 2 = 17, and a negative count is taken as
        // 0.
        QTest::newRow("none") << 0 << 2;
        QTest::newRow("three") << 3 << 17;
        QTest::newRow("negative") << -4 << 2;
    }
    void configureTotal()
    {
        QFETCH(int, groups);
        QFETCH(int, total);
        QCOMPARE(ConfigureProgressTotal(groups), total);
    }

    // The bar's range is the total times 100, in an int.
    void hugeTotalsKeepTheRangeInAnInt()
    {
        const int big = std::numeric_limits<int>::max();
        // RestoreProgressTotal is left out because it takes no plain count, just the request and
        // the record.
        const int totals[] = {BackupProgressTotal(backupRequest(QStringLiteral("verify delete")), false, big, big, big),
                              VerifyProgressTotal(big, big, 1e300), ConfigureProgressTotal(big)};
        for (int t : totals) {
            // A total of 0 or less would also pass the upper limit below, so the lower end is
            // checked separately.
            QVERIFY(t >= 1);
            // Multiplied as qint64: in an int the product could overflow and hide the very error
            // looked for.
            QVERIFY(qint64(t) * 100 <= std::numeric_limits<int>::max());
        }
    }
};

// Creates a QCoreApplication without any GUI. The moc file is included last because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestTaskTables)
#include "tst_tasktables.moc"
