/*
 * Table-driven Qt tests for text that holds the variables $ExchSnapshot, $InfoSnapshot,
 * $DrevlinName and $DrevlinPath: its blanks are repaired, then its variables are replaced by
 * quoted values from backup or verification results. The _data functions describe those results
 * with small local structs, where a flag marks a result that is absent. The backup and verify
 * runners turn each row into real result records, pass pointers to them, null for an absent one,
 * to the expander, and compare the whole output or the whole error text. Records are rebuilt for
 * each row, so no state passes between rows.
 */
#include "engine/commandargs.h"

#include <QtTest>

namespace {

// Compared in full, so a change of wording in the expander needs the same change here. It is
// expected both when the text has no variable and when no variable finds a value.
const QString kNoMatch = QStringLiteral(
    "Unable to find the matched Kovarin arguments for the command, the command did not run after operation.");
// Expected from the repair itself and, with the same wording, from the backup expansion, which
// passes the repair's refusal on.
const QString kTooManyBlanks = QStringLiteral("Invalid command arguments. You cannot have more than one space "
                                              "between the arguments. The command did not run after operation.");

// One run set's result; ran = false stands for a set a cancel left out.
struct SetResult {
    // backup() turns false into a null pointer in the list given to the expander, so the set keeps
    // its position but has no record.
    bool ran = true;
    QString exch;
    QString info;
    QList<QStringList> entries; // {Drevlin name, Drevlin path}; short lists leave the rest null
};
using SetResults = QList<SetResult>;

// Leaving out entries gives a set with no Drevlin entry at all. That differs from {{}}, which
// gives one entry whose name and path are both null.
SetResult set(const QString& exch, const QString& info, const QList<QStringList>& entries = {})
{
    return SetResult{true, exch, info, entries};
}
SetResult cancelled() { return SetResult{false, {}, {}, {}}; }

// One storage group of a verification; hasResult = false for an unselected
// group. A backup is {snapshot, Drevlin file, Drevlin name, info snapshot}.
struct GroupResult {
    // Independent of hasResult: a failed group has verified = false but still passes a record with
    // its backups, so the expander must look at the flag and not just at the pointer.
    bool verified = true;
    bool hasResult = true;
    QList<QStringList> backups;
};
using GroupResults = QList<GroupResult>;

GroupResult verified(const QList<QStringList>& backups) { return GroupResult{true, true, backups}; }
GroupResult failed(const QList<QStringList>& backups) { return GroupResult{false, true, backups}; }
GroupResult unselected() { return GroupResult{false, false, {}}; }

// Lets a row list just the leading fields it cares about: an index past the end gives a null
// string, which the expander sees as a missing value. The index must not be negative.
QString at(const QStringList& list, int i) { return i < list.size() ? list.at(i) : QString(); }

QString repeated(QChar c, int n) { return QString(n, c); }

// Builds the expected refusal text. The shown argument is the value as the message prints it, not
// as the record holds it: snapshot names are already in lower case, and control characters and
// separators are written as a backslash, x and hex digits.
QString Refused(const QString& variable, const QString& shown)
{
    return QStringLiteral("The value of ") + variable + QStringLiteral(" from the server, [") + shown +
           QStringLiteral("], contains a double quote, a percent sign, an exclamation mark, a line separator or a "
                          "control character. The command did not run after operation.");
}

} // namespace

// QTest::addColumn and QFETCH carry these lists through QVariant, which needs the types declared
// as metatypes. The macro must stand at global scope and before the first use in a _data function.
Q_DECLARE_METATYPE(SetResults)
Q_DECLARE_METATYPE(GroupResults)

class TestCommandArgs : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: repair_data() runs first and fills the table, then repair()
    // runs once per row. Renaming one of a pair without the other leaves the test without its
    // rows.
    void repair_data();
    void repair();
    void backup_data();
    void backup();
    void verify_data();
    void verify();
};

