/*
 * Checks the text and the counts that DescribeBackupJob, DescribeRestoreJob and
 * DescribeConfigureJob derive from a request and an Exchange record, and the yes-or-no answer of
 * ConfigurationMovesFiles. The helpers at the top build a small base record or request, and word
 * lists such as "verify throttle=100" switch single fields on it. The golden tests compare a whole
 * description line by line. The data-driven tests look for a run of consecutive lines and, where a
 * row names one, for a prefix that no line may start with. Each test builds its own record, so the
 * tests share only constants and can run in any order.
 */
#include "ui/jobdescription.h"

#include "support/exchangefixture.h"

#include <QtTest>

#include <cmath>

namespace {

// Where `run` appears in `lines` as consecutive lines; -1 when it does not.
qsizetype indexOfRun(const QStringList& lines, const QStringList& run)
{
    // The bound keeps the slice inside the list: with 5 lines and a run of 2, i goes from 0 to 3.
    // A run longer than the list skips the loop and gives -1, while an empty run matches at 0, so
    // an expected run needs at least one line to prove anything.
    for (qsizetype i = 0; i + run.size() <= lines.size(); ++i) {
        if (lines.mid(i, run.size()) == run)
            return i;
    }
    return -1;
}

// An empty prefix matches the first line of any list, so callers test for an empty prefix before
// they ask.
bool anyStartsWith(const QStringList& lines, const QString& prefix)
{
    for (const QString& l : lines) {
        if (l.startsWith(prefix))
            return true;
    }
    return false;
}

// The bar before each line break marks where one list element ends. Some elements carry a line
// break of their own, and without the bar a failure message could not tell these from two separate
// elements.
QString shown(const QStringList& lines) { return lines.join(QStringLiteral("|\n")); }

// On failure QVERIFY2 returns from the function it stands in, so this belongs directly in a test
// slot; in a helper it would leave only the helper and the test would go on. Both arguments are
// used twice in the expansion. A braced list needs parentheses around it, because the preprocessor
// splits macro arguments at the commas inside braces. The two-argument arg() fills both places in
// one pass, so a percent sign in the shown text is not taken for a place marker.
#define VERIFY_RUN(lines, run)                                                                                          \
    QVERIFY2(indexOfRun(lines, run) >= 0, qPrintable(QStringLiteral("missing:\n%1\nin:\n%2").arg(shown(run), shown(lines))))

// SG1 and SG2 share volume 1; SG3 lies alone.
KVR_EXCHANGE_INFO threeGroups(bool exchange55 = false)
{
    ExchangeBuilder e(QStringLiteral("EXCH01"));
    e.exchange55(exchange55);
    // SG1 names two databases, while SG2 and SG3 name none and get one each from the fixture. The
    // tests count on this: SG1 with SG3 makes 3 databases, and the three groups together make 4.
    e.group(QStringLiteral("SG1")).volumes({1}).databases({QStringLiteral("Mailbox Store"), QStringLiteral("Public Store")});
    e.group(QStringLiteral("SG2")).volumes({1});
    e.group(QStringLiteral("SG3"));
    return e.build();
}

// Sets only what the descriptions print and leaves the other fields at their defaults, which the
// golden tests show as no deletion, no verification and time stamp naming.
KVR_BACKUP_REQUEST baseBackupRequest()
{
    KVR_BACKUP_REQUEST r;
    r.exchangeServer = QStringLiteral("EXCH01");
    r.verificationComputer = QStringLiteral("VERIFY01");
    r.mountPointDir = QStringLiteral("C:\\Mnt");
    // The fraction is there to show truncation: verifyGolden expects "The most 2 recent
    // snapshots", where rounding would give 3. The value alone deletes nothing; backupGolden still
    // expects that no older backups go, because deleteOlderBackups is not set.
    r.retentionValue = 2.9f;
    return r;
}

// Words: key=value settings of the backup request.
void applyBackupOptions(KVR_BACKUP_REQUEST& r, const QString& options)
{
    // Empty parts are skipped, so an empty option string leaves the request as it was. Words apply
    // from left to right, and a later count or age replaces an earlier one.
    for (const QString& word : options.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // For a word without an equals sign the key is the whole word and the value is empty.
        // "verify" therefore works as a plain switch, and a number left out reads as 0.
        const QString key = word.section(QLatin1Char('='), 0, 0);
        const QString value = word.section(QLatin1Char('='), 1);
        if (key == QLatin1String("mgmt"))
            r.managementGroup = value.toUInt();
        else if (key == QLatin1String("naming"))
            r.naming = value.toUInt();
        else if (key == QLatin1String("skiplogs"))
            r.skipTruncatedLogs = 1;
        else if (key == QLatin1String("farlink"))
            r.updateFarlink = 1;
        else if (key == QLatin1String("nomount"))
            r.mountPointDir = QString();
        else if (key == QLatin1String("emptymount"))
            r.mountPointDir = QStringLiteral("");
        else if (key == QLatin1String("verify"))
            r.verifyAfterBackup = 1;
        else if (key == QLatin1String("throttle"))
            r.throttleIoCount = value.toUInt();
        else if (key == QLatin1String("verifylogs"))
            r.verifyBackedUpLogs = 1;
        else if (key == QLatin1String("count")) {
            // Retention needs three fields together: the switch, the rule and the value. The value
            // stays a float even for a count, so that "count=3.7" can reach the description with
            // its fraction.
            r.deleteOlderBackups = 1;
            r.retentionRule = KVR_RETAIN_BY_COUNT;
            r.retentionValue = value.toFloat();
        } else if (key == QLatin1String("age")) {
            // The value is in days and may be a fraction, for example 1.5 for one day and twelve
            // hours.
            r.deleteOlderBackups = 1;
            r.retentionRule = KVR_RETAIN_BY_AGE;
            r.retentionValue = value.toFloat();
        } else if (key == QLatin1String("noretain"))
            r.noRetainUpToMinute = 1;
        else
            qFatal("unknown option %s", qPrintable(word));
    }
}

// One flag for each storage group, matched by position with the groups of threeGroups; nonzero
// selects the group. SG2 is left out, so the selected groups are not neighbours and share no
// volume.
const std::vector<DWORD> kSg1AndSg3{1, 0, 1};

// Builds the record by hand instead of through ExchangeBuilder, as a restore is described from a
// single group. The clustered flag keeps its default, which restoreGolden expects to read as a non
// MSCS system.
KVR_STORAGE_GROUP restoreGroup()
{
    KVR_STORAGE_GROUP g;
    g.name = QStringLiteral("SG1");
    for (const char* name : {"Mailbox Store", "Public Store"}) {
        KVR_DATABASE db;
        db.name = QString::fromLatin1(name);
        g.databases.push_back(db);
    }
    return g;
}

// The verification computer is set here although restoreGolden does not print it. It shows up only
// once a test asks for verification before the restore.
KVR_RESTORE_REQUEST baseRestoreRequest()
{
    KVR_RESTORE_REQUEST r;
    r.exchangeServer = QStringLiteral("EXCH01");
    r.verificationComputer = QStringLiteral("VERIFY01");
    return r;
}

// The snapshot name ends in the same time stamp that kReport holds. The two go to
// DescribeRestoreJob as separate arguments and are printed in separate places, so a test can tell
// which one a line used.
const QString kSnapshot = QStringLiteral("exchsnap__EXCH01_01-02-2026_10.00.00");
const QString kReport = QStringLiteral("01-02-2026_10.00.00");

// One storage group with one database on M:, as the fixture lays it out.
KVR_EXCHANGE_INFO oneGroup(bool exchange55 = false)
{
    ExchangeBuilder e(QStringLiteral("EXCH01"));
    // The flag only shapes the record. DescribeConfigureJob takes its own exchange55 argument, and
    // a test has to give both the same value.
    e.exchange55(exchange55);
    e.group(QStringLiteral("SG1")).databases({QStringLiteral("Mailbox Store")});
    return e.build();
}

// Writes new paths on drive N: beside the current ones the fixture put on M:, so old and new can
// be told apart in the expected text. The changes go straight into the record that is passed in.
void applyConfigureOptions(KVR_EXCHANGE_INFO& info, const QString& options)
{
    // Needs a record with at least one group, and that group with at least one database, as
    // oneGroup gives. Both references stay valid through the loop because no word adds or removes
    // groups or databases.
    KVR_STORAGE_GROUP& g = info.storageGroups.front();
    KVR_DATABASE& db = g.databases.front();
    for (const QString& word : options.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("drevlin"))
            g.newDrevlinDir = QStringLiteral("N:\\Drevlin\\SG1");
        else if (word == QLatin1String("system"))
            g.newSystemPath = QStringLiteral("N:\\SG1\\System");
        else if (word == QLatin1String("log"))
            g.newLogPath = QStringLiteral("N:\\SG1\\Logs");
        else if (word == QLatin1String("edb"))
            db.newEdbPath = QStringLiteral("N:\\SG1\\Mailbox Store.edb");
        else if (word == QLatin1String("stm"))
            db.newStmPath = QStringLiteral("N:\\SG1\\Mailbox Store.stm");
        else if (word == QLatin1String("unnamed"))
            g.name = QString();
        else if (word == QLatin1String("global"))
            info.drevlinDir = QStringLiteral("P:\\Drevlin");
        else if (word == QLatin1String("smtp") || word == QLatin1String("smtpmove")) {
            // The instance is 2 while this is the first server in the list, so the expected header
            // "SMTP Virtual Server #1 - [vsi2]" shows that the first number is the position and
            // the second the instance. Only the queue and badmail directories get a current path,
            // so the pickup and drop directories have none to print.
            KVR_SMTP_VSERVER s;
            s.instance = 2;
            s.queueDir = QStringLiteral("C:\\Mailroot\\Queue");
            s.badmailDir = QStringLiteral("C:\\Mailroot\\Badmail");
            if (word == QLatin1String("smtpmove"))
                s.newDiskRoot = QStringLiteral("N:\\");
            info.smtpServers.push_back(s);
        } else if (word == QLatin1String("mta")) {
            // Only the database gets a new path. The run directory keeps just its current one, so
            // a single row covers both a moved and an unmoved MTA path.
            info.mtaDatabasePath = QStringLiteral("C:\\exchsrvr\\mtadata");
            info.mtaRunDir = QStringLiteral("C:\\exchsrvr\\mtarun");
            info.newMtaDatabasePath = QStringLiteral("N:\\mtadata");
        } else if (word == QLatin1String("iscsiadd")) {
            // The three iscsi words cover the cases that matter: installed with the dependency
            // wanted adds it, installed without it removes it, and not installed gives no line
            // even though the dependency is wanted.
            info.iscsiInstalled = 1;
            info.iscsiDependency = 1;
        } else if (word == QLatin1String("iscsiremove")) {
            info.iscsiInstalled = 1;
            info.iscsiDependency = 0;
        } else if (word == QLatin1String("iscsiabsent")) {
            info.iscsiInstalled = 0;
            info.iscsiDependency = 1;
        } else
            qFatal("unknown option %s", qPrintable(word));
    }
}

} // namespace

