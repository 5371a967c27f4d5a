/*
 * Turns the raw choices of a backup dialog into checked numbers, a request record and the settings
 * to remember. ValidateBackupChoices comes first: it parses the text fields, returns the refusal
 * to show or an empty string, and fills KvrBackupNumbers on success. BackupConfirmationQuestion,
 * BuildBackupRequestRecord and BackupWriteBack then work from the same choices and those numbers
 * without checking them again. The parsers read a numeric prefix under fixed C rules, so a field
 * means the same under any user locale.
 */
#include "backup/backuprequest.h"

#include "ui/jobdescription.h"

#include <QLocale>
#include <QStringList>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

constexpr int kMinSnapshots = 1;
constexpr int kMaxSnapshots = 254;
// Sent as requestNumber when a backup deletes nothing; the record's deleteOlderBackups is 0 in
// that case.
constexpr float kNoDeletionNumber = 8;

bool isBlank(QChar c)
{
    // The C locale's white space; the fields never carry other blanks.
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

// ASCII digits alone: QChar::isDigit would also accept digits of other scripts, and the
// subtraction of u'0' in KvrParseInt would then give wrong values.
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

qsizetype skipBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    return i;
}

bool startsWithWord(const QString& text, qsizetype at, QLatin1StringView word)
{
    return QStringView(text).mid(at).startsWith(word, Qt::CaseInsensitive);
}

locale_t cNumericLocale()
{
    // Lives for the whole process; the fields must read the same under any
    // user locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

// Any value other than by count is read as by age, so the check, the question, the record and the
// write-back agree on the rule.
int normalizedRule(int rule) { return rule == int(KVR_RETAIN_BY_COUNT) ? int(KVR_RETAIN_BY_COUNT) : int(KVR_RETAIN_BY_AGE); }

bool inSnapshotRange(int n) { return n >= kMinSnapshots && n <= kMaxSnapshots; }

// An age the server can hold: the request carries it as a float, and an age
// of zero or less would take every backup with it.
bool isUsableAge(double days)
{
    // The range test comes before the cast because a double beyond float's range must not be
    // converted. The cast then catches tiny ages: 1e-50 is above zero as a double but 0 as a
    // float.
    return std::isfinite(days) && days > 0 && days <= double(FLT_MAX) && static_cast<float>(days) > 0;
}

bool isOfferedGroup(int group, bool verifyOnly)
{
    switch (group) {
    case KVR_MGMT_STANDARD:
    case KVR_MGMT_DAILY:
    case KVR_MGMT_WEEKLY:
        return true;
    case KVR_MGMT_ALL:
        return verifyOnly;
    default:
        return false;
    }
}

} // namespace

// Reads blanks, a sign and digits, and stops at the first other character: " 12abc" gives 12. Text
// with no digits gives 0, which the range 1 to 254 refuses. Values too large are clamped, not
// wrapped.
int KvrParseInt(const QString& text)
{
    qsizetype i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Accumulated as a magnitude one past INT_MAX at most, so INT_MIN fits.
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size() && isDigit(text.at(i)); ++i) {
        // Once kLimit is reached, further digits are skipped, so long long cannot overflow:
        // 99999999999 stops at 9999999999 and comes back as INT_MAX.
        if (magnitude < kLimit)
            magnitude = magnitude * 10 + (text.at(i).unicode() - u'0');
    }
    if (negative)
        return magnitude >= kLimit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

namespace {

// found: whether the text starts with a number at all (after blanks).
double parseDouble(const QString& text, bool* found)
{
    // The accepted prefix is collected by hand (decimal only, no hex) and
    // handed to the C locale's conversion for exact rounding.
    *found = false;
    qsizetype i = skipBlanks(text);
    std::string token;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        token += char(text.at(i).unicode());
        ++i;
    }