void TestCommandArgs::repair_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("repaired");

    // The rows up to the long runs fix one rule: line feeds, carriage returns, tabs and U+2028
    // count as blanks, and a mixed run of them comes out as one blank. So "a \r\nb" gives "a b",
    // not two or three blanks.
    QTest::newRow("one blank kept") << QStringLiteral("a b") << true << QStringLiteral("a b");
    QTest::newRow("line break joined") << QStringLiteral("a\r\nb") << true << QStringLiteral("a b");
    QTest::newRow("blank before a line break") << QStringLiteral("a \r\nb") << true << QStringLiteral("a b");
    QTest::newRow("lone line feed") << QStringLiteral("a\nb") << true << QStringLiteral("a b");
    QTest::newRow("lone carriage return") << QStringLiteral("a\rb") << true << QStringLiteral("a b");
    QTest::newRow("tab") << QStringLiteral("a\tb") << true << QStringLiteral("a b");
    QTest::newRow("line separator") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") << true
                                    << QStringLiteral("a b");
    QTest::newRow("empty line between words") << QStringLiteral("a\n\nb") << true << QStringLiteral("a b");
    QTest::newRow("blanks around a line feed") << QStringLiteral("a \n b") << true << QStringLiteral("a b");
    QTest::newRow("two blanks") << QStringLiteral("a  b") << true << QStringLiteral("a b");
    QTest::newRow("three blanks") << QStringLiteral("a   b") << true << QStringLiteral("a b");
    QTest::newRow("four blanks") << QStringLiteral("a    b") << true << QStringLiteral("a b");
    QTest::newRow("several runs") << QStringLiteral("a  b     c") << true << QStringLiteral("a b c");
    QTest::newRow("ten blanks") << QStringLiteral("a") + repeated(u' ', 10) + QStringLiteral("b") << true
                                << QStringLiteral("a b");
    // The outcome does not follow a simple length limit: runs of 10 and 12 blanks shrink to one,
    // while a run of 11 is refused. Keep all three rows when changing the repair, since a rule
    // such as "more than ten fails" would break the next one.
    QTest::newRow("eleven blanks survive") << QStringLiteral("a") + repeated(u' ', 11) + QStringLiteral("b")
                                           << false << QString();
    QTest::newRow("twelve blanks") << QStringLiteral("a") + repeated(u' ', 12) + QStringLiteral("b") << true
                                   << QStringLiteral("a b");
}

void TestCommandArgs::repair()
{
    QFETCH(QString, raw);
    QFETCH(bool, ok);
    QFETCH(QString, repaired);

    // Filled beforehand so that a repair which returns true without writing its output fails the
    // comparison below instead of passing by chance.
    QString got = QStringLiteral("untouched");
    QString error;
    QCOMPARE(RepairCommandArguments(raw, &got, &error), ok);
    if (ok) {
        QCOMPARE(got, repaired);
        QVERIFY(error.isEmpty());
    } else {
        // The output string is not checked on refusal, so these rows promise nothing about its
        // content; the null repaired column is just a filler.
        QCOMPARE(error, kTooManyBlanks);
    }
}

