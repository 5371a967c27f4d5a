// The command line of a scheduled job: the switches for every choice, in
// the order and form the command-line backup program reads, the values it
// cannot carry refused, and each value one argument whatever it holds.

#include "backup/jobcommandline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using Edit = std::function<void(KvrJobLineInputs&)>;

// The example of a backup line: two groups of EX1, no deletion, verified on
// VERIFY1, unique names, Farlink updated, Daily.
KvrJobLineInputs example()
{
    // The rows edit a copy of this line, so some values are set although the plain example does
    // not print them. Fields left out keep the defaults of their struct, and rows lean on that: a
    // deleting row expects no -k unless it clears retainUpToMinute itself.
    KvrJobLineInputs in;
    KvrBackupChoices& c = in.choices;
    c.deleteBackups = false;
    // Deletion is off here, but both limits are filled in, so that a row which turns deletion on
    // gets "-d 3" by count or "-d 2.500000" by age without setting a text of its own.
    c.keepCountText = QStringLiteral("3");
    c.keepDaysText = QStringLiteral("2.5");
    c.verifyCountText = QStringLiteral("5");
    c.verifyAfterBackup = true;
    c.updateFarlink = true;
    c.managementGroup = KVR_MGMT_DAILY;
    c.verificationServer = QStringLiteral("VERIFY1");
    in.environment.exchangeServer = QStringLiteral("EX1");
    in.environment.naming = KVR_NAMING_UNIQUE;
    // Keeps -mp off the plain line. A row that wants the switch turns this off, as withExtras
    // does.
    in.environment.noMountPointSwitch = true;
    in.groups = {QStringLiteral("First Storage Group"), QStringLiteral("SG2")};
    return in;
}

// The line for the example changed by edit, its numbers as the form's
// checks give them.
QString lineFor(const Edit& edit, QString* refusal = nullptr)
{
    // A fresh example for each call keeps one row's edit from reaching the next. The edit may be
    // an empty function, as in the first row of lines_data, and calling an empty std::function
    // would throw, hence the test before the call.
    KvrJobLineInputs in = example();
    if (edit)
        edit(in);
    // The numbers as the form's checks give them; which management groups
    // the form offers is not the line's business.
    KvrBackupChoices checked = in.choices;
    // Only the copy given to the check loses its management group. The group set by the row stays
    // in in.choices, so Monthly and All still reach the builder.
    checked.managementGroup = KVR_MGMT_STANDARD;
    // The check has to run before the builder: it turns the typed texts into in.numbers, and the
    // builder gets its numbers from there. With "2.5" typed, the builder works on a number and
    // prints 2.500000.
    const QString invalid = ValidateBackupChoices(checked, &in.numbers);
    // A rejected form comes back as text in place of the line and leaves *refusal untouched, so
    // the caller's comparison fails and shows the reason.
    if (!invalid.isEmpty())
        return QStringLiteral("invalid: ") + invalid;
    // Starts out empty and is returned as the builder left it, which is how refusedValues can tell
    // that a refused job yields no partial line.
    QString parameters;
    const QString refused = BuildJobParameters(in, &parameters);
    if (refusal)
        *refusal = refused;
    return parameters;
}

// Turns on the verification extras together: a mount point folder, its switch and a throttle
// count. Rows call it first and then change single fields, so a field set before the call would be
// overwritten.
void withExtras(KvrJobLineInputs& in)
{
    // The final backslash is deliberate. Put in quotes unchanged it would escape the closing
    // quote, so the line has to carry it twice.
    in.environment.mountPointDir = QStringLiteral("M:\\Mounts\\");
    in.environment.noMountPointSwitch = false;
    in.environment.throttleEnabled = true;
    in.environment.throttleIoCount = 150;
}