    // Infinity and NaN count as numbers found here; isUsableAge turns them away later, and
    // keepDaysRefusal picks the message.
    if (startsWithWord(text, i, QLatin1StringView("infinity"))) {
        token += "infinity";
    } else if (startsWithWord(text, i, QLatin1StringView("inf"))) {
        token += "inf";
    } else if (startsWithWord(text, i, QLatin1StringView("nan"))) {
        token += "nan";
        qsizetype j = i + 3;
        if (j < text.size() && text.at(j) == u'(') {
            std::string payload = "(";
            for (++j; j < text.size() && (isAsciiAlnum(text.at(j)) || text.at(j) == u'_'); ++j)
                payload += char(text.at(j).unicode());
            if (j < text.size() && text.at(j) == u')')
                token += payload + ')';
        }
    } else {
        bool anyDigit = false;
        for (; i < text.size() && isDigit(text.at(i)); ++i) {
            token += char(text.at(i).unicode());
            anyDigit = true;
        }
        if (i < text.size() && text.at(i) == u'.') {
            token += '.';
            for (++i; i < text.size() && isDigit(text.at(i)); ++i) {
                token += char(text.at(i).unicode());
                anyDigit = true;
            }
        }
        // A lone sign or point is no number, while "5." and ".5" are.
        if (!anyDigit)
            return 0;
        // The exponent is collected apart and joined only if it has a digit, so "2e+" reads as 2
        // and "2e+1" as 20.
        if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
            qsizetype j = i + 1;
            std::string exponent = "e";
            if (j < text.size() && (text.at(j) == u'+' || text.at(j) == u'-'))
                exponent += char(text.at(j++).unicode());
            bool exponentDigit = false;
            for (; j < text.size() && isDigit(text.at(j)); ++j) {
                exponent += char(text.at(j).unicode());
                exponentDigit = true;
            }
            if (exponentDigit)
                token += exponent;
        }
    }

    *found = true;
    const locale_t c = cNumericLocale();
    if (!c)
        return 0;
    return strtod_l(token.c_str(), nullptr, c);
}

// Why an age cannot be used, or null when it can.
const char* keepDaysRefusal(const QString& text, const char** allowed)
{
    using namespace BackupRequestText;
    bool found = false;
    const double days = parseDouble(text, &found);
    *allowed = kKeepDaysAllowed;
    if (isUsableAge(days))
        return nullptr;
    // NaN has to go first, since the tests below would give it a message about sign or size.
    if (!found || std::isnan(days))
        return kKeepDaysNotANumber;
    if (std::signbit(days) && days != 0)
        return kKeepDaysNegative;
    if (days == 0)
        return kKeepDaysZero;
    // What is left is a positive number that a float cannot hold, so comparing with 1 is enough to
    // tell which end it missed: 1e39 is too large, 1e-50 too small.
    if (days > 1) {
        *allowed = kKeepDaysAllowedMost;
        return kKeepDaysTooLarge;
    }
    return kKeepDaysTooSmall;
}

QString plural(int n, const char* one, const char* many)
{
    return QString::asprintf("%d %s", n, n == 1 ? one : many);
}

} // namespace

double KvrParseDouble(const QString& text)
{
    bool found = false;
    return parseDouble(text, &found);
}

bool KvrIsUsableKeepDays(const QString& text) { return isUsableAge(KvrParseDouble(text)); }

// Checks just the fields that the chosen run uses: a bad age does not matter when deletion goes by
// count. The first problem found is the one returned. numbers may be null, and stays untouched on
// a refusal; a null noGroupText selects the standard text.
QString ValidateBackupChoices(const KvrBackupChoices& choices, KvrBackupNumbers* numbers, const char* noGroupText)
{
    const int keepCount = KvrParseInt(choices.keepCountText);
    const double keepDays = KvrParseDouble(choices.keepDaysText);
    const int verifyCount = KvrParseInt(choices.verifyCountText);
    const int rule = normalizedRule(choices.deleteRule);

    if (!choices.verifyOnly && choices.deleteBackups) {
        if (rule == int(KVR_RETAIN_BY_COUNT)) {
            if (!inSnapshotRange(keepCount))
                return QString::fromLatin1(BackupRequestText::kBadKeepCount);
        } else if (const char* allowed = nullptr; const char* why = keepDaysRefusal(choices.keepDaysText, &allowed)) {
            return QString::fromLatin1(why) + QString::fromLatin1(allowed);
        }
    }
    if (choices.verifyOnly && !inSnapshotRange(verifyCount))
        return QString::fromLatin1(BackupRequestText::kBadVerifyCount);
    if (!isOfferedGroup(choices.managementGroup, choices.verifyOnly))
        return QString::fromLatin1(noGroupText ? noGroupText : BackupRequestText::kNoManagementGroup);

    // The parsed fields are stored even where the run does not use them and they were not checked;
    // requestNumber holds the one that counts.
    if (numbers) {
        numbers->keepCount = keepCount;
        numbers->keepDays = keepDays;
        numbers->verifyCount = verifyCount;
        if (choices.verifyOnly)
            numbers->requestNumber = static_cast<float>(verifyCount);
        else if (!choices.deleteBackups)
            numbers->requestNumber = kNoDeletionNumber;
        else if (rule == int(KVR_RETAIN_BY_COUNT))
            numbers->requestNumber = static_cast<float>(keepCount);
        else
            numbers->requestNumber = static_cast<float>(keepDays);
    }
    return QString();
}