void TestCommandArgs::backup_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<SetResults>("results");
    QTest::addColumn<bool>("ok");
    // One column serves both outcomes, and backup() picks the field to compare by the ok column.
    QTest::addColumn<QString>("expected"); // the arguments, or the error

    // Mixed case is deliberate test input: snapshot names are expected in lower case (Snap_A gives
    // snap_a), while Drevlin names and paths keep their case.
    const SetResults one{set(QStringLiteral("Snap_A"), QStringLiteral("Info_A"),
                             {{QStringLiteral("Name1"), QStringLiteral("E:\\Drevlin\\SG1")}})};
    const SetResults two{set(QStringLiteral("A"), QStringLiteral("IA")), set(QStringLiteral("B"), QStringLiteral("IB"))};

    // Words that are not variables are dropped from the output, and each value is followed by one
    // blank, the last one too. That is why the expected texts end in a blank.
    QTest::newRow("snapshot and another word") << QStringLiteral("$ExchSnapshot other") << one << true
                                               << QStringLiteral("\"snap_a\" ");
    // Quotes already around a variable are not added to the expander's own, so the value still
    // comes out in a single pair.
    QTest::newRow("quoted Drevlin path") << QStringLiteral("\"$DrevlinPath\"") << one << true
                                         << QStringLiteral("\"E:\\Drevlin\\SG1\" ");
    QTest::newRow("quoted snapshot") << QStringLiteral("\"$InfoSnapshot\"") << one << true
                                     << QStringLiteral("\"info_a\" ");
    // Without any variable the other words are not passed through; the expansion fails instead.
    QTest::newRow("only other words") << QStringLiteral("run it now") << one << false << kNoMatch;
    QTest::newRow("variables in any case")
        << QStringLiteral("$exchsnapshot $INFOSNAPSHOT $drevlinNAME") << one << true
        << QStringLiteral("\"snap_a\" \"info_a\" \"Name1\" ");
    QTest::newRow("line break between variables") << QStringLiteral("$ExchSnapshot\r\n$InfoSnapshot") << one << true
                                                  << QStringLiteral("\"snap_a\" \"info_a\" ");
    QTest::newRow("line feed and tab between variables")
        << QStringLiteral("$ExchSnapshot\n$InfoSnapshot\t$DrevlinName\r$DrevlinName") << one << true
        << QStringLiteral("\"snap_a\" \"info_a\" \"Name1\" \"Name1\" ");
    QTest::newRow("trailing blank") << QStringLiteral("$ExchSnapshot ") << one << true
                                    << QStringLiteral("\"snap_a\" ");
    QTest::newRow("leading blank") << QStringLiteral(" $ExchSnapshot $InfoSnapshot") << one << true
                                   << QStringLiteral("\"snap_a\" \"info_a\" ");
    // Shows that the expansion repairs the text first and stops there on a refusal, although both
    // variables have values. Eleven is the length the repair refuses.
    QTest::newRow("blanks that survive the repair")
        << QStringLiteral("$ExchSnapshot") + repeated(u' ', 11) + QStringLiteral("$InfoSnapshot") << one << false
        << kTooManyBlanks;

    // Each use takes the next set and starts again after the last one: with two sets, three uses
    // give a, b, a.
    QTest::newRow("snapshot cursor wraps over the sets")
        << QStringLiteral("$ExchSnapshot $ExchSnapshot $ExchSnapshot") << two << true
        << QStringLiteral("\"a\" \"b\" \"a\" ");
    // Uses of $InfoSnapshot do not move the position of $ExchSnapshot. The second $ExchSnapshot
    // therefore gives b, although two $InfoSnapshot uses stand between them.
    QTest::newRow("each snapshot has its own cursor")
        << QStringLiteral("$ExchSnapshot $InfoSnapshot $InfoSnapshot $ExchSnapshot") << two << true
        << QStringLiteral("\"a\" \"ia\" \"ib\" \"b\" ");

    // The entries of all sets form one list: N1/P1, N2/P2, N3/P3. A name or a path moves the same
    // position, so name, path, name, name gives N1, P2, N3 and then N1 again. The path is P2, not
    // P1, because the name before it already used the first entry.
    const SetResults entries{
        set(QStringLiteral("A"), QStringLiteral("IA"),
            {{QStringLiteral("N1"), QStringLiteral("P1")}, {QStringLiteral("N2"), QStringLiteral("P2")}}),
        set(QStringLiteral("B"), QStringLiteral("IB"), {{QStringLiteral("N3"), QStringLiteral("P3")}})};
    QTest::newRow("Drevlin variables share one cursor over all entries")
        << QStringLiteral("$DrevlinName $DrevlinPath $DrevlinName $DrevlinName") << entries << true
        << QStringLiteral("\"N1\" \"P2\" \"N3\" \"N1\" ");

    const SetResults withCancel{cancelled(),
                                set(QStringLiteral("B"), QStringLiteral("IB"), {{QStringLiteral("N"), QStringLiteral("P")}}),
                                cancelled()};
    QTest::newRow("sets without a result skipped")
        << QStringLiteral("$ExchSnapshot $ExchSnapshot $InfoSnapshot $DrevlinName $DrevlinPath") << withCancel << true
        << QStringLiteral("\"b\" \"b\" \"ib\" \"N\" \"P\" ");
    QTest::newRow("set without a snapshot name skipped")
        << QStringLiteral("$ExchSnapshot $ExchSnapshot")
        << SetResults{set(QString(), QStringLiteral("IA")), set(QStringLiteral("B"), QString())} << true
        << QStringLiteral("\"b\" \"b\" ");
    // A use moves on until it finds an entry with the value it needs. The first name passes the
    // empty entry and the one with just a path and takes N3; the second wraps and finds N3 again;
    // the path then wraps, passes the empty entry and takes P2.
    QTest::newRow("entries without Drevlin values skipped")
        << QStringLiteral("$DrevlinName $DrevlinName $DrevlinPath")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"),
                          {{}, {QString(), QStringLiteral("P2")}, {QStringLiteral("N3")}})}
        << true << QStringLiteral("\"N3\" \"N3\" \"P2\" ");
    // Success needs just one variable with a value. $DrevlinName finds none and leaves no empty
    // pair of quotes behind, while $ExchSnapshot still gives "a".
    QTest::newRow("a variable without any value adds nothing")
        << QStringLiteral("$DrevlinName $ExchSnapshot")
        << SetResults{set(QStringLiteral("A"), QString(), {{}}), set(QString(), QString())} << true
        << QStringLiteral("\"a\" ");
    QTest::newRow("no set ran") << QStringLiteral("$ExchSnapshot $DrevlinPath") << SetResults{cancelled(), cancelled()}
                                << false << kNoMatch;
    QTest::newRow("no results") << QStringLiteral("$ExchSnapshot") << SetResults{} << false << kNoMatch;

    QTest::newRow("value with a blank quoted")
        << QStringLiteral("$DrevlinPath")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"),
                          {{QStringLiteral("N"), QStringLiteral("E:\\Drevlin Files\\SG 1")}})}
        << true << QStringLiteral("\"E:\\Drevlin Files\\SG 1\" ");
    // One bad value refuses the whole expansion, even though $ExchSnapshot before it was fine. The
    // message names the variable and shows its value.
    QTest::newRow("value with a quote refused")
        << QStringLiteral("$ExchSnapshot $DrevlinName")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"), {{QStringLiteral("N\" & del")}})} << false
        << Refused(QStringLiteral("$DrevlinName"), QStringLiteral("N\" & del"));
    // The message shows the name after lower-casing, with the line feed written as \x0A, so the
    // error itself stays on one line.
    QTest::newRow("value with a line break refused")
        << QStringLiteral("$ExchSnapshot") << SetResults{set(QStringLiteral("Snap\nrm"), QStringLiteral("IA"))}
        << false
        << Refused(QStringLiteral("$ExchSnapshot"), QStringLiteral("snap\\x0Arm"));
    // U+202E is a Unicode format character, not an ASCII control code, so a check for codes below
    // 32 alone would let this row through. It is shown with four hex digits.
    QTest::newRow("value with a direction override refused")
        << QStringLiteral("$DrevlinPath")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"),
                          {{QStringLiteral("N"), QStringLiteral("E:\\x") + QChar(0x202E) + QStringLiteral("y")}})}
        << false
        << Refused(QStringLiteral("$DrevlinPath"), QStringLiteral("E:\\x\\x202Ey"));
    // The host's shell expands these even inside quotes.
    QTest::newRow("value with a percent sign refused")
        << QStringLiteral("$DrevlinName")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"), {{QStringLiteral("N%PATH%")}})} << false
        << Refused(QStringLiteral("$DrevlinName"), QStringLiteral("N%PATH%"));
    QTest::newRow("value with an exclamation mark refused")
        << QStringLiteral("$InfoSnapshot") << SetResults{set(QStringLiteral("A"), QStringLiteral("I!x!"))} << false
        << Refused(QStringLiteral("$InfoSnapshot"), QStringLiteral("i!x!"));
    QTest::newRow("value with a line separator refused")
        << QStringLiteral("$DrevlinPath")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"),
                          {{QStringLiteral("N"), QStringLiteral("E:\\a") + QChar(0x2028) + QStringLiteral("b")}})}
        << false << Refused(QStringLiteral("$DrevlinPath"), QStringLiteral("E:\\a\\x2028b"));
    QTest::newRow("value with a paragraph separator refused")
        << QStringLiteral("$DrevlinName")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"), {{QStringLiteral("a") + QChar(0x2029)}})}
        << false << Refused(QStringLiteral("$DrevlinName"), QStringLiteral("a\\x2029"));
    // In contrast to the percent and exclamation mark rows: these characters are accepted
    // unchanged because the quotes around the value keep them literal.
    QTest::newRow("shell operators stay inside the quotes")
        << QStringLiteral("$DrevlinName")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"), {{QStringLiteral("a&b|c<d>e^f")}})} << true
        << QStringLiteral("\"a&b|c<d>e^f\" ");
    // A backslash before the closing quote would escape it on the host.
    QTest::newRow("drive root in quotes")
        << QStringLiteral("\"$DrevlinPath\"")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"), {{QStringLiteral("N"), QStringLiteral("E:\\")}})}
        << true << QStringLiteral("\"E:\\\\\" ");
    // Just the run that touches the closing quote is doubled: the two at the end become four,
    // while the two before host and the one before share stay as they are.
    QTest::newRow("trailing backslashes doubled, inner ones kept")
        << QStringLiteral("$DrevlinPath")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"),
                          {{QStringLiteral("N"), QStringLiteral("\\\\host\\share\\\\")}})}
        << true << QStringLiteral("\"\\\\host\\share\\\\\\\\\" ");
    // Values are checked when a use takes them, not in advance. The single use takes the first
    // set, so the quote in the second set's name is never reached.
    QTest::newRow("refused value in a set not used")
        << QStringLiteral("$ExchSnapshot") << SetResults{set(QStringLiteral("A"), {}), set(QStringLiteral("B\""), {})}
        << true << QStringLiteral("\"a\" ");

    // Lower-case letters, so the lower-casing of snapshot names leaves the expected text equal to
    // the input.
    const QString longestSnapshot = repeated(u's', kMaxSnapshotNameLength);
    QTest::newRow("snapshot name at its limit")
        << QStringLiteral("$InfoSnapshot") << SetResults{set(QStringLiteral("A"), longestSnapshot)} << true
        << QLatin1Char('"') + longestSnapshot + QStringLiteral("\" ");
    // One character over the limit. The message holds the number as literal text, so it must agree
    // with kMaxSnapshotNameLength.
    QTest::newRow("snapshot name over its limit refused")
        << QStringLiteral("$InfoSnapshot") << SetResults{set(QStringLiteral("A"), longestSnapshot + u's')} << false
        << QStringLiteral("The value of $InfoSnapshot from the server is longer than 259 characters. The command did "
                          "not run after operation.");
    const QString longestDrevlin = QStringLiteral("E:\\") + repeated(u'd', kMaxDrevlinValueLength - 3);
    QTest::newRow("Drevlin path at its limit")
        << QStringLiteral("$DrevlinPath")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"), {{QStringLiteral("N"), longestDrevlin}})} << true
        << QLatin1Char('"') + longestDrevlin + QStringLiteral("\" ");
    QTest::newRow("Drevlin name over its limit refused")
        << QStringLiteral("$DrevlinName")
        << SetResults{set(QStringLiteral("A"), QStringLiteral("IA"), {{longestDrevlin + u'd'}})} << false
        << QStringLiteral("The value of $DrevlinName from the server is longer than 359 characters. The command did "
                          "not run after operation.");
}

