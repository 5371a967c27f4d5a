// The texts of a backup run's summary: the pane's lines and the report,
// character for character, with its details and hints.

#include "engine/resultsummary.h"
#include "interfaces/kvrcodes.h"

#include <QtTest>

#include <memory>

namespace {

// Builds one entry with just the four fields that the rows vary; texts left out stay null, which
// is how a row says that a group has no error or detail to print.
KVR_SG_BACKUP_RESULT Entry(const QString& group, HRESULT status, const QString& error = QString(),
                           const QString& detail = QString())
{
    KVR_SG_BACKUP_RESULT e;
    e.groupName = group;
    e.status = status;
    e.errorText = error;
    e.errorDetail = detail;
    return e;
}

using Results = std::vector<std::shared_ptr<KVR_BACKUP_RESULT>>;

// Wraps a set's entries in a shared pointer so that a Results list can also hold a null element
// for a set that did not run. That differs from Result({}), which names no group and still gets
// its heading.
std::shared_ptr<KVR_BACKUP_RESULT> Result(std::vector<KVR_SG_BACKUP_RESULT> entries)
{
    auto r = std::make_shared<KVR_BACKUP_RESULT>();
    r->entries = std::move(entries);
    return r;
}

} // namespace

// QVariant carries the column values from the data function to the test, so the type is declared
// as a metatype, outside the unnamed namespace because the macro specializes a template at global
// scope.
Q_DECLARE_METATYPE(Results)

class TestResultSummary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupTexts_data();
    void backupTexts();
};