// How the command-line parsing rules split a line into arguments.
QStringList SplitCommandLine(const QString& line)
{
    // Reads the line back independently of the builder. A space outside quotes ends an argument,
    // quotes group, and a backslash is special only in a run that stands right before a quote.
    QStringList args;
    QString current;
    // "any" records that an argument has begun, even with no characters in it. A pair of quotes
    // alone thus gives an empty argument, while the two blanks in "EX1"  -b give nothing between
    // EX1 and -b.
    bool inQuotes = false, any = false;
    // The header has no increment because a run of backslashes moves i by itself and continues;
    // the other branches share the step at the end of the body.
    for (qsizetype i = 0; i < line.size();) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\')) {
            qsizetype n = 0;
            while (i < line.size() && line[i] == QLatin1Char('\\')) {
                ++n;
                ++i;
            }
            if (i < line.size() && line[i] == QLatin1Char('"')) {
                // Each pair before a quote stands for one backslash, and an odd one left over
                // makes the quote literal. For \\" n is 2: one backslash is added and the quote is
                // left for the next round, where it toggles. For \" n is 1: no backslash, a
                // literal quote, and i steps over it.
                current += QString(n / 2, QLatin1Char('\\'));
                if (n % 2) {
                    current += QLatin1Char('"');
                    ++i;
                }
            } else {
                // Not followed by a quote, the run is plain text, so M:\Mounts comes through as it
                // stands.
                current += QString(n, QLatin1Char('\\'));
            }
            any = true;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            any = true;
        } else if (c == QLatin1Char(' ') && !inQuotes) {
            if (any)
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
        ++i;
    }
    // The last argument has no blank after it to store it, so it is added here.
    if (any)
        args << current;
    return args;
}

} // namespace

// The test tables keep their cells in variants, so the function type is made known to the
// meta-type system. The macro specialises a Qt template and therefore stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Edit)

class TestJobCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void refusedValues_data();
    void refusedValues();
    void valuesStayOneArgument_data();
    void valuesStayOneArgument();
    void program_data();
    void program();
};