void TestCommandArgs::backup()
{
    QFETCH(QString, arguments);
    QFETCH(SetResults, results);
    QFETCH(bool, ok);
    QFETCH(QString, expected);

    // Sized once, before any address is taken. Growing this vector inside the loop could move the
    // records and leave the stored pointers dangling.
    std::vector<KVR_BACKUP_RESULT> records(size_t(results.size()));
    std::vector<const KVR_BACKUP_RESULT*> pointers;
    for (int i = 0; i < results.size(); ++i) {
        const SetResult& r = results[i];
        KVR_BACKUP_RESULT& rec = records[size_t(i)];
        rec.exchSnapshotName = r.exch;
        rec.infoSnapshotName = r.info;
        // An empty inner list still adds an entry, with null name and path; the rows about skipped
        // entries depend on this.
        for (const QStringList& e : r.entries) {
            KVR_SG_BACKUP_RESULT entry;
            entry.groupName = QStringLiteral("SG%1").arg(rec.entries.size() + 1);
            entry.drevlinName = at(e, 0);
            entry.drevlinPath = at(e, 1);
            rec.entries.push_back(entry);
        }
        // A set that did not run keeps its place in the list as a null pointer, so the expander
        // has to step over it instead of receiving a shorter list.
        pointers.push_back(r.ran ? &rec : nullptr);
    }

    const ExpandedArguments got = ExpandBackupArguments(arguments, pointers);
    QCOMPARE(got.ok, ok);
    QCOMPARE(ok ? got.arguments : got.error, expected);
    // A successful expansion must leave no error text, even when some variable found no value.
    if (ok)
        QVERIFY(got.error.isEmpty());
}