// Qt Test calls the private slots one after another. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot of the same name without the ending, which then runs
// once for each row and reads the columns with QFETCH. Column names and types must therefore agree
// between the two.
class TestJobDescription : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupGolden()
    {
        // SG1 and SG3 are selected out of three groups. The expected text numbers them 1 and 2, so
        // the number counts selected groups and is not the position in the record.
        const KVR_EXCHANGE_INFO info = threeGroups();
        const KvrBackupJob job = DescribeBackupJob(&info, kSg1AndSg3, baseBackupRequest(), false, QString(), QString(),
                                                   QString(), false, false);
        // The whole list is compared, so an added, missing or moved line fails here even if the
        // option tests still pass. Some elements end in a line break of their own, which is part
        // of the expected text.
        const QStringList expected{
            "",
            "******BACKUP OVERALL JOB DESCRIPTION*******\n",
            "Backup Server: EXCH01",
            "Backup Storage Group 1: SG1",
            "There are 2 Database(s)",
            "Backup Storage Group 2: SG3",
            "There are 1 Database(s)",
            "",
            "Backup Management Group: Standard",
            "Backup will use the time stamp naming convention.\n",
            "Backup transaction logs which will be truncated by Exchange: Yes",
            "Verification mount point directory C:\\Mnt.",
            "No Farlink update after operation.",
            "Run Command After Operation: No",
            "",
            "Backup List #1: ",
            "    SG1",
            "",
            "Backup List #2: ",
            "    SG3",
            "",
            "The snapshot will not be verified after backup",
            "The backed up transaction logs will not be verified.",
            "No older backups will be deleted after backup is complete.",
        };
        QCOMPARE(job.lines, expected);
        // Two groups with 2 + 1 = 3 databases. SG1 and SG3 share no volume, so each forms a backup
        // set of its own, which agrees with the two backup lists above.
        QCOMPARE(job.groups, 2);
        QCOMPARE(job.databases, 3);
        QCOMPARE(job.sets, 2);
        // The job must carry the same task table that BackupTaskTable builds for the same request,
        // so the steps shown and the described job cannot drift apart.
        QCOMPARE(job.tasks, BackupTaskTable(baseBackupRequest(), false, false));
    }

    void verifyGolden()
    {
        const KVR_EXCHANGE_INFO info = threeGroups();
        // A host and a command path are passed on purpose. The expected text has no run command
        // lines, because a job that only verifies leaves that part out, along with the backup
        // lists and the retention lines.
        const KvrBackupJob job = DescribeBackupJob(&info, kSg1AndSg3, baseBackupRequest(), true, QStringLiteral("HOST"),
                                                   QStringLiteral("C:\\run.cmd"), QString(), false, false);
        // The snapshot count comes from the retention value of 2.9, cut down to 2. The
        // verification computer is printed here without the verify option, since verification is
        // the job itself.
        const QStringList expected{
            "",
            "******VERIFICATION OVERALL JOB DESCRIPTION*******\n",
            "Server: EXCH01",
            "Verify Storage Group 1: SG1",
            "There are 2 Database(s)",
            "Verify Storage Group 2: SG3",
            "There are 1 Database(s)",
            "",
            "Backup Management Group: Standard",
            "This is an operation which will only run database physical integrity verification.",
            "The most 2 recent snapshots will be verified",
            "The verification will be run on computer VERIFY01.",
            "ESEUTIL throttling is not enabled or supported.",
        };
        QCOMPARE(job.lines, expected);
        QCOMPARE(job.groups, 2);
        QCOMPARE(job.databases, 3);
        // Without a backup the job gets the fixed verification table, which does not depend on the
        // request.
        QCOMPARE(job.tasks, VerifyTaskTable());
    }

    void backupOptions_data()
    {
        // The options column holds words for applyBackupOptions. It is a string and not a finished
        // request, so each row shows just what differs from the base request.
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("verifyOnly");
        QTest::addColumn<bool>("exchange55");
        QTest::addColumn<QStringList>("run");     // consecutive lines expected
        QTest::addColumn<QString>("absent");      // no line starts with this

        // The naming line follows the management group line in a backup. Ending the run with it
        // proves that the group line sits in its place and that nothing slipped in between.
        const QString naming = QStringLiteral("Backup will use the time stamp naming convention.\n");
        // The numbers 0, 1, 2 and 4 have a printed name. The weekly row uses a verification job,
        // where the line after the group is a different one.
        QTest::newRow("mgmt standard") << "mgmt=0" << false << false
                                       << QStringList{"", "Backup Management Group: Standard", naming} << "";
        QTest::newRow("mgmt daily") << "mgmt=1" << false << false << QStringList{"", "Backup Management Group: Daily", naming}
                                    << "";
        QTest::newRow("mgmt weekly") << "mgmt=2" << true << false
                                     << QStringList{"", "Backup Management Group: Weekly",
                                                    "This is an operation which will only run database physical integrity "
                                                    "verification."}
                                     << "";
        // Group 3 prints no line at all. The run shows the naming line right after the blank line,
        // and the absent prefix makes sure the group line does not turn up elsewhere.
        QTest::newRow("mgmt monthly: no line") << "mgmt=3" << false << false
                                               << QStringList{"There are 1 Database(s)", "", naming}
                                               << "Backup Management Group";
        QTest::newRow("mgmt all") << "mgmt=4" << false << false << QStringList{"", "Backup Management Group: All", naming}
                                  << "";
        // A number outside the known range behaves like 3: the line is dropped, with no error text
        // in its place.
        QTest::newRow("mgmt unknown: no line") << "mgmt=9" << true << false << QStringList{"There are 1 Database(s)", ""}
                                               << "Backup Management Group";

        QTest::newRow("non unique naming")
            << "naming=1" << false << false << QStringList{"Backup will use the non unique naming convention.\n"} << "";
        QTest::newRow("skip truncated logs")
            << "skiplogs" << false << false
            << QStringList{"Backup transaction logs which will be truncated by Exchange: No"} << "";
        QTest::newRow("farlink") << "farlink" << false << false << QStringList{"Update Farlink after operation."} << "";
        // A null string and an empty string are different values in Qt. This row and the next make
        // sure both read as "(none)".
        QTest::newRow("null mount dir") << "nomount" << false << false
                                        << QStringList{"Verification mount point directory (none)."} << "";
        QTest::newRow("empty mount dir") << "emptymount" << false << false
                                         << QStringList{"Verification mount point directory (none)."} << "";

        // The 100 from the option is the I/O count in the text, while the pause of 1000 ms is not
        // set by the request. The run also fixes the order: verification first, then throttling,
        // then the log line.
        QTest::newRow("verify after backup, throttled")
            << "verify throttle=100" << false << false
            << QStringList{"The snapshot will be verified after backup.",
                           "The verification will be run on computer VERIFY01.", "ESEUTIL throttling is enabled.",
                           "Pause/throttle: 1000 ms per 100 I/O's.",
                           "The backed up transaction logs will not be verified."}
            << "";
        // With a throttle count of 0 the pause line must be gone as well, not printed with a zero.
        QTest::newRow("verify after backup, not throttled")
            << "verify" << false << false
            << QStringList{"The verification will be run on computer VERIFY01.",
                           "ESEUTIL throttling is not enabled or supported.",
                           "The backed up transaction logs will not be verified."}
            << "Pause/throttle";
        QTest::newRow("verification throttled")
            << "throttle=100" << true << false
            << QStringList{"The verification will be run on computer VERIFY01.", "ESEUTIL throttling is enabled.",
                           "Pause/throttle: 1000 ms per 100 I/O's."}
            << "";
        // A throttle count by itself prints nothing in a backup job. The throttling lines depend
        // on verification being on, either through the verify option or through a job that only
        // verifies.
        QTest::newRow("throttle is not a backup option without verification")
            << "throttle=100" << false << false
            << QStringList{"The snapshot will not be verified after backup"} << "ESEUTIL";
        QTest::newRow("logs verified") << "verifylogs" << false << false
                                       << QStringList{"The backed up transaction logs will be verified."} << "";

        // For Exchange 5.5 the header says Database where later versions say Storage Group, but
        // the name and the count below it come from the same group record.
        QTest::newRow("5.5 backup")
            << "" << false << true
            << QStringList{"Backup Database 1: SG1", "There are 2 Database(s)", "Backup Database 2: SG3"} << "";
        // The log verification line is left out for 5.5 even when the request asks for it, so the
        // retention line follows directly on the snapshot line.
        QTest::newRow("5.5 has no log verification line")
            << "verifylogs" << false << true
            << QStringList{"The snapshot will not be verified after backup",
                           "No older backups will be deleted after backup is complete."}
            << "The backed up transaction logs";
        QTest::newRow("5.5 verification") << "" << true << true
                                          << QStringList{"Verify Database 1: SG1", "There are 2 Database(s)"} << "";

        // This text is the default answer: noRetainUpToMinute is 0 unless a row says noretain, and
        // 0 means the ability is kept.
        const QString retainYes = QStringLiteral(
            "Retain up-to-minute restore ability for older backup in other backup management groups: Yes.");
        // A count is cut, not rounded: 3.7 keeps 3 snapshots.
        QTest::newRow("by count") << "count=3.7" << false << false
                                  << QStringList{"The oldest snapshot in excess of 3 will be deleted.", retainYes} << "";
        // Half a day is 12 hours, with no minutes and no seconds left. When both are zero the text
        // stops after the hours.
        QTest::newRow("by age 1.5")
            << "age=1.5" << false << false
            << QStringList{"The oldest snapshot older than 1 days 12 hours will be deleted.", retainYes} << "";
        QTest::newRow("by age 1.25")
            << "age=1.25" << false << false
            << QStringList{"The oldest snapshot older than 1 days 6 hours will be deleted.", retainYes} << "";
        // The fraction of 0.1 day is 8640 seconds, which is 2 hours and 24 minutes. Seconds are
        // printed too, even as 0, as soon as there are minutes.
        QTest::newRow("by age with minutes")
            << "age=1.1" << false << false
            << QStringList{"The oldest snapshot older than 1 days 2 hours 24 minutes 0 seconds will be deleted."} << "";
        // The request carries a float: 1.3 arrives as 1.29999995..., 8.64
        // seconds is nearer 9, and a hair under a day is a day.
        QTest::newRow("by age 1.3, to the nearest second")
            << "age=1.3" << false << false
            << QStringList{"The oldest snapshot older than 1 days 7 hours 12 minutes 0 seconds will be deleted."} << "";
        // 0.0001 days is 8.64 seconds, rounded to 9. The zero minutes are printed because the
        // seconds are not zero, so minutes and seconds appear together or not at all.
        QTest::newRow("by age with seconds only")
            << "age=0.0001" << false << false
            << QStringList{"The oldest snapshot older than 0 days 0 hours 0 minutes 9 seconds will be deleted."} << "";
        // 0.99998843 days is about 86399.0 seconds, one below the 86400 of a full day, so the text
        // must stay at 23 hours 59 minutes 59 seconds.
        QTest::newRow("by age, a second short of a day")
            << "age=0.99998843" << false << false
            << QStringList{"The oldest snapshot older than 0 days 23 hours 59 minutes 59 seconds will be deleted."}
            << "";
        // 0.999999 days is about 86399.91 seconds, which rounds to 86400. Rounding has to come
        // before the split into days and hours; the other way round, the text would show 0 days
        // and an overflowing second.
        QTest::newRow("by age, rounds up to a whole day")
            << "age=0.999999" << false << false
            << QStringList{"The oldest snapshot older than 1 days 0 hours will be deleted.", retainYes} << "";
        // 0.0005 days is 43.2 seconds, rounded down to 43. Together with the 8.64 that becomes 9,
        // this shows rounding to the nearest second and not always up.
        QTest::newRow("by age, most of a minute")
            << "age=0.0005" << false << false
            << QStringList{"The oldest snapshot older than 0 days 0 hours 0 minutes 43 seconds will be deleted."} << "";
        // The noretain option changes only the answer in the second line; the age line reads the
        // same as without it.
        QTest::newRow("no up-to-minute retention")
            << "age=2 noretain" << false << false
            << QStringList{"The oldest snapshot older than 2 days 0 hours will be deleted.",
                           "Retain up-to-minute restore ability for older backup in other backup management groups: No."}
            << "";
    }
    void backupOptions()
    {
        QFETCH(QString, options);
        QFETCH(bool, verifyOnly);
        QFETCH(bool, exchange55);
        QFETCH(QStringList, run);
        QFETCH(QString, absent);
        // The version flag goes both into the record and into DescribeBackupJob below, so the two
        // agree as they would for one real server.
        const KVR_EXCHANGE_INFO info = threeGroups(exchange55);
        KVR_BACKUP_REQUEST request = baseBackupRequest();
        applyBackupOptions(request, options);
        const KvrBackupJob job =
            DescribeBackupJob(&info, kSg1AndSg3, request, verifyOnly, QString(), QString(), QString(), exchange55, false);
        // The run is checked first, and a miss ends the row there. The absent check guards against
        // an empty prefix, since an empty prefix would match any line and fail the row.
        VERIFY_RUN(job.lines, run);
        if (!absent.isEmpty())
            QVERIFY2(!anyStartsWith(job.lines, absent), qPrintable(shown(job.lines)));
    }

    void runCommand_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("run");
        // Each run starts with the Farlink line and ends with the blank line after the block, so
        // it also shows that nothing else is printed inside. Every label has its value on the next
        // line.
        QTest::newRow("host and path")
            << "HOST1" << "C:\\run.cmd"
            << QStringList{"No Farlink update after operation.", "Run Command After Operation: Yes", "Run Command Host Name:",
                           "HOST1", "Command Path:", "C:\\run.cmd", "Command Arguments:", "-x 1", ""};
        // Host and path are both needed. With either one missing the answer is No, and the half
        // that was given is not printed.
        QTest::newRow("no path") << "HOST1" << ""
                                 << QStringList{"No Farlink update after operation.", "Run Command After Operation: No", ""};
        QTest::newRow("no host") << "" << "C:\\run.cmd"
                                 << QStringList{"No Farlink update after operation.", "Run Command After Operation: No", ""};
    }
    void runCommand()
    {
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QStringList, run);
        const KVR_EXCHANGE_INFO info = threeGroups();
        // The arguments are passed in every row, so the two No rows also show that arguments alone
        // do not bring the block back.
        const KvrBackupJob job = DescribeBackupJob(&info, kSg1AndSg3, baseBackupRequest(), false, host, path,
                                                   QStringLiteral("-x 1"), false, false);
        VERIFY_RUN(job.lines, run);
    }

    // The list follows the worker's grouping: sets joined through a group
    // in between stay one set, even when that group is not selected.
    void backupSetListFollowsTheWorkersSets()
    {
        // A lies on volume 1, C on volume 2, and B on both. A and C have no volume in common, yet
        // B ties them together. D names no volume and stands alone.
        ExchangeBuilder e(QStringLiteral("EXCH01"));
        e.group(QStringLiteral("A")).volumes({1});
        e.group(QStringLiteral("B")).volumes({1, 2});
        e.group(QStringLiteral("C")).volumes({2});
        e.group(QStringLiteral("D"));
        const KVR_EXCHANGE_INFO info = e.build();
        // B is not selected but still joins A and C. Grouping only the selected groups would give
        // three lists instead of the two expected here.
        const KvrBackupJob job = DescribeBackupJob(&info, {1, 0, 1, 1}, baseBackupRequest(), false, QString(), QString(),
                                                   QString(), false, false);
        // The outer parentheses keep the commas of the list from splitting the macro argument. B
        // must not appear in list 1, although it is the reason for that list.
        VERIFY_RUN(job.lines, (QStringList{"", "Backup List #1: ", "    A", "    C", "", "Backup List #2: ", "    D", "",
                                           "The snapshot will not be verified after backup"}));
        // Three groups are selected, with one database each from the fixture. B counts neither as
        // a group nor as a database.
        QCOMPARE(job.groups, 3);
        QCOMPARE(job.databases, 3);
        QCOMPARE(job.sets, 2);
    }

    // The counts the description yields make the progress total the server
    // counts with: per set its share, and 2.
    void countsGiveTheBackupTotal()
    {
        const KVR_EXCHANGE_INFO info = threeGroups();
        KVR_BACKUP_REQUEST request = baseBackupRequest();
        // Verification and deletion are both switched on so that their steps take part in the
        // total.
        applyBackupOptions(request, QStringLiteral("verify count=3"));
        const KvrBackupJob job =
            DescribeBackupJob(&info, {1, 1, 1}, request, false, QString(), QString(), QString(), false, false);
        // SG1 and SG2 share volume 1 and form one set; SG3 is the other.
        QCOMPARE(job.sets, 2);
        // Set {SG1, SG2}: 15 x 2 + 4 x 3 + 2 + 11; set {SG3}: 15 + 4 + 2 + 11.
        QCOMPARE(BackupProgressTotal(request, false, job.groups, job.databases, job.sets), 55 + 32 + 2);
        // The first row shown is the heading of the first set, so the rows are built for each set
        // and not once for the job.
        QCOMPARE(BackupTaskRows(job.tasks, job.sets).front().text, QStringLiteral("Backup set #1"));
    }

    void badSelections_data()
    {
        // The selection column holds flags by group position, as in kSg1AndSg3, here with lists
        // that do not fit the three groups.
        QTest::addColumn<bool>("withInfo");
        QTest::addColumn<QList<uint>>("selection");
        QTest::addColumn<int>("groups");
        QTest::addColumn<int>("sets");
        QTest::newRow("no record") << false << QList<uint>{1, 1, 1} << 0 << 0;
        QTest::newRow("nothing selected") << true << QList<uint>{0, 0, 0} << 0 << 0;
        QTest::newRow("no flags") << true << QList<uint>{} << 0 << 0;
        // Only SG2 is flagged and SG3 has no flag at all. A group beyond the end of the selection
        // counts as not selected.
        QTest::newRow("short selection") << true << QList<uint>{0, 1} << 1 << 1;
        // The third flag selects SG3. The two flags after it belong to no group and must be
        // ignored, not counted or looked up.
        QTest::newRow("long selection") << true << QList<uint>{0, 0, 1, 1, 1} << 1 << 1;
    }
    void badSelections()
    {
        QFETCH(bool, withInfo);
        QFETCH(QList<uint>, selection);
        QFETCH(int, groups);
        QFETCH(int, sets);
        const KVR_EXCHANGE_INFO info = threeGroups();
        // The table keeps the flags as a QList of uint, and the call takes a vector of DWORD, so
        // they are copied over one by one.
        const std::vector<DWORD> flags(selection.begin(), selection.end());
        const KvrBackupJob job = DescribeBackupJob(withInfo ? &info : nullptr, flags, baseBackupRequest(), false,
                                                   QString(), QString(), QString(), false, false);
        QCOMPARE(job.groups, groups);
        QCOMPARE(job.sets, sets);
        // The server name is printed even without a record, since the request carries it too. The
        // header therefore does not depend on a usable selection.
        QCOMPARE(job.lines.at(2), QStringLiteral("Backup Server: EXCH01"));
        // The task table is filled in even when no group is selected, so a caller can show it
        // without checking the group count first.
        QVERIFY(!job.tasks.empty());
    }

    void restoreGolden()
    {
        const KVR_STORAGE_GROUP group = restoreGroup();
        // The group is passed by address because it is optional; restoreWithoutGroupRecord covers
        // the call without one.
        const QStringList lines = DescribeRestoreJob(baseRestoreRequest(), &group, kSnapshot, kReport, false);
        // The request names no databases, so both databases of the group are listed and counted.
        // Several elements start with a line break, which gives a blank line in the output without
        // an element of its own, and the comparison depends on that split.
        const QStringList expected{
            "\n**** RESTORE JOB DESCRIPTION*****\n",
            "Restore Server: EXCH01",
            "Restore Storage Group: SG1",
            "Restore snapshot name: exchsnap__EXCH01_01-02-2026_10.00.00",
            "Restore total 2 databases",
            "Restore in an Non MSCS system.",
            "",
            "Restore Time Stamp: ",
            "01-02-2026_10.00.00",
            "",
            "Restore Database - 1: Mailbox Store",
            "Restore Database - 2: Public Store",
            "\nThis is not a Point-in-Time restore.",
            "\nThis is not a test restore.",
            "\nTransaction log sequences and database metadata will not be verified before restore.",
            "Exhaustive verification will run before restore.",
            "The snapshot has been verified.",
        };
        QCOMPARE(lines, expected);
    }

    void restoreOptions_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("exchange55");
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QString>("absent");

        // These two lines enclose the place where the live log text may appear. Rows that use both
        // show exactly what stands between them.
        const QString testLine = QStringLiteral("\nThis is a test logs only restore, not data will be restored!");
        const QString logSequences =
            QStringLiteral("\nTransaction log sequences and database metadata will not be verified before restore.");
        QTest::newRow("test without live logs")
            << "test" << false
            << QStringList{"\n****TEST RESTORE JOB DESCRIPTION*****\n", "Restore Server: EXCH01"} << "";
        // Without the livelogs word, the log sequence line follows directly on the test line.
        QTest::newRow("test line without live logs")
            << "test" << false << QStringList{"\nThis is not a Point-in-Time restore.", testLine, logSequences} << "";
        QTest::newRow("test with live logs")
            << "test livelogs" << false
            << QStringList{testLine,
                           "\nCurrent live log will be checked.\nAll stores in this storage group will be dismounted "
                           "temporarily.",
                           logSequences}
            << "";
        // The 5.5 text speaks of databases in a database group instead of stores in a storage
        // group. The warning itself is the same.
        QTest::newRow("test with live logs 5.5")
            << "test livelogs" << true
            << QStringList{testLine,
                           "\nCurrent live log will be checked.\nAll databases in this database group will be dismounted "
                           "temporarily.",
                           logSequences}
            << "";
        // Checking the live logs belongs to a test restore. Without the test word the option
        // prints nothing, so the user is not told that stores will be dismounted.
        QTest::newRow("live logs without test")
            << "livelogs" << false << QStringList{"\nThis is not a test restore.", logSequences} << "\nCurrent live log";
        QTest::newRow("5.5 group line") << "" << true << QStringList{"Restore Server: EXCH01", "Restore SG1"} << "";
        // One of the two databases is named, so the total is 1. Public Store is second in the
        // group but gets number 1, as the numbering follows the names in the request.
        QTest::newRow("named databases")
            << "names" << false
            << QStringList{"Restore total 1 databases", "Restore in an Non MSCS system.", "", "Restore Time Stamp: ",
                           "01-02-2026_10.00.00", "", "Restore Database - 1: Public Store",
                           "\nThis is not a Point-in-Time restore."}
            << "";
        QTest::newRow("MSCS") << "clustered" << false << QStringList{"Restore in an MSCS system."} << "";
        // The point in time text follows the last database line and takes the place of the "not a
        // Point-in-Time" line; it is one element with two line breaks inside.
        QTest::newRow("point in time")
            << "pit" << false
            << QStringList{"Restore Database - 2: Public Store",
                           "\nThis is a Point-in-Time restore!\nAll data after that time will be lost!"}
            << "";
        // The two notes stand between the title and the server line, archive first, whichever way
        // the options are combined.
        QTest::newRow("archive and mailbox")
            << "archive mailbox" << false
            << QStringList{"\n**** RESTORE JOB DESCRIPTION*****\n", "**RESTORE FROM ARCHIVE**\n",
                           "**RESTORE FOR MAILBOX RECOVERY**\n", "Restore Server: EXCH01"}
            << "";
        QTest::newRow("log sequences, no exhaustive")
            << "verifylogs skipexhaustive" << false
            << QStringList{"\nTransaction log sequences and database metadata will be verified before restore.",
                           "Exhaustive verification will not run before restore."}
            << "";
        const QString notVerified =
            QStringLiteral("\nThe physical integrity of the databases stored on LUN in snapshot have not been verified.");
        // The word notverified sets verifyBeforeRestore. The closing line that the snapshot has
        // been verified must then disappear, or the text would contradict itself.
        QTest::newRow("verified before restore")
            << "notverified" << false
            << QStringList{"Exhaustive verification will run before restore.", notVerified,
                           "The snapshot will be verified before restore.",
                           "The verification will be run on computer VERIFY01."}
            << "The snapshot has been verified.";
        // The override counts only together with notverified. The warning replaces both the line
        // announcing the verification and the one naming its computer.
        QTest::newRow("verification overridden")
            << "notverified override" << false
            << QStringList{notVerified, "WARNING: Database verification before restore was overridden."}
            << "The snapshot will be verified";
    }
    void restoreOptions()
    {
        QFETCH(QString, options);
        QFETCH(bool, exchange55);
        QFETCH(QStringList, run);
        QFETCH(QString, absent);
        // The words are compared as a whole, so notverified does not also count as verifylogs or
        // the other way round. Their order within the string makes no difference.
        const QStringList f = options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        KVR_RESTORE_REQUEST r = baseRestoreRequest();
        r.testRestore = f.contains(QStringLiteral("test"));
        r.checkCurrentLogs = f.contains(QStringLiteral("livelogs"));
        r.pointInTime = f.contains(QStringLiteral("pit"));
        r.restoreFromArchive = f.contains(QStringLiteral("archive"));
        r.mailboxRecovery = f.contains(QStringLiteral("mailbox"));
        r.verifyLogSequence = f.contains(QStringLiteral("verifylogs"));
        r.skipExhaustiveVerify = f.contains(QStringLiteral("skipexhaustive"));
        r.verifyBeforeRestore = f.contains(QStringLiteral("notverified"));
        r.verifyOverride = f.contains(QStringLiteral("override"));
        // The names stay empty unless a row asks for them, and an empty list means the whole
        // group.
        if (f.contains(QStringLiteral("names")))
            r.databaseNames = QStringList{QStringLiteral("Public Store")};
        KVR_STORAGE_GROUP group = restoreGroup();
        group.clustered = f.contains(QStringLiteral("clustered"));
        const QStringList lines = DescribeRestoreJob(r, &group, kSnapshot, kReport, exchange55);
        VERIFY_RUN(lines, run);
        if (!absent.isEmpty())
            QVERIFY2(!anyStartsWith(lines, absent), qPrintable(shown(lines)));
    }

    // Without the group record the request's names stand in; what only the
    // record knows reads "unknown".
    void restoreWithoutGroupRecord_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("run");
        // The count and the list of databases come from the request here. The group name and the
        // MSCS state are known only to the record and read "unknown".
        QTest::newRow("names given")
            << QStringList{"Mailbox Store"}
            << QStringList{"Restore Server: EXCH01", "Restore Storage Group: unknown",
                           "Restore snapshot name: exchsnap__EXCH01_01-02-2026_10.00.00", "Restore total 1 databases",
                           "Restore in an unknown system.", "", "Restore Time Stamp: ", "01-02-2026_10.00.00", "",
                           "Restore Database - 1: Mailbox Store", "\nThis is not a Point-in-Time restore."};
        // The whole group is restored, but only its record knows how many.
        QTest::newRow("no names")
            << QStringList{}
            << QStringList{"Restore total unknown databases", "Restore in an unknown system.", "",
                           "Restore Time Stamp: ", "01-02-2026_10.00.00", "", "\nThis is not a Point-in-Time restore."};
        // A null name still counts and keeps its number, with nothing after the colon. Dropping it
        // would make the total disagree with what the request holds.
        QTest::newRow("two names, one null")
            << QStringList{"Public Store", QString()}
            << QStringList{"Restore total 2 databases", "Restore in an unknown system.", "", "Restore Time Stamp: ",
                           "01-02-2026_10.00.00", "", "Restore Database - 1: Public Store", "Restore Database - 2: ",
                           "\nThis is not a Point-in-Time restore."};
    }
    void restoreWithoutGroupRecord()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, run);
        KVR_RESTORE_REQUEST r = baseRestoreRequest();
        r.databaseNames = names;
        // Verification is switched on so that the description ends with the computer name, which
        // comes from the request and must be there without a record too.
        r.verifyBeforeRestore = 1;
        const QStringList lines = DescribeRestoreJob(r, nullptr, kSnapshot, kReport, false);
        VERIFY_RUN(lines, run);
        QCOMPARE(lines.last(), QStringLiteral("The verification will be run on computer VERIFY01."));
    }

    void configureGolden()
    {
        KVR_EXCHANGE_INFO info = oneGroup();
        // Mixes changed and unchanged items in one description: log and edb get new paths, while
        // the Drevlin, system and stm paths stay.
        applyConfigureOptions(info, QStringLiteral("log edb smtp iscsiadd"));
        // A changed path gives the current line and a new line; an unchanged one gives the current
        // line and a "no change" line. The pickup, drop and MTA entries have no current path and
        // print only the second. The exact wording differs between entries, for example in the
        // colon after "Drevlin Directory Path", so the text has to be matched as it stands.
        const QStringList expected{
            "",
            "******CONFIGURATION WIZARD JOB DESCRIPTION*******\n",
            "Exchange Server: EXCH01",
            "",
            "",
            "[Storage Group - 1]",
            "",
            "Name: SG1",
            "",
            "Current Drevlin Directory Path: M:\\Drevlin\\SG1",
            "Drevlin Directory Path: no change",
            "",
            "Current System Path: M:\\SG1\\Logs",
            "System Path no change",
            "",
            "Log Path: M:\\SG1\\Logs",
            "New Log Path: N:\\SG1\\Logs",
            "",
            "Database - 1: Mailbox Store",
            "",
            "EDB File Path: M:\\SG1\\Mailbox Store.edb",
            "New EDB File Path: N:\\SG1\\Mailbox Store.edb",
            "",
            "STM File Path: M:\\SG1\\Mailbox Store.stm",
            "STM file path no change",
            "",
            "",
            "\nSMTP Virtual Server #1 - [vsi2]",
            "SMTP Queue Directory Path: C:\\Mailroot\\Queue",
            "SMTP queue directory path no change",
            "SMTP Badmail Directory Path: C:\\Mailroot\\Badmail",
            "SMTP badmail directory path no change",
            "SMTP pickup directory path no change",
            "SMTP drop directory path no change",
            "MTA database path no change",
            "MTA run directory path no change",
            "",
            "Microsoft iSCSI initiator will be added as a dependency of Exchange System Attendant.",
        };
        QCOMPARE(DescribeConfigureJob(&info, false), expected);
    }

    void configureOptions_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("exchange55");
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QString>("absent");

        // For a changed path the absent column names its "no change" line, so a row fails if both
        // are printed.
        QTest::newRow("new drevlin dir")
            << "drevlin" << false
            << QStringList{"Current Drevlin Directory Path: M:\\Drevlin\\SG1", "New Drevlin Directory Path: N:\\Drevlin\\SG1", ""}
            << "Drevlin Directory Path: no change";
        QTest::newRow("new system path")
            << "system" << false
            << QStringList{"Current System Path: M:\\SG1\\Logs", "New System Path: N:\\SG1\\System", ""}
            << "System Path no change";
        // An empty options string tests the base record, where no new path is set.
        QTest::newRow("log no change") << "" << false << QStringList{"Log Path: M:\\SG1\\Logs", "Log Path no change", ""}
                                       << "New Log Path";
        QTest::newRow("edb no change")
            << "" << false << QStringList{"EDB File Path: M:\\SG1\\Mailbox Store.edb", "EDB file path no change", ""} << "";
        QTest::newRow("new stm path")
            << "stm" << false
            << QStringList{"STM File Path: M:\\SG1\\Mailbox Store.stm", "New STM File Path: N:\\SG1\\Mailbox Store.stm", "", ""}
            << "STM file path no change";
        // The prefix STM covers the current path line and the "no change" line, neither of which
        // is printed for 5.5.
        QTest::newRow("5.5 has no stm lines")
            << "" << true << QStringList{"EDB file path no change", "", ""} << "STM";
        // A new stm path is printed for 5.5 all the same, without the current path above it. Only
        // the lines that would say nothing new are left out.
        QTest::newRow("5.5 new stm path still shown")
            << "stm" << true << QStringList{"EDB file path no change", "", "New STM File Path: N:\\SG1\\Mailbox Store.stm", ""}
            << "";
        QTest::newRow("5.5 header") << "" << true << QStringList{"[Database - 1]", "", "Name: SG1", ""} << "";
        // Without a name both the bracketed header and the name line go, but the paths of the
        // group are still listed.
        QTest::newRow("unnamed group: no header")
            << "unnamed" << false << QStringList{"", "", "Current Drevlin Directory Path: M:\\Drevlin\\SG1"} << "[Storage";
        // The global directory stands before the first group, between the two blank lines that are
        // seen next to each other when it is not set.
        QTest::newRow("global drevlin dir")
            << "global" << false
            << QStringList{"Exchange Server: EXCH01", "", "Current Global Drevlin Directory:", "P:\\Drevlin", "",
                           "[Storage Group - 1]"}
            << "";
        // One disk root moves the four SMTP directories together, so it gives four new lines, also
        // for pickup and drop, which have no current path here.
        QTest::newRow("smtp moved")
            << "smtpmove" << false
            << QStringList{"\nSMTP Virtual Server #1 - [vsi2]", "SMTP Queue Directory Path: C:\\Mailroot\\Queue",
                           "New SMTP Queue Directory Path Disk: N:\\", "SMTP Badmail Directory Path: C:\\Mailroot\\Badmail",
                           "New SMTP Badmail Directory Path Disk: N:\\", "New SMTP Pickup Directory Path Disk: N:\\",
                           "New SMTP Drop Directory Path Disk: N:\\"}
            << "SMTP queue directory path no change";
        // On 5.5 the queue and badmail lines follow each other directly, as the "no change" lines
        // between them are left out.
        QTest::newRow("smtp on 5.5: no no-change lines")
            << "smtp" << true
            << QStringList{"\nSMTP Virtual Server #1 - [vsi2]", "SMTP Queue Directory Path: C:\\Mailroot\\Queue",
                           "SMTP Badmail Directory Path: C:\\Mailroot\\Badmail"}
            << "SMTP pickup";
        QTest::newRow("mta")
            << "mta" << false
            << QStringList{"", "MTA Database Path: C:\\exchsrvr\\mtadata", "New MTA Database Path: N:\\mtadata",
                           "MTA Run Directory Path: C:\\exchsrvr\\mtarun", "MTA run directory path no change", ""}
            << "MTA database path no change";
        // The wording says "if exists" because the record tells only that the dependency is not
        // wanted, not whether it is there now.
        QTest::newRow("iscsi removed")
            << "iscsiremove" << false
            << QStringList{"MTA run directory path no change", "",
                           "Microsoft iSCSI initiator will be removed from the dependency list of Exchange System "
                           "Attendant, if exists."}
            << "";
        QTest::newRow("iscsi not installed") << "iscsiabsent" << false << QStringList{"MTA run directory path no change", ""}
                                             << "Microsoft iSCSI";
    }
    void configureOptions()
    {
        QFETCH(QString, options);
        QFETCH(bool, exchange55);
        QFETCH(QStringList, run);
        QFETCH(QString, absent);
        KVR_EXCHANGE_INFO info = oneGroup(exchange55);
        // Both paths are cleared before the options are applied, so that the rows do not depend on
        // what the fixture puts there. The order matters: cleared afterwards, the paths set by the
        // mta word would be lost.
        info.mtaDatabasePath.clear();
        info.mtaRunDir.clear();
        applyConfigureOptions(info, options);
        const QStringList lines = DescribeConfigureJob(&info, exchange55);
        VERIFY_RUN(lines, run);
        if (!absent.isEmpty())
            QVERIFY2(!anyStartsWith(lines, absent), qPrintable(shown(lines)));
        // The run of the iscsi row ends in a blank line but cannot show that this is the end of
        // the list. The absent text serves as the mark of that row, so changing it in the table
        // switches this check off.
        if (absent == QLatin1String("Microsoft iSCSI"))
            QCOMPARE(lines.last(), QString());
    }

    // With no record there is nothing to describe, so not even the title is printed. This differs
    // from backup and restore, which fall back on the request.
    void configureWithoutRecord() { QVERIFY(DescribeConfigureJob(nullptr, false).isEmpty()); }

    void movesFiles_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("moves");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("edb") << "edb" << true;
        // Windows paths do not depend on case, so a new path that differs only in case is the same
        // file and moves nothing.
        QTest::newRow("edb case only") << "edbcase" << false;
        // A new path with no current one moves nothing, because there is no file to move from.
        QTest::newRow("edb new path without old") << "edbnoold" << false;
        QTest::newRow("stm") << "stm" << true;
        QTest::newRow("log") << "log" << true;
        QTest::newRow("log case only") << "logcase" << false;
        QTest::newRow("system") << "system" << true;
        QTest::newRow("mta database") << "mtadb" << true;
        QTest::newRow("mta run dir") << "mtarun" << true;
        QTest::newRow("mta case only") << "mtacase" << false;
        QTest::newRow("smtp") << "smtp" << true;
        // New Drevlin directories, global or for the group, do not count as moving files.
        QTest::newRow("drevlin only") << "drevlin" << false;
        // A record without groups answers no, even with a new MTA or SMTP place that would count
        // as a move on its own.
        QTest::newRow("no groups, mta") << "nogroups mtadb" << false;
        QTest::newRow("no groups, smtp") << "nogroups smtp" << false;
    }
    void movesFiles()
    {
        QFETCH(QString, change);
        QFETCH(bool, moves);
        KVR_EXCHANGE_INFO info = oneGroup();
        info.mtaDatabasePath = QStringLiteral("C:\\exchsrvr\\mtadata");
        info.mtaRunDir = QStringLiteral("C:\\exchsrvr\\mtarun");
        // Both references point into the group list. The word nogroups empties that list, so only
        // words that write through info may follow it in a row, as mtadb and smtp do.
        KVR_STORAGE_GROUP& g = info.storageGroups.front();
        KVR_DATABASE& db = g.databases.front();
        // Unchanged paths are often filled in with the current ones.
        db.newEdbPath = db.edbPath;
        // The edb and log paths stand for "filled in but equal", while the stm, system and MTA
        // paths are left without a new value. The row "nothing" thus covers both ways of saying
        // that a path stays.
        g.newLogPath = g.logPath;
        // For logcase the current M:\SG1\Logs is first raised to M:\SG1\LOGS and then ends as
        // M:\SG1\logs, so it differs from the old path only in case. Words apply from left to
        // right on the same record.
        for (const QString& word : change.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (word == QLatin1String("edb"))
                db.newEdbPath = QStringLiteral("N:\\SG1\\Mailbox Store.edb");
            else if (word == QLatin1String("edbcase"))
                db.newEdbPath = db.edbPath.toLower();
            else if (word == QLatin1String("edbnoold")) {
                // The current path is removed and a new one on N: set, so the answer hangs on the
                // missing old path and not on two equal ones.
                db.edbPath = QString();
                db.newEdbPath = QStringLiteral("N:\\SG1\\Mailbox Store.edb");
            } else if (word == QLatin1String("stm"))
                db.newStmPath = QStringLiteral("N:\\SG1\\Mailbox Store.stm");
            else if (word == QLatin1String("log"))
                g.newLogPath = QStringLiteral("N:\\SG1\\Logs");
            else if (word == QLatin1String("logcase"))
                g.newLogPath = g.logPath.toUpper().replace(QLatin1String("LOGS"), QLatin1String("logs"));
            else if (word == QLatin1String("system"))
                g.newSystemPath = QStringLiteral("N:\\SG1\\System");
            else if (word == QLatin1String("mtadb"))
                info.newMtaDatabasePath = QStringLiteral("N:\\mtadata");
            else if (word == QLatin1String("mtarun"))
                info.newMtaRunDir = QStringLiteral("N:\\mtarun");
            else if (word == QLatin1String("mtacase"))
                info.newMtaDatabasePath = QStringLiteral("c:\\EXCHSRVR\\MtaData");
            else if (word == QLatin1String("smtp")) {
                // Only the new disk is set, with no current directories. The new disk alone is
                // enough for the answer to be yes.
                KVR_SMTP_VSERVER s;
                s.newDiskRoot = QStringLiteral("N:\\");
                info.smtpServers.push_back(s);
            } else if (word == QLatin1String("drevlin")) {
                // Both Drevlin directories are set in one go, so a single row shows that neither
                // of them counts.
                g.newDrevlinDir = QStringLiteral("N:\\Drevlin\\SG1");
                info.drevlinDir = QStringLiteral("P:\\Drevlin");
            } else if (word == QLatin1String("nogroups"))
                info.storageGroups.clear();
            else
                qFatal("unknown change %s", qPrintable(word));
        }
        QCOMPARE(ConfigurationMovesFiles(info), moves);
    }
};

// Makes a main function with a core application and no GUI, so the tests run without a display.
// The moc file is included after the class because a Q_OBJECT class defined in a source file needs
// its generated code in the same unit.
QTEST_GUILESS_MAIN(TestJobDescription)
#include "tst_jobdescription.moc"