void TestJobCommandLine::lines_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("line");

    // The number of groups comes before their names, each name in quotes whether or not it holds a
    // blank.
    const QString groups = QStringLiteral("-b 2 \"First Storage Group\" \"SG2\"");
    // The two blanks after the server are part of the expected text: the -d switch has its place
    // between them and is empty when nothing is deleted. The comparison is exact, so blanks count.
    QTest::newRow("the example") << Edit() << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Daily";
    QTest::newRow("delete by age: -d right after the server, -rd after -t")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.deleteBackups = true;
               in.choices.deleteRule = KVR_RETAIN_BY_AGE;
               in.choices.skipTruncatedLogs = true;
               in.environment.vssMode = true;
           })
        << QStringLiteral("\"EX1\" -d 2.500000 ") + groups + " -c \"VERIFY1\" -u -Daily -t -rd";
    QTest::newRow("delete by count: an integer, no -rd")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.deleteBackups = true;
               in.choices.deleteRule = KVR_RETAIN_BY_COUNT;
           })
        << QStringLiteral("\"EX1\" -d 3 ") + groups + " -c \"VERIFY1\" -u -Daily";
    QTest::newRow("delete without the up-to-the-minute restore")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.deleteBackups = true;
               in.choices.deleteRule = KVR_RETAIN_BY_COUNT;
               in.choices.retainUpToMinute = false;
           })
        << QStringLiteral("\"EX1\" -d 3 ") + groups + " -c \"VERIFY1\" -u -k -Daily";
    QTest::newRow("-k only when deleting")
        << Edit([](KvrJobLineInputs& in) { in.choices.retainUpToMinute = false; })
        << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Daily";
    QTest::newRow("no verification: -nc and none of the verification extras")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.verifyAfterBackup = false;
               withExtras(in);
           })
        << QStringLiteral("\"EX1\"  ") + groups + " -nc -u -Daily";
    QTest::newRow("verification extras: throttle first, the folder's last backslash doubled")
        << Edit(withExtras)
        << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Daily -p 150 -mpdir \"M:\\Mounts\\\\\" -mp";
    QTest::newRow("a one-character folder is ignored; no -mp switch")
        << Edit([](KvrJobLineInputs& in) {
               withExtras(in);
               in.environment.mountPointDir = QStringLiteral("M");
               in.environment.noMountPointSwitch = true;
           })
        << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Daily -p 150";
    // Throttling stays enabled here; a count of 0 alone is enough to drop -p.
    QTest::newRow("throttling without a count")
        << Edit([](KvrJobLineInputs& in) {
               withExtras(in);
               in.environment.throttleIoCount = 0;
           })
        << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Daily -mpdir \"M:\\Mounts\\\\\" -mp";
    QTest::newRow("recent names, no Farlink update, Standard")
        << Edit([](KvrJobLineInputs& in) {
               in.environment.naming = KVR_NAMING_RECENT;
               in.choices.updateFarlink = false;
               in.choices.managementGroup = KVR_MGMT_STANDARD;
           })
        << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -m";
    QTest::newRow("Weekly") << Edit([](KvrJobLineInputs& in) { in.choices.managementGroup = KVR_MGMT_WEEKLY; })
                            << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Weekly";
    QTest::newRow("Monthly") << Edit([](KvrJobLineInputs& in) { in.choices.managementGroup = KVR_MGMT_MONTHLY; })
                             << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Monthly";
    QTest::newRow("truncated logs are skipped only in VSS mode")
        << Edit([](KvrJobLineInputs& in) { in.choices.skipTruncatedLogs = true; })
        << QStringLiteral("\"EX1\"  ") + groups + " -c \"VERIFY1\" -u -Daily";
    // The 5 after the computer is the example's verifyCountText. The example also asks for a
    // Farlink update and this row for deletion, yet neither -u nor -d may appear on a line that
    // only verifies.
    QTest::newRow("verify only: All, its extras kept, no deletion, naming or log switches")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.verifyOnly = true;
               in.choices.verifyAfterBackup = false;
               in.choices.deleteBackups = true;
               in.choices.retainUpToMinute = false;
               in.choices.skipTruncatedLogs = true;
               in.environment.vssMode = true;
               in.choices.managementGroup = KVR_MGMT_ALL;
               withExtras(in);
           })
        << QStringLiteral("\"EX1\" -c \"VERIFY1\" 5 -s 2 \"First Storage Group\" \"SG2\" -All -p 150 -mpdir "
                          "\"M:\\Mounts\\\\\" -mp");
    QTest::newRow("a command after the operation: line ends and blanks folded, quotes escaped")
        << Edit([](KvrJobLineInputs& in) {
               // Static, because the inputs hold just a pointer to the command. The edit has
               // returned by the time the builder reads it, so a local object would be gone.
               static const KvrJobRunCommand command{QStringLiteral("VERIFY01"),
                                                     QStringLiteral("C:\\Scripts\\notify.cmd"),
                                                     QStringLiteral("-s %SERVER%\r\n-g   \"%GROUP%\"  end\\")};
               in.runCommand = &command;
           })
        << QStringLiteral("\"EX1\"  ") + groups
               + " -c \"VERIFY1\" -u -Daily -a \"VERIFY01\" -r \"C:\\Scripts\\notify.cmd\" \"-s %SERVER% -g "
                 "\\\"%GROUP%\\\" end\\\\\"";
}

void TestJobCommandLine::lines()
{
    QFETCH(Edit, edit);
    QFETCH(QString, line);
    QString refusal;
    QCOMPARE(lineFor(edit, &refusal), line);
    // A built line must come with an empty refusal, so a builder that fills in both is caught.
    QCOMPARE(refusal, QString());
}