void TestCommandArgs::verify_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<GroupResults>("groups");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");

    // The fields follow the order that verify() reads: snapshot, file, name, info snapshot. All
    // files lie in the same folder, so the $DrevlinPath rows built from these backups cannot tell
    // which backup was taken.
    auto backup = [](const QString& id) {
        return QStringList{QStringLiteral("Snap_") + id, QStringLiteral("E:\\Drevlin\\SG\\") + id + QStringLiteral(".drv"),
                           QStringLiteral("Name_") + id, QStringLiteral("Info_") + id};
    };
    const QStringList b1 = backup(QStringLiteral("1")), b2 = backup(QStringLiteral("2")),
                      b3 = backup(QStringLiteral("3"));

    // The position runs through all backups of the first group before it enters the next one, then
    // wraps: 1, 2, 3, 1.
    QTest::newRow("group by group, wrapping")
        << QStringLiteral("$ExchSnapshot $ExchSnapshot $ExchSnapshot $ExchSnapshot")
        << GroupResults{verified({b1, b2}), verified({b3})} << true
        << QStringLiteral("\"snap_1\" \"snap_2\" \"snap_3\" \"snap_1\" ");
    QTest::newRow("each variable has its own cursor")
        << QStringLiteral("$ExchSnapshot $DrevlinName $ExchSnapshot $InfoSnapshot")
        << GroupResults{verified({b1, b2})} << true
        << QStringLiteral("\"snap_1\" \"Name_1\" \"snap_2\" \"info_1\" ");
    // The failed group has a record with a usable name, yet the first use already gives snap_2.
    // Skipping happens inside a use and does not cost the variable its value.
    QTest::newRow("failed group skipped within the use")
        << QStringLiteral("$ExchSnapshot $ExchSnapshot") << GroupResults{failed({b1}), verified({b2})} << true
        << QStringLiteral("\"snap_2\" \"snap_2\" ");
    QTest::newRow("unselected group skipped") << QStringLiteral("$InfoSnapshot")
                                              << GroupResults{unselected(), unselected(), verified({b3})} << true
                                              << QStringLiteral("\"info_3\" ");
    // An empty verified group must be passed over both before and after the one with backups; the
    // second use wraps across both empty groups to reach b2 again.
    QTest::newRow("verified group without backups skipped")
        << QStringLiteral("$DrevlinName $DrevlinName") << GroupResults{verified({}), verified({b2}), verified({})}
        << true << QStringLiteral("\"Name_2\" \"Name_2\" ");
    QTest::newRow("one verified group used twice") << QStringLiteral("$ExchSnapshot $ExchSnapshot")
                                                   << GroupResults{verified({b1})} << true
                                                   << QStringLiteral("\"snap_1\" \"snap_1\" ");
    QTest::newRow("nothing verified") << QStringLiteral("$ExchSnapshot $DrevlinPath")
                                      << GroupResults{failed({b1}), unselected()} << false << kNoMatch;
    QTest::newRow("no groups") << QStringLiteral("$ExchSnapshot") << GroupResults{} << false << kNoMatch;

    // Verification records hold the path of the file, whereas backup records hold the folder
    // directly. The expander therefore cuts off the file name, without leaving a trailing
    // backslash.
    QTest::newRow("Drevlin path is the folder of the file")
        << QStringLiteral("$DrevlinPath \"$DrevlinPath\"") << GroupResults{verified({b1, b2})} << true
        << QStringLiteral("\"E:\\Drevlin\\SG\" \"E:\\Drevlin\\SG\" ");
    QTest::newRow("Drevlin file at a drive root")
        << QStringLiteral("\"$DrevlinPath\"")
        << GroupResults{verified({{QStringLiteral("S"), QStringLiteral("E:\\b.drv"), QStringLiteral("N")}})} << true
        << QStringLiteral("\"E:\\\\\" ");
    QTest::newRow("backup without a Drevlin file skipped")
        << QStringLiteral("$DrevlinPath")
        << GroupResults{verified({{QStringLiteral("S"), QString(), QStringLiteral("N")}, b2})} << true
        << QStringLiteral("\"E:\\Drevlin\\SG\" ");
    QTest::newRow("Drevlin folder with a blank quoted")
        << QStringLiteral("$DrevlinPath")
        << GroupResults{verified({{QStringLiteral("S"), QStringLiteral("E:\\My Drevlin\\b.drv")}})} << true
        << QStringLiteral("\"E:\\My Drevlin\" ");
    QTest::newRow("Drevlin folder over its limit refused")
        << QStringLiteral("$DrevlinPath")
        << GroupResults{verified({{QStringLiteral("S"),
                                   QStringLiteral("E:\\") + repeated(u'd', kMaxDrevlinValueLength - 2) +
                                       QStringLiteral("\\b.drv")}})}
        << false
        << QStringLiteral("The value of $DrevlinPath from the server is longer than 359 characters. The command did "
                          "not run after operation.");
    // A tab between arguments is treated as a blank, but inside a value it is refused and shown as
    // \x09.
    QTest::newRow("snapshot with a tab refused")
        << QStringLiteral("$ExchSnapshot") << GroupResults{verified({{QStringLiteral("a\tb")}})} << false
        << Refused(QStringLiteral("$ExchSnapshot"), QStringLiteral("a\\x09b"));
}