void TestResultSummary::backupTexts_data()
{
    QTest::addColumn<Results>("results");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("finalText");

    const QString header = QStringLiteral("*****BACKUP RESULT SUMMARY*****\n");
    const QString detailHeader = QStringLiteral("*****BACKUP DETAIL SUMMARY*****\n");
    // Rows whose error detail contains this text expect the detail unchanged and the notMounted
    // line after it.
    const QString ese = QStringLiteral("Error returned from an ESE function call (317) while mounting");
    const QString notMounted = QStringLiteral("The database is not mounted or does not exist.");
    const QString failedText =
        QStringLiteral("Failed to backup the storage group, please check the backup report for more information.");

    // The report is not the lines joined together: it lacks the leading empty line and puts \r\n
    // before each set of the first section. The headings in the details have a space after the
    // colon, those in the summary have none. One failed entry decides the final text, although set
    // #2 confirms nothing.
    QTest::newRow("two sets, details, an empty result")
        << Results{Result({Entry("SG1", S_OK), Entry("SG2", E_FAIL, "Disk full", ese)}), Result({})}
        << QStringList{"", header, "Backup group set #1:\n", "Backup SG [SG1]: OK\n", "Backup SG [SG2]: Failed\n", "",
                       "Backup group set #2:\n", "", detailHeader, "Backup group set #1: \n",
                       "Backup SG [SG1] OK\n", "Backup SG [SG2] Error: Disk full\n",
                       "Backup SG [SG2] Error Detail: " + ese + "\n", notMounted, "", "Backup group set #2: \n",
                       "No detail.", ""}
        << header + "\r\nBackup group set #1:\nBackup SG [SG1]: OK\nBackup SG [SG2]: Failed\n\r\n" +
               "\r\nBackup group set #2:\n\r\n" + detailHeader + "Backup group set #1: \nBackup SG [SG1] OK\n" +
               "Backup SG [SG2] Error: Disk full\nBackup SG [SG2] Error Detail: " + ese + "\n\r\n" + notMounted +
               "\r\nBackup group set #2: \n\r\nNo detail.\r\n"
        << failedText;

    // A set that did not run keeps its number for the sets after it; an
    // entry without a group is named in the details only, and its failure
    // still fails the run.
    QTest::newRow("set not run, entry without a group")
        << Results{nullptr, Result({Entry(QString(), E_FAIL, "Snapshot failed"), Entry("SG3", S_OK)})}
        << QStringList{"", header, "Backup group set #2:\n", "Backup SG [SG3]: OK\n", "", detailHeader,
                       "Backup group set #2: \n", "Backup Unknown SG Error: Snapshot failed\n", "Backup SG [SG3] OK\n",
                       ""}
        << header + "\r\nBackup group set #2:\nBackup SG [SG3]: OK\n\r\n" + detailHeader +
               "Backup group set #2: \nBackup Unknown SG Error: Snapshot failed\nBackup SG [SG3] OK\n\r\n"
        << failedText;

    // Neither status is worded as Failed and neither entry has an error text, so the whole detail
    // section is left out and the final text is the not-confirmed one instead of failedText.
    QTest::newRow("no detail anywhere")
        << Results{Result({Entry("SG1", KVR_E_BACKUP_STATUS_UNKNOWN), Entry("SG2", KVR_E_BACKUP_OK_VERIFY_FAILED)})}
        << QStringList{"", header, "Backup group set #1:\n", "Backup SG [SG1]: Unknown\n",
                       "Backup SG [SG2]: Backup OK, verification failed\n", ""}
        << header + "\r\nBackup group set #1:\nBackup SG [SG1]: Unknown\nBackup SG [SG2]: Backup OK, verification "
                    "failed\n\r\n"
        << QString::fromLatin1(kBackupNotAllConfirmedText);

    // A set whose result names nothing, or no result at all, confirms nothing.
    QTest::newRow("a result without entries")
        << Results{Result({})} << QStringList{"", header, "Backup group set #1:\n", ""}
        << header + "\r\nBackup group set #1:\n\r\n" << QString::fromLatin1(kBackupNotAllConfirmedText);
    QTest::newRow("no result at all") << Results{nullptr} << QStringList{"", header} << header
                                      << QString::fromLatin1(kBackupNotAllConfirmedText);

    // Nothing may be cut: the detail is 100000 + 61 = 100061 characters long, and the known text
    // stands at its very end, so the hint appears only if the search reaches that far.
    const QString longText(100000, QLatin1Char('x'));
    QTest::newRow("very long error text and detail")
        << Results{Result({Entry("SG1", E_FAIL, longText, longText + ese)})}
        << QStringList{"", header, "Backup group set #1:\n", "Backup SG [SG1]: Failed\n", "", detailHeader,
                       "Backup group set #1: \n", "Backup SG [SG1] Error: " + longText + "\n",
                       "Backup SG [SG1] Error Detail: " + longText + ese + "\n", notMounted, ""}
        << header + "\r\nBackup group set #1:\nBackup SG [SG1]: Failed\n\r\n" + detailHeader +
               "Backup group set #1: \nBackup SG [SG1] Error: " + longText + "\nBackup SG [SG1] Error Detail: " +
               longText + ese + "\n\r\n" + notMounted + "\r\n"
        << failedText;
}

void TestResultSummary::backupTexts()
{
    QFETCH(Results, results);
    QFETCH(QStringList, lines);
    QFETCH(QString, report);
    QFETCH(QString, finalText);

    // BuildBackupSummary takes raw pointers, which stay valid because results owns the objects
    // until the function ends. A null element keeps its place, since the set numbers come from the
    // positions.
    std::vector<const KVR_BACKUP_RESULT*> view;
    for (const auto& r : results)
        view.push_back(r.get());
    const RunSummary summary = BuildBackupSummary(view, RunCallState{});
    QCOMPARE(summary.lines, lines);
    QCOMPARE(summary.report, report);
    QCOMPARE(summary.finalText, finalText);
    // Holds for each row above, as none has all its groups confirmed. The status is 0 even where
    // entries failed, so a group's failure shows in the texts and in fullSuccess, not in the
    // status.
    QVERIFY(!summary.fullSuccess);
    QCOMPARE(summary.status, 0);
}

QTEST_MAIN(TestResultSummary)
#include "tst_resultsummary.moc"
