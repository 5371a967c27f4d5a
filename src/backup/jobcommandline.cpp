/*
 * Turns the typed choices of a backup or a verification into the one-line parameters of a
 * scheduled job, and finds the program that reads them. BuildJobParameters first checks the texts
 * that will reach the line, where the first refusal ends the build, and only then quotes and joins
 * the switches. It leaves by one of two shapes: a verification line with -c and -s, or a backup
 * line with -b. It and FindJobProgram clear their outputs first and return an empty string for
 * success, otherwise the message to show.
 */
#include "backup/jobcommandline.h"

#include "platform/win/displaytext.h"

#include <QDir>
#include <QFileInfo>

#include <climits>

namespace {

QString lit(const char* text) { return QString::fromLatin1(text); }

bool hasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Empty when the value may stand in quotes on the line.
QString refusalFor(const char* what, const QString& value, bool quotesAllowed = false)
{
    // A control character is refused even where quotes are allowed: QuoteJobArgument can escape a
    // quote but has no form for a line break.
    if (!hasControl(value) && (quotesAllowed || !value.contains(QLatin1Char('"'))))
        return QString();
    // A line break or tab in the value is named, not shown as one.
    QString shown;
    for (const QChar c : value)
        shown += c.category() == QChar::Other_Control ? QString::asprintf("<U+%04X>", c.unicode()) : QString(c);
    return lit(JobLineText::kUnsafeValue).arg(lit(what), VisibleText(shown));
}

// The arguments as the program has always put them on one line: line ends
// and runs of blanks become single blanks.
QString cleanArguments(QString text)
{
    const QString three = QStringLiteral("   ");
    const QString two = QStringLiteral("  ");
    const QString one = QStringLiteral(" ");
    // Only the pair of carriage return and line feed becomes a blank. A lone line feed or a tab
    // stays in the text, and the later check in BuildJobParameters refuses it.
    if (text.contains(QStringLiteral("\r\n")))
        text.replace(QStringLiteral("\r\n"), one);
    // At most two passes. Eight blanks become four (two threes and two left over), then two, and
    // the step for pairs below makes them one.
    for (int pass = 0; pass < 2 && text.contains(three); ++pass)
        text.replace(three, one);
    if (text.contains(two))
        text.replace(two, one);
    return text;
}

// Each value in the order the program's messages would name it; the first
// refusal wins.
struct Checked {
    QString refusal;
    void check(const char* what, const QString& value, bool quotesAllowed = false)
    {
        if (refusal.isEmpty())
            refusal = refusalFor(what, value, quotesAllowed);
    }
};

} // namespace

QString QuoteJobArgument(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    qsizetype backslashes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
        }
        backslashes = 0;
        out += c;
    }
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