void TestCommandArgs::verify()
{
    QFETCH(QString, arguments);
    QFETCH(GroupResults, groups);
    QFETCH(bool, ok);
    QFETCH(QString, expected);

    // One record per group, sized before the loop for the same reason as in backup(): input keeps
    // pointers into this vector. The vector must also outlive the call to the expander.
    std::vector<KVR_VERIFY_RESULT> records(size_t(groups.size()));
    std::vector<VerifiedGroup> input;
    for (int i = 0; i < groups.size(); ++i) {
        const GroupResult& g = groups[i];
        for (const QStringList& b : g.backups) {
            KVR_VERIFY_BACKUP backup;
            backup.exchSnapshotName = at(b, 0);
            backup.drevlinFilePath = at(b, 1);
            backup.drevlinName = at(b, 2);
            backup.infoSnapshotName = at(b, 3);
            records[size_t(i)].backups.push_back(backup);
        }
        // The record is filled even for a failed group and its pointer is passed along with
        // verified = false. An unselected group gets a null pointer.
        input.push_back(VerifiedGroup{g.verified, g.hasResult ? &records[size_t(i)] : nullptr});
    }

    const ExpandedArguments got = ExpandVerifyArguments(arguments, input);
    QCOMPARE(got.ok, ok);
    QCOMPARE(ok ? got.arguments : got.error, expected);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCommandArgs)
#include "tst_commandargs.moc"