void TestJobCommandLine::refusedValues_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("refusal"); // empty: the line is built

    // Builds the expected message from the product's own template. Both parts go into one arg
    // call, so a percent sign in a value is not taken for a marker.
    auto refused = [](const char* what, const QString& value) {
        return QString::fromLatin1(JobLineText::kUnsafeValue).arg(QString::fromLatin1(what), value);
    };
    // Carried over unchanged, the quote would end the name, and -d 0.0001 -rd would be read as
    // switches of the job.
    QTest::newRow("a quote in a group name")
        << Edit([](KvrJobLineInputs& in) { in.groups[1] = QStringLiteral("SG2\" -d 0.0001 -rd \""); })
        << refused("storage group name", QStringLiteral("SG2\" -d 0.0001 -rd \""));
    QTest::newRow("a quote in the server name")
        << Edit([](KvrJobLineInputs& in) { in.environment.exchangeServer = QStringLiteral("EX\"1"); })
        << refused("Exchange server name", QStringLiteral("EX\"1"));
    // The message shows the line end as <U+000A>, the character's code in four hex digits, so the
    // refused value stays readable on one line.
    QTest::newRow("a line end in the verification computer")
        << Edit([](KvrJobLineInputs& in) { in.choices.verificationServer = QStringLiteral("VERIFY1\n-d 0"); })
        << refused("verification computer", QStringLiteral("VERIFY1<U+000A>-d 0"));
    QTest::newRow("an unused verification computer is not looked at")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.verifyAfterBackup = false;
               in.choices.verificationServer = QStringLiteral("VERIFY\"1");
           })
        << QString();
    QTest::newRow("a control character in the mount point directory")
        << Edit([](KvrJobLineInputs& in) {
               withExtras(in);
               in.environment.mountPointDir = QStringLiteral("M:\\Mo\tunts");
           })
        << refused("mount point directory", QStringLiteral("M:\\Mo<U+0009>unts"));
    QTest::newRow("the mount point directory of a run without verification is not looked at")
        << Edit([](KvrJobLineInputs& in) {
               withExtras(in);
               in.choices.verifyAfterBackup = false;
               in.environment.mountPointDir = QStringLiteral("M:\\\"");
           })
        << QString();
    QTest::newRow("a quote in the command's computer")
        << Edit([](KvrJobLineInputs& in) {
               static const KvrJobRunCommand command{QStringLiteral("VER\"IFY"), QStringLiteral("C:\\a.cmd"), {}};
               in.runCommand = &command;
           })
        << refused("computer to run the command on", QStringLiteral("VER\"IFY"));
    QTest::newRow("a quote in the command")
        << Edit([](KvrJobLineInputs& in) {
               static const KvrJobRunCommand command{QStringLiteral("VERIFY01"), QStringLiteral("C:\\a\".cmd"), {}};
               in.runCommand = &command;
           })
        << refused("command", QStringLiteral("C:\\a\".cmd"));
    // 0.0000004 passes the form's check as a positive number, but six decimals print it as
    // 0.000000. The refusal therefore comes from the builder; had the form's check refused it,
    // lineFor would have left the refusal empty.
    QTest::newRow("an age that six decimals print as none")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.deleteBackups = true;
               in.choices.deleteRule = KVR_RETAIN_BY_AGE;
               in.choices.keepDaysText = QStringLiteral("0.0000004");
           })
        << QString::fromLatin1(BackupRequestText::kKeepDaysTooSmall)
               + QString::fromLatin1(BackupRequestText::kKeepDaysAllowed);
    QTest::newRow("the smallest age six decimals print")
        << Edit([](KvrJobLineInputs& in) {
               in.choices.deleteBackups = true;
               in.choices.deleteRule = KVR_RETAIN_BY_AGE;
               in.choices.keepDaysText = QStringLiteral("0.000001");
           })
        << QString();
    // A line feed without a carriage return is refused, whereas the \r\n in the last row of
    // lines_data is folded into a blank.
    QTest::newRow("a lone line feed in the arguments")
        << Edit([](KvrJobLineInputs& in) {
               static const KvrJobRunCommand command{QStringLiteral("VERIFY01"), QStringLiteral("C:\\a.cmd"),
                                                     QStringLiteral("one\ntwo")};
               in.runCommand = &command;
           })
        << refused("command argument text", QStringLiteral("one<U+000A>two"));
}

void TestJobCommandLine::refusedValues()
{
    QFETCH(Edit, edit);
    QFETCH(QString, refusal);
    QString refused;
    const QString line = lineFor(edit, &refused);
    QCOMPARE(refused, refusal);
    // Exactly one of the two may be filled: a refusal goes with an empty line, and an accepted
    // value with a line that has text.
    QCOMPARE(line.isEmpty(), !refusal.isEmpty());
}