QString BuildJobParameters(const KvrJobLineInputs& in, QString* parameters)
{
    parameters->clear();
    const KvrBackupChoices& c = in.choices;
    const KvrBackupEnvironment& env = in.environment;
    const bool verifyOnly = c.verifyOnly;
    const bool verifying = verifyOnly || c.verifyAfterBackup;
    // A directory of one character counts as none, here and where -mpdir is written below.
    const bool mountDirUsed = env.mountPointDir.size() > 1 && (verifyOnly || c.verifyAfterBackup);

    Checked values;
    values.check("Exchange server name", env.exchangeServer);
    for (const QString& group : in.groups)
        values.check("storage group name", group);
    if (verifying)
        values.check("verification computer", c.verificationServer);
    if (mountDirUsed)
        values.check("mount point directory", env.mountPointDir);
    QString arguments;
    if (in.runCommand) {
        values.check("computer to run the command on", in.runCommand->computer);
        values.check("command", in.runCommand->program);
        arguments = cleanArguments(in.runCommand->arguments);
        // Quotes are allowed in the arguments alone, because they may be part of the command;
        // QuoteJobArgument escapes them. The check runs on the cleaned text, the same text that is
        // later written.
        values.check("command argument text", arguments, true);
    }
    if (!values.refusal.isEmpty())
        return values.refusal;

    QString groups;
    for (const QString& group : in.groups)
        groups += QLatin1Char(' ') + QuoteJobArgument(group);
    const QString count = QString::number(in.groups.size());

    // The switch has the opposite sense of the choice: -m is written when replication is not to be
    // updated.
    const QString farlink = c.updateFarlink ? QString() : QStringLiteral(" -m");
    QString mgmt;
    switch (c.managementGroup) {
    case KVR_MGMT_DAILY: mgmt = QStringLiteral(" -Daily"); break;
    case KVR_MGMT_WEEKLY: mgmt = QStringLiteral(" -Weekly"); break;
    case KVR_MGMT_MONTHLY: mgmt = QStringLiteral(" -Monthly"); break;
    case KVR_MGMT_ALL: mgmt = QStringLiteral(" -All"); break;
    default: break;
    }

    QString extras;
    if (env.mountPointDir.size() > 1)
        extras = QStringLiteral(" -mpdir ") + QuoteJobArgument(env.mountPointDir);
    if (!env.noMountPointSwitch)
        extras += QStringLiteral(" -mp");
    // The throttle goes before the mount point switches, so it is put in front of what extras
    // already holds.
    if (env.throttleEnabled && env.throttleIoCount != 0)
        extras = QStringLiteral(" -p ") + QString::number(env.throttleIoCount) + extras;

    QString runCommand;
    if (in.runCommand)
        runCommand = QStringLiteral(" -a ") + QuoteJobArgument(in.runCommand->computer) + QStringLiteral(" -r ")
                   + QuoteJobArgument(in.runCommand->program) + QLatin1Char(' ') + QuoteJobArgument(arguments);

    const QString server = QuoteJobArgument(env.exchangeServer);
    if (verifyOnly) {
        *parameters = server + QStringLiteral(" -c ") + QuoteJobArgument(c.verificationServer) + QLatin1Char(' ')
                    + QString::number(in.numbers.verifyCount) + QStringLiteral(" -s ") + count + groups + farlink
                    + mgmt + extras + runCommand;
        return QString();
    }

    QString deletion, byDays;
    if (c.deleteBackups && c.deleteRule == KVR_RETAIN_BY_COUNT) {
        deletion = QStringLiteral("-d ") + QString::number(in.numbers.keepCount);
    } else if (c.deleteBackups) {
        // An age of 0.0000004 days prints as 0.000000 and is refused; 0.5 prints as 0.500000 and
        // passes.
        deletion = QString::asprintf("-d %f", double(in.numbers.requestNumber));
        // Six decimals: an age the form takes can print as no age at all,
        // which the program would read as deleting every older backup.
        if (deletion == QLatin1String("-d 0.000000"))
            return lit(BackupRequestText::kKeepDaysTooSmall) + lit(BackupRequestText::kKeepDaysAllowed);
        byDays = QStringLiteral(" -rd");
    }
    QString verify;
    if (c.verifyAfterBackup) {
        verify = QStringLiteral("-c ") + QuoteJobArgument(c.verificationServer);
    } else {
        verify = QStringLiteral("-nc");
        // The mount point switches and the throttle go only with a verification. Clearing them
        // also keeps the mount point directory off the line in the one case where it was not
        // checked above.
        extras.clear();
    }
    const QString unique = env.naming == KVR_NAMING_UNIQUE ? QStringLiteral(" -u") : QString();
    const QString noUpToMinute = c.deleteBackups && !c.retainUpToMinute ? QStringLiteral(" -k") : QString();
    const QString skipLogs = c.skipTruncatedLogs && env.vssMode ? QStringLiteral(" -t") : QString();

    *parameters = server + QLatin1Char(' ') + deletion + QStringLiteral(" -b ") + count + groups + QLatin1Char(' ')
                + verify + unique + farlink + noUpToMinute + mgmt + skipLogs + byDays + extras + runCommand;
    return QString();
}

QString FindJobProgram(const QString& folder, bool folderRead, QString* program, QString* workingDir)
{
    program->clear();
    workingDir->clear();
    // A job starts its program from wherever the scheduler runs it, so a
    // folder that is not absolute names no program.
    if (!folderRead || folder.isEmpty() || QDir::isRelativePath(folder))
        return lit(JobLineText::kNoProgramPath);
    // cleanPath removes the doubled separator when the folder already ends in one, so the length
    // test below sees the final path.
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + lit(JobLineText::kProgramName));
    if (path.size() >= PATH_MAX)
        return lit(JobLineText::kAppendFailed);
    if (!QFileInfo(path).isFile())
        return QString::asprintf(JobLineText::kNoProgram, qUtf16Printable(VisibleText(QDir::toNativeSeparators(path))));
    *program = path;
    *workingDir = QFileInfo(path).path();
    return QString();
}