QString DescribeAgeUnderADay(double days)
{
    const KvrAgeParts age = SplitAgeInDays(days);
    if (age.days >= 1)
        return QStringLiteral("1 day");
    // Zero parts are left out: 1 hour, 0 minutes and 30 seconds reads "1 hour 30 seconds".
    QStringList parts;
    if (age.hours)
        parts << plural(age.hours, "hour", "hours");
    if (age.minutes)
        parts << plural(age.minutes, "minute", "minutes");
    if (age.seconds)
        parts << plural(age.seconds, "second", "seconds");
    return parts.isEmpty() ? QStringLiteral("less than a second") : parts.join(QLatin1Char(' '));
}

// An empty result means there is nothing to ask: the run only verifies, deletes nothing, deletes
// by count, or keeps at least a day.
QString BackupConfirmationQuestion(const KvrBackupChoices& choices, const KvrBackupNumbers& numbers)
{
    if (choices.verifyOnly || !choices.deleteBackups || normalizedRule(choices.deleteRule) != int(KVR_RETAIN_BY_AGE))
        return QString();
    // What the server is given, not the text: "0.99999999" is a day to it.
    const double days = double(numbers.requestNumber);
    if (!(days < 1))
        return QString();
    return QString::asprintf(BackupRequestText::kShortAgeQuestion, qUtf16Printable(DescribeAgeUnderADay(days)));
}

// Expects numbers filled by a successful ValidateBackupChoices for the same choices.
std::unique_ptr<KVR_BACKUP_REQUEST> BuildBackupRequestRecord(const KvrBackupChoices& choices,
                                                             const KvrBackupNumbers& numbers,
                                                             const KvrBackupEnvironment& environment)
{
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = environment.exchangeServer;
    request->verificationComputer = choices.verificationServer;
    request->retentionValue = numbers.requestNumber;
    request->retentionRule = static_cast<DWORD>(normalizedRule(choices.deleteRule));
    request->verifyAfterBackup = choices.verifyAfterBackup ? 1 : 0;
    // Leaving logs out needs VSS; without it the user's choice is overruled.
    request->skipTruncatedLogs = environment.vssMode && choices.skipTruncatedLogs ? 1 : 0;
    request->verifyBackedUpLogs = choices.verifyOnly || choices.verifyAfterBackup ? 1 : 0;
    request->deleteOlderBackups = choices.deleteBackups ? 1 : 0;
    request->naming = environment.naming == KVR_NAMING_UNIQUE ? KVR_NAMING_UNIQUE : KVR_NAMING_RECENT;
    // The record holds the opposite of the user's choice.
    request->noRetainUpToMinute = choices.retainUpToMinute ? 0 : 1;
    request->updateFarlink = choices.updateFarlink ? 1 : 0;
    request->noMountPointSwitch = environment.noMountPointSwitch ? 1 : 0;
    // A path of one character or none is not passed on; the field keeps its initial value.
    if (environment.mountPointDir.size() > 1)
        request->mountPointDir = environment.mountPointDir;
    request->throttleIoCount = environment.throttleEnabled ? environment.throttleIoCount : 0;
    request->managementGroup = static_cast<DWORD>(choices.managementGroup);
    return request;
}

// Fills just the settings the run used; the rest keep the initial values of KvrBackupWriteBack. A
// verify-only run sets none of the deletion settings.
KvrBackupWriteBack BackupWriteBack(const KvrBackupChoices& choices, const KvrBackupNumbers& numbers)
{
    KvrBackupWriteBack writeBack;
    if (choices.verifyOnly) {
        writeBack.verifyLastNSnapshot = static_cast<DWORD>(numbers.verifyCount);
        return writeBack;
    }
    const int rule = normalizedRule(choices.deleteRule);
    writeBack.keepLastNSnapshotOpt = static_cast<DWORD>(rule);
    // The rule is remembered even without deletion; its number is not.
    if (!choices.deleteBackups)
        return writeBack;
    // The age is written from the double, not the rounded float, in the shortest form that reads
    // back the same: 0.1 is stored as "0.1".
    if (rule == int(KVR_RETAIN_BY_COUNT))
        writeBack.keepLastNSnapshot = static_cast<DWORD>(numbers.keepCount);
    else
        writeBack.keepLastNSnapshotOlder = QString::number(numbers.keepDays, 'g', QLocale::FloatingPointShortest);
    return writeBack;
}