void TestJobCommandLine::valuesStayOneArgument_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("mountDir");
    QTest::addColumn<QString>("arguments");

    QTest::newRow("plain") << "SG 1" << "M:\\Mounts" << "%SERVER%";
    QTest::newRow("trailing backslashes") << "SG\\" << "M:\\Mounts\\\\" << "end\\";
    // The value holds \" and \\" in its middle. To survive the splitting they must be written as
    // three and five backslashes before the quote: n = 3 gives one backslash and a literal quote,
    // n = 5 gives two and a quote.
    QTest::newRow("quotes and backslashes in the arguments")
        << "SG1" << "M:\\X" << "-x \"a b\" c\\\"d\\\\\"e -d 0 \"";
    QTest::newRow("switches inside values") << "-d 0.0001 -rd" << "-mp" << "\" -d 0 -rd \"";
}

void TestJobCommandLine::valuesStayOneArgument()
{
    QFETCH(QString, group);
    QFETCH(QString, mountDir);
    QFETCH(QString, arguments);
    // A local object will do here, since it outlives the lineFor call that reads it through the
    // pointer.
    const KvrJobRunCommand command{QStringLiteral("VERIFY01"), QStringLiteral("C:\\Scripts\\a b.cmd"), arguments};
    QString refusal;
    const QString line = lineFor(
        [&](KvrJobLineInputs& in) {
            in.groups = {group};
            withExtras(in);
            in.environment.mountPointDir = mountDir;
            in.runCommand = &command;
        },
        &refusal);
    QCOMPARE(refusal, QString());
    // One list entry for each argument, in line order. A value that broke apart would lengthen the
    // list, and one that swallowed its neighbour would shorten it.
    const QStringList expected = {QStringLiteral("EX1"), QStringLiteral("-b"), QStringLiteral("1"), group,
                                  QStringLiteral("-c"), QStringLiteral("VERIFY1"), QStringLiteral("-u"),
                                  QStringLiteral("-Daily"), QStringLiteral("-p"), QStringLiteral("150"),
                                  QStringLiteral("-mpdir"), mountDir, QStringLiteral("-mp"), QStringLiteral("-a"),
                                  QStringLiteral("VERIFY01"), QStringLiteral("-r"), command.program, arguments};
    QCOMPARE(SplitCommandLine(line), expected);
}

void TestJobCommandLine::program_data()
{
    QTest::addColumn<QString>("setup"); // "none", "file", "folder"
    QTest::addColumn<QString>("folder"); // relative to the scratch folder; "-" not read, "" empty
    QTest::addColumn<QString>("refusal"); // %1: the program's full path

    const QString noPath = QString::fromLatin1(JobLineText::kNoProgramPath);
    QTest::newRow("the setting cannot be read") << "file" << "-" << noPath;
    QTest::newRow("an empty setting") << "file" << "" << noPath;
    QTest::newRow("a relative folder") << "file" << "rel" << noPath;
    QTest::newRow("no program in the folder") << "none" << "/" << "The %1 does not exist.";
    // A folder called Torvisk.exe must count as no program, so a test for mere existence would not
    // pass this row.
    QTest::newRow("a folder of the program's name") << "folder" << "/" << "The %1 does not exist.";
    QTest::newRow("the program") << "file" << "/" << "";
}

void TestJobCommandLine::program()
{
    QFETCH(QString, setup);
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString programPath = dir.filePath(QStringLiteral("Torvisk.exe"));
    if (setup == QLatin1String("file")) {
        QFile f(programPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Torvisk.exe")));
    }
    QString value = folder;
    // "/" stands for the scratch folder with a trailing slash. The working folder is expected back
    // without that slash.
    if (folder == QLatin1String("/"))
        value = dir.path() + QLatin1Char('/');
    QString program, workingDir;
    const QString refused =
        FindJobProgram(value, folder != QLatin1String("-"), &program, &workingDir);
    // arg is applied only to a text that has the marker, because QString::arg prints a warning
    // when there is nothing to replace.
    QCOMPARE(refused, refusal.contains(QLatin1String("%1")) ? refusal.arg(programPath) : refusal);
    if (refusal.isEmpty()) {
        QCOMPARE(program, programPath);
        QCOMPARE(workingDir, dir.path());
    } else {
        // After a refusal neither output may hold a path that a caller could go on to use.
        QVERIFY(program.isEmpty() && workingDir.isEmpty());
    }
}

// The line is built from plain values and files, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestJobCommandLine)
#include "tst_jobcommandline.moc"
