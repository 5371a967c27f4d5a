/*
 * Checks how the texts and switches of a backup form turn into numbers, refusals, a confirmation
 * question, a request record and settings to save. Qt Test feeds the rows of a function ending in
 * _data to the slot of the same name without that ending. The later stages depend on
 * ValidateBackupChoices: it fills a KvrBackupNumbers, which the tests then hand to
 * BackupConfirmationQuestion, BuildBackupRequestRecord or BackupWriteBack, so validation has to
 * come first. The slots build their own input and share no members. The one process-wide setting
 * touched is LC_NUMERIC, which CommaLocale changes and puts back.
 */
#include "backup/backuprequest.h"

#include <QtTest>

#include <climits>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

// The refusal texts are compared in full, so a change of wording, even of a line break, has to be
// made both here and in the code under test.
const QString kBadKeepCount = QStringLiteral("Invalid number of snapshots to keep after the backup.\n\n"
                                             "Enter a number of backups from 1 to 254.");
const QString kBadVerifyCount = QStringLiteral("Invalid number of snapshots to run database verification.\n\n"
                                               "Enter a number of backups from 1 to 254.");
// Must stay above the constants that append it: objects in one source file are initialized in the
// order they are defined, and a later position would have them read a string not yet constructed.
const QString kDaysAllowed = QStringLiteral("\n\nEnter the age as a positive number of days, such as 7 or 0.5.");
const QString kDaysZero = QStringLiteral("You cannot delete backup in 0 days old.") + kDaysAllowed;
const QString kDaysNotANumber = QStringLiteral("The age of the backups to delete is not a number.") + kDaysAllowed;
const QString kDaysNegative = QStringLiteral("The age of the backups to delete cannot be negative.") + kDaysAllowed;
// Differs from the zero text: the input is above 0 as a double but becomes 0 when narrowed to
// float, as 1e-50 does.
const QString kDaysTooSmall = QStringLiteral("The age of the backups to delete is too close to 0 days.") + kDaysAllowed;
// Has its own ending with an upper limit in place of kDaysAllowed. The 3.4e38 is roughly the
// largest finite float, the type in which the request carries its number.
const QString kDaysTooLarge = QStringLiteral("The age of the backups to delete is too large.\n\n"
                                             "Enter the age as a positive number of days, at most 3.4e38.");
// Taken from the header's constant, so the rows using it check which refusal is given and not how
// it is worded.
const QString kNoGroup = QString::fromLatin1(BackupRequestText::kNoManagementGroup);

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives a baseline that passes validation, so a test that overrides one field sees the effect of
// that field. The three texts hold different numbers, which shows which one was read: 5 when
// keeping by count, 2.5 when keeping by age, 3 when verifying only.
KvrBackupChoices choicesFor(bool verifyOnly, bool deleteBackups, int rule)
{
    KvrBackupChoices choices;
    choices.verifyOnly = verifyOnly;
    choices.deleteBackups = deleteBackups;
    choices.deleteRule = rule;
    choices.keepCountText = QStringLiteral("5");
    choices.keepDaysText = QStringLiteral("2.5");
    choices.verifyCountText = QStringLiteral("3");
    choices.managementGroup = KVR_MGMT_DAILY;
    choices.verificationServer = QStringLiteral("VERIFY01");
    return choices;
}

// Sets LC_NUMERIC to a locale that writes a decimal comma, and puts the
// previous one back.
class CommaLocale {
public:
    // Locale names and installed locales differ between systems, so several spellings are tried
    // and the first accepted one ends the search. A failed setlocale returns null and changes
    // nothing, so if none is accepted the old locale stays in force and m_active stays false.
    CommaLocale()
    {
        // A null name asks for the current locale without changing it. The answer is copied into a
        // std::string because the setlocale calls below may overwrite the buffer it points to.
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                m_active = true;
                return;
            }
        }
    }
    // Runs also when a failed QCOMPARE or a QSKIP leaves the test early, so the decimal comma
    // doesn't leak into later tests.
    ~CommaLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }
    bool active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// data function is tied to its test by name alone, so the two must be renamed together.
class TestBackupRequest : public QObject {
    Q_OBJECT
private slots:
    void parseInt_data();
    void parseInt();
    void parseDouble_data();
    void parseDouble();
    void readingIgnoresLocale();
    void refusals_data();
    void refusals();
    void shortAgeIsAsked_data();
    void shortAgeIsAsked();
    void requestFields_data();
    void requestFields();
    void requestPassesChoicesThrough();
    void writeBack_data();
    void writeBack();
};

// The rows pin down the reading rules: leading blanks are skipped, one sign may follow, then ASCII
// digits are taken up to the first other character. No digits gives 0, and values outside the int
// range stop at INT_MAX or INT_MIN.
void TestBackupRequest::parseInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0;
    QTest::newRow("digits then letters") << QStringLiteral("12x") << 12;
    QTest::newRow("blanks around") << QStringLiteral(" 7 ") << 7;
    QTest::newRow("tabs and line breaks") << QStringLiteral("\t\r\n\v\f42") << 42;
    QTest::newRow("plus") << QStringLiteral("+5") << 5;
    QTest::newRow("minus") << QStringLiteral("-5") << -5;
    QTest::newRow("minus zero") << QStringLiteral("-0") << 0;
    // The digits must follow the sign directly; a blank or a second sign there means no number was
    // found, hence 0.
    QTest::newRow("blank after sign") << QStringLiteral("- 5") << 0;
    QTest::newRow("two signs") << QStringLiteral("+-5") << 0;
    QTest::newRow("leading zeros") << QStringLiteral("007") << 7;
    QTest::newRow("fraction cut") << QStringLiteral("1.5") << 1;
    QTest::newRow("exponent not read") << QStringLiteral("1e3") << 1;
    // Reading takes the 0 and stops at the x, so the result is 0 and not 26.
    QTest::newRow("hex not read") << QStringLiteral("0x1A") << 0;
    // These are an Arabic-Indic three and a full-width two. Unicode-aware digit tests such as
    // QChar::isDigit accept them, so the reader has to compare against '0' to '9'.
    QTest::newRow("other scripts' digits") << QStringLiteral("\u0663\uFF12") << 0;
    QTest::newRow("INT_MAX") << QStringLiteral("2147483647") << INT_MAX;
    QTest::newRow("one past INT_MAX") << QStringLiteral("2147483648") << INT_MAX;
    // Cut to 32 bits this would be 1, which lies within the allowed 1 to 254 and would turn an
    // absurd count into a valid one.
    QTest::newRow("2^32 + 1 does not wrap") << QStringLiteral("4294967297") << INT_MAX;
    // Too large for 64 bits as well, so a wider accumulator alone is not enough; the reader has to
    // stop at the limit while it goes through the digits.
    QTest::newRow("huge") << QStringLiteral("99999999999999999999999999") << INT_MAX;
    // The magnitude is one more than INT_MAX, so building a positive int first and negating it
    // afterwards would overflow.
    QTest::newRow("INT_MIN") << QStringLiteral("-2147483648") << INT_MIN;
    QTest::newRow("one past INT_MIN") << QStringLiteral("-2147483649") << INT_MIN;
    QTest::newRow("huge negative") << QStringLiteral("-99999999999999999999999999") << INT_MIN;
}

void TestBackupRequest::parseInt()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(KvrParseInt(text), expected);
}

// Follows the prefix rule of parseInt, extended by a fraction, an exponent, infinities and NaN.
// The longest valid start of the text counts, the rest is ignored, and a text with no number at
// the start gives 0.
void TestBackupRequest::parseDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0.0;
    QTest::newRow("blanks only") << QStringLiteral("   ") << 0.0;
    QTest::newRow("lone point") << QStringLiteral(".") << 0.0;
    QTest::newRow("lone sign") << QStringLiteral("-") << 0.0;
    QTest::newRow("digits then letters") << QStringLiteral("12x") << 12.0;
    QTest::newRow("blanks around") << QStringLiteral(" 7 ") << 7.0;
    QTest::newRow("fraction") << QStringLiteral("1.5") << 1.5;
    QTest::newRow("leading point") << QStringLiteral(".5") << 0.5;
    QTest::newRow("trailing point") << QStringLiteral("5.") << 5.0;
    // The comma ends the number whatever the locale, which leaves 1 and not 1.5.
    QTest::newRow("comma is no point") << QStringLiteral("1,5") << 1.0;
    QTest::newRow("exponent") << QStringLiteral("1e3") << 1000.0;
    QTest::newRow("capital exponent, sign") << QStringLiteral("\t-3.25E+1") << -32.5;
    QTest::newRow("negative exponent") << QStringLiteral("25e-2") << 0.25;
    // An exponent mark without digits is not part of the number, so 2 stands and the e is left
    // unread. The same goes for e followed by a sign and no digit.
    QTest::newRow("exponent without digits") << QStringLiteral("2e") << 2.0;
    QTest::newRow("exponent sign without digits") << QStringLiteral("2e-x") << 2.0;
    QTest::newRow("plus") << QStringLiteral("+2.5") << 2.5;
    QTest::newRow("minus") << QStringLiteral("-1") << -1.0;
    // The sign of zero is kept here, whereas a lone minus, which is no number at all, gives a
    // positive zero.
    QTest::newRow("minus zero") << QStringLiteral("-0") << -0.0;
    QTest::newRow("hex not read") << QStringLiteral("0x10") << 0.0;
    QTest::newRow("many digits") << QStringLiteral("123456789012345678901234567890") << 1.2345678901234568e29;
    // Reading does not narrow to float: 1e40 is an ordinary double. It is ValidateBackupChoices
    // that refuses it, as the row "days 1e40" shows.
    QTest::newRow("beyond float") << QStringLiteral("1e40") << 1e40;
    QTest::newRow("beyond double") << QStringLiteral("1e400") << kInf;
    QTest::newRow("beyond double, negative") << QStringLiteral("-1e400") << -kInf;
    QTest::newRow("below double") << QStringLiteral("1e-400") << 0.0;
    // The exponent itself does not fit in a 64-bit integer, so collecting its digits must not wrap
    // around to a small or negative power.
    QTest::newRow("huge exponent") << QStringLiteral("1e99999999999999999999") << kInf;
    QTest::newRow("inf") << QStringLiteral("inf") << kInf;
    QTest::newRow("Infinity, negative") << QStringLiteral(" -Infinity") << -kInf;
    // Only "inf" and "infinity" are whole words here; a partly written "infinity" falls back to
    // its first three letters, while "in" is too short to count.
    QTest::newRow("infinit reads inf") << QStringLiteral("infinit") << kInf;
    QTest::newRow("in") << QStringLiteral("in") << 0.0;
    QTest::newRow("nan") << QStringLiteral("nan") << kNaN;
    QTest::newRow("NAN with payload") << QStringLiteral("NAN(12ab)") << kNaN;
    QTest::newRow("nan then letters") << QStringLiteral("nanx") << kNaN;
    // The payload in brackets is optional, so a missing closing bracket still leaves the NaN read
    // from the first three letters.
    QTest::newRow("unclosed payload") << QStringLiteral("nan(12") << kNaN;
}

void TestBackupRequest::parseDouble()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double value = KvrParseDouble(text);
    // NaN is not equal even to itself, so it is tested by kind, and the value and sign comparisons
    // below are skipped.
    if (std::isnan(expected)) {
        QVERIFY2(std::isnan(value), qPrintable(QString::number(value)));
        return;
    }
    QCOMPARE(value, expected);
    // QCOMPARE allows doubles a small relative difference and takes 0.0 and -0.0 as equal, so the
    // sign needs a check of its own.
    QCOMPARE(std::signbit(value), std::signbit(expected));
}

void TestBackupRequest::readingIgnoresLocale()
{
    // Has to be a named object: a temporary would be destroyed at the end of this line and restore
    // the old locale before anything is read.
    CommaLocale comma;
    // Without such a locale the checks below would pass without showing anything, so the test is
    // reported as skipped.
    if (!comma.active())
        QSKIP("no locale with a decimal comma is installed");

    // A reader based on the C locale would stop at the point here and return 1, and would take the
    // comma text below as 1.5.
    QCOMPARE(KvrParseDouble(QStringLiteral("1.5")), 1.5);
    QCOMPARE(KvrParseDouble(QStringLiteral("1,5")), 1.0);
    QCOMPARE(KvrParseDouble(QStringLiteral("2.5e1")), 25.0);

    KvrBackupChoices choices = choicesFor(false, true, KVR_RETAIN_BY_AGE);
    choices.keepDaysText = QStringLiteral("1.5");
    KvrBackupNumbers numbers;
    QCOMPARE(ValidateBackupChoices(choices, &numbers), QString());
    QCOMPARE(numbers.requestNumber, 1.5f);
    // The saved text needs a decimal point under this locale too, since KvrParseDouble would read
    // a saved "1,5" back as 1.
    QCOMPARE(BackupWriteBack(choices, numbers).keepLastNSnapshotOlder, std::optional<QString>(QStringLiteral("1.5")));
}

// A row holds the form's input, then the expected refusal and the number. Accepted rows have a
// null refusal; in refused rows the 0.f merely fills the column, as refusals() does not look at
// it.
void TestBackupRequest::refusals_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<bool>("deleteBackups");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("keepCount");
    QTest::addColumn<QString>("keepDays");
    QTest::addColumn<QString>("verifyCount");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<float>("number"); // the request's number when accepted

    const int age = KVR_RETAIN_BY_AGE;
    const int count = KVR_RETAIN_BY_COUNT;
    const QString none;
    // The return type is spelled out because a lambda would otherwise return QTestData by value,
    // and QTestData cannot be copied. Values streamed into it must match the columns in order and
    // type, which is why the numbers are written as floats; plain character literals are stored as
    // QString.
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    // Keeping by count.
    row("count 0") << false << true << count << "0" << "7" << "3" << 0 << kBadKeepCount << 0.f;
    row("count 255") << false << true << count << "255" << "7" << "3" << 0 << kBadKeepCount << 0.f;
    row("count -1") << false << true << count << "-1" << "7" << "3" << 0 << kBadKeepCount << 0.f;
    row("count abc") << false << true << count << "abc" << "7" << "3" << 0 << kBadKeepCount << 0.f;
    // Relies on KvrParseInt stopping at INT_MAX; a wrapped value would be 1 and be accepted.
    row("count 2^32+1") << false << true << count << "4294967297" << "7" << "3" << 0 << kBadKeepCount << 0.f;
    row("count 1") << false << true << count << "1" << "7" << "3" << 0 << none << 1.f;
    row("count 254") << false << true << count << "254" << "7" << "3" << 0 << none << 254.f;
    row("count 12x") << false << true << count << " 12x" << "7" << "3" << 0 << none << 12.f;
    // A text belonging to the rule not chosen is not checked: -1 days would be refused when
    // keeping by age, but here the count 5 is used.
    row("count rule ignores days") << false << true << count << "5" << "-1" << "3" << 0 << none << 5.f;

    // Keeping by age.
    row("days 0") << false << true << age << "5" << "0" << "3" << 0 << kDaysZero << 0.f;
    // Counts as zero and not as negative, so the choice of message must not rest on the sign bit
    // that KvrParseDouble keeps.
    row("days -0") << false << true << age << "5" << "-0" << "3" << 0 << kDaysZero << 0.f;
    row("days 0.000") << false << true << age << "5" << "0.000" << "3" << 0 << kDaysZero << 0.f;
    row("days -1") << false << true << age << "5" << "-1" << "3" << 0 << kDaysNegative << 0.f;
    row("days -0.5") << false << true << age << "5" << "-0.5" << "3" << 0 << kDaysNegative << 0.f;
    // Reads as minus infinity. Being negative decides the message, ahead of being too large.
    row("days -1e400") << false << true << age << "5" << "-1e400" << "3" << 0 << kDaysNegative << 0.f;
    // KvrParseDouble gives 0 for this text just as for "0", so the value alone cannot tell the two
    // refusals apart; validation also has to know whether a number was found.
    row("days abc") << false << true << age << "5" << "abc" << "3" << 0 << kDaysNotANumber << 0.f;
    row("days empty") << false << true << age << "5" << "" << "3" << 0 << kDaysNotANumber << 0.f;
    row("days lone point") << false << true << age << "5" << "." << "3" << 0 << kDaysNotANumber << 0.f;
    row("days nan") << false << true << age << "5" << "nan" << "3" << 0 << kDaysNotANumber << 0.f;
    row("days inf") << false << true << age << "5" << "inf" << "3" << 0 << kDaysTooLarge << 0.f;
    // Finite as a double but beyond the float range. Narrowed to float unchecked, it could not be
    // held as a finite age.
    row("days 1e40") << false << true << age << "5" << "1e40" << "3" << 0 << kDaysTooLarge << 0.f;
    row("days 1e400") << false << true << age << "5" << "1e400" << "3" << 0 << kDaysTooLarge << 0.f;
    // Above zero as a double, yet 0 as a float. Checking only the double would let a request
    // through that keeps backups for 0 days.
    row("days 1e-50, zero as float") << false << true << age << "5" << "1e-50" << "3" << 0 << kDaysTooSmall << 0.f;
    row("days 0.5") << false << true << age << "5" << "0.5" << "3" << 0 << none << 0.5f;
    row("days 7") << false << true << age << "0" << " 7 " << "3" << 0 << none << 7.f;
    row("days 3e38") << false << true << age << "5" << "3e38" << "3" << 0 << none << 3e38f;
    row("age rule ignores count") << false << true << age << "0" << "2.5" << "3" << 0 << none << 2.5f;
    // The value 7 is neither rule constant. It is handled as keeping by age, so the days text is
    // checked and the count text is not.
    row("odd rule reads as age, bad") << false << true << 7 << "5" << "0" << "3" << 0 << kDaysZero << 0.f;
    row("odd rule reads as age, good") << false << true << 7 << "0" << "4" << "3" << 0 << none << 4.f;

    // Without deletion neither text counts.
    row("no deletion, count rule") << false << false << count << "0" << "abc" << "3" << 0 << none << 8.f;
    // With deletion off, the number is 8 under either rule and the texts are not checked, so even
    // -1 days is accepted.
    row("no deletion, age rule") << false << false << age << "0" << "-1" << "3" << 0 << none << 8.f;

    // Verifying only.
    row("backup ignores verify text") << false << true << count << "5" << "7" << "abc" << 0 << none << 5.f;
    // Verifying only takes its number from the verification count, within the same limits of 1 to
    // 254. The keep count and the age are ignored even with deletion switched on, as two rows
    // below show.
    row("verify 0") << true << false << age << "5" << "7" << "0" << 0 << kBadVerifyCount << 0.f;
    row("verify 255") << true << false << age << "5" << "7" << "255" << 0 << kBadVerifyCount << 0.f;
    row("verify abc") << true << false << age << "5" << "7" << "abc" << 0 << kBadVerifyCount << 0.f;
    row("verify 1") << true << false << age << "5" << "7" << "1" << 0 << none << 1.f;
    row("verify 254") << true << false << age << "5" << "7" << "254" << 0 << none << 254.f;
    row("verify ignores bad days") << true << true << age << "5" << "abc" << "3" << 0 << none << 3.f;
    row("verify ignores bad count") << true << true << count << "0" << "7" << "3" << 0 << none << 3.f;

    // Management groups.
    row("backup, no group") << false << true << age << "5" << "7" << "3" << -1 << kNoGroup << 0.f;
    row("backup, weekly") << false << true << age << "5" << "7" << "3" << 2 << none << 7.f;
    // The accepted groups depend on the mode: a backup takes 0 and 2 but refuses 4, while
    // verifying only takes 4. Both refuse -1 and 3.
    row("backup, monthly") << false << true << age << "5" << "7" << "3" << 3 << kNoGroup << 0.f;
    row("backup, all") << false << true << age << "5" << "7" << "3" << 4 << kNoGroup << 0.f;
    row("verify, no group") << true << false << age << "5" << "7" << "3" << -1 << kNoGroup << 0.f;
    row("verify, monthly") << true << false << age << "5" << "7" << "3" << 3 << kNoGroup << 0.f;
    row("verify, all") << true << false << age << "5" << "7" << "3" << 4 << none << 3.f;
    row("verify, 5") << true << false << age << "5" << "7" << "3" << 5 << kNoGroup << 0.f;

    // The first failing check wins.
    row("bad count before group") << false << true << count << "0" << "7" << "3" << -1 << kBadKeepCount << 0.f;
    // Both the age and the group are wrong here. The number is checked first, so its message is
    // the one returned.
    row("bad days before group") << false << true << age << "5" << "0" << "3" << -1 << kDaysZero << 0.f;
    row("bad verify before group") << true << false << age << "5" << "7" << "0" << -1 << kBadVerifyCount << 0.f;
}

void TestBackupRequest::refusals()
{
    QFETCH(bool, verifyOnly);
    QFETCH(bool, deleteBackups);
    QFETCH(int, rule);
    QFETCH(QString, keepCount);
    QFETCH(QString, keepDays);
    QFETCH(QString, verifyCount);
    QFETCH(int, group);
    QFETCH(QString, refusal);
    QFETCH(float, number);

    KvrBackupChoices choices = choicesFor(verifyOnly, deleteBackups, rule);
    choices.keepCountText = keepCount;
    choices.keepDaysText = keepDays;
    choices.verifyCountText = verifyCount;
    choices.managementGroup = group;

    KvrBackupNumbers numbers;
    // QString compares null and empty as equal, so an accepted row matches whether validation
    // returns a null or an empty string.
    QCOMPARE(ValidateBackupChoices(choices, &numbers), refusal);
    if (refusal.isEmpty())
        QCOMPARE(numbers.requestNumber, number);
}

// Ages under one day lead to a question that names the age in words, rounded to whole seconds. The
// age is judged after narrowing to float. The rows need valid input because validation must
// succeed before the question is built.
void TestBackupRequest::shortAgeIsAsked_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<bool>("deleteBackups");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("keepDays");
    QTest::addColumn<QString>("age"); // named in the question; empty: nothing is asked

    const int age = KVR_RETAIN_BY_AGE;
    const int count = KVR_RETAIN_BY_COUNT;
    const QString none;
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    // 0.0001 of a day is 0.0001 * 86400 = 8.64 seconds, which rounds to 9.
    row("8.64 seconds") << false << true << age << "0.0001" << "9 seconds";
    row("one second") << false << true << age << "0.0000115741" << "1 second";
    // Rounds to 0 seconds, for which a phrase is used in place of "0 seconds".
    row("under half a second") << false << true << age << "1e-30" << "less than a second";
    row("half a day") << false << true << age << "0.5" << "12 hours";
    row("hours and minutes") << false << true << age << "0.1" << "2 hours 24 minutes";
    // 0.0423 * 86400 = 3654.72, rounded to 3655 seconds: one hour and 55 seconds. The minutes are
    // zero and left out, and a single hour is written in the singular.
    row("an hour and seconds") << false << true << age << "0.0423" << "1 hour 55 seconds";
    // 86399.91 seconds round to 86400, a full day in the wording. The question is still asked,
    // because the age itself is below 1.
    row("rounds up to a day") << false << true << age << "0.999999" << "1 day";
    // The nearest float to this text is exactly 1, so it counts as a full day and nothing is
    // asked, unlike the row above.
    row("a day as a float") << false << true << age << "0.99999999" << none;
    row("one day") << false << true << age << "1" << none;
    row("a week") << false << true << age << "7" << none;
    row("by count") << false << true << count << "0.5" << none;
    row("no deletion") << false << false << age << "0.5" << none;
    row("verify only") << true << true << age << "0.5" << none;
}

void TestBackupRequest::shortAgeIsAsked()
{
    QFETCH(bool, verifyOnly);
    QFETCH(bool, deleteBackups);
    QFETCH(int, rule);
    QFETCH(QString, keepDays);
    QFETCH(QString, age);

    KvrBackupChoices choices = choicesFor(verifyOnly, deleteBackups, rule);
    choices.keepDaysText = keepDays;
    KvrBackupNumbers numbers;
    // Besides checking the row, this fills the numbers from which the question takes the age.
    QCOMPARE(ValidateBackupChoices(choices, &numbers), QString());
    const QString expected =
        age.isEmpty() ? QString()
                      : QStringLiteral("Backups older than ") + age
                            + QStringLiteral(" will be deleted after this backup, which is likely to include the "
                                             "previous backup of each selected storage group.\n\nDo you want to "
                                             "continue?");
    QCOMPARE(BackupConfirmationQuestion(choices, numbers), expected);
}

// The first eight columns are input, the rest the expected record. Most rows change one switch
// against the first row, so a failing row points to the rule that broke.
void TestBackupRequest::requestFields_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<bool>("deleteBackups");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("verifyAfter");
    QTest::addColumn<bool>("vss");
    QTest::addColumn<bool>("throttle");
    QTest::addColumn<QString>("mountDir");
    QTest::addColumn<uint>("naming");
    // Expected fields.
    QTest::addColumn<float>("value");
    QTest::addColumn<uint>("retentionRule");
    QTest::addColumn<int>("skipTruncated");
    QTest::addColumn<int>("runVerification");
    QTest::addColumn<int>("deleteOlder");
    QTest::addColumn<QString>("requestMountDir"); // null = none
    QTest::addColumn<uint>("throttleCount");
    QTest::addColumn<uint>("requestNaming");

    const int age = KVR_RETAIN_BY_AGE;
    const int count = KVR_RETAIN_BY_COUNT;
    const QString mount = QStringLiteral("M:\\Mount");
    const QString none;
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    // Inputs: count "5", days "2.5", verify "3", throttle count 16, truncated logs skipped when allowed.
    row("backup by age") << false << true << age << true << true << true << mount << 1u
                         << 2.5f << 0u << 1 << 1 << 1 << mount << 16u << 1u;
    row("backup by count") << false << true << count << true << true << true << mount << 1u
                           << 5.f << 1u << 1 << 1 << 1 << mount << 16u << 1u;
    // Deletion off gives 8 and a deletion flag of 0, but the retention rule is still passed on: 0
    // for age here, 1 for count in the next row.
    row("backup keeping all, by age") << false << false << age << false << true << false << mount << 0u
                                      << 8.f << 0u << 1 << 0 << 0 << mount << 0u << 0u;
    row("backup keeping all, by count") << false << false << count << true << false << true << none << 1u
                                        << 8.f << 1u << 0 << 1 << 0 << none << 16u << 1u;
    // Skipping truncated logs takes effect only with vssMode on; the choice itself is on in this
    // row, yet the record holds 0.
    row("backup without VSS") << false << true << age << true << false << true << mount << 1u
                              << 2.5f << 0u << 0 << 1 << 1 << mount << 16u << 1u;
    row("backup, no verification") << false << true << count << false << true << true << mount << 1u
                                    << 5.f << 1u << 1 << 0 << 1 << mount << 16u << 1u;
    row("throttle off") << false << true << age << true << true << false << mount << 1u
                        << 2.5f << 0u << 1 << 1 << 1 << mount << 0u << 1u;
    row("mount dir empty") << false << true << age << true << true << true << QString() << 1u
                           << 2.5f << 0u << 1 << 1 << 1 << none << 16u << 1u;
    // A mount directory shorter than two characters is dropped and becomes null, while "M:" in the
    // next row is just long enough.
    row("mount dir one letter") << false << true << age << true << true << true << QStringLiteral("M") << 1u
                                << 2.5f << 0u << 1 << 1 << 1 << none << 16u << 1u;
    row("mount dir two letters") << false << true << age << true << true << true << QStringLiteral("M:") << 1u
                                 << 2.5f << 0u << 1 << 1 << 1 << QStringLiteral("M:") << 16u << 1u;
    row("unique names") << false << true << age << true << true << true << mount << 0u
                        << 2.5f << 0u << 1 << 1 << 1 << mount << 16u << 0u;
    // Naming 7 is turned into 1, and 0 stays 0, so an unexpected setting does not reach the record
    // unchanged.
    row("odd naming reads as recent") << false << true << age << true << true << true << mount << 7u
                                      << 2.5f << 0u << 1 << 1 << 1 << mount << 16u << 1u;
    row("odd rule reads as age") << false << true << 9 << true << true << true << mount << 1u
                                 << 2.5f << 0u << 1 << 1 << 1 << mount << 16u << 1u;
    // Verification runs although verifyAfterBackup is off, because it is the whole purpose of this
    // mode. The choice itself is still copied to the record as false.
    row("verify always runs verification") << true << false << age << false << true << true << mount << 1u
                                           << 3.f << 0u << 1 << 1 << 0 << mount << 16u << 1u;
    // The deletion flag and the rule are copied even when only verifying, but the number comes
    // from the verification count: 3 and not 5.
    row("verify copies deletion") << true << true << count << false << false << false << QStringLiteral("M") << 0u
                                  << 3.f << 1u << 0 << 1 << 1 << none << 0u << 0u;
    row("verify with VSS, by age") << true << true << age << true << true << false << none << 1u
                                   << 3.f << 0u << 1 << 1 << 1 << none << 0u << 1u;
}

void TestBackupRequest::requestFields()
{
    QFETCH(bool, verifyOnly);
    QFETCH(bool, deleteBackups);
    QFETCH(int, rule);
    QFETCH(bool, verifyAfter);
    QFETCH(bool, vss);
    QFETCH(bool, throttle);
    QFETCH(QString, mountDir);
    QFETCH(uint, naming);
    QFETCH(float, value);
    QFETCH(uint, retentionRule);
    QFETCH(int, skipTruncated);
    QFETCH(int, runVerification);
    QFETCH(int, deleteOlder);
    QFETCH(QString, requestMountDir);
    QFETCH(uint, throttleCount);
    QFETCH(uint, requestNaming);

    KvrBackupChoices choices = choicesFor(verifyOnly, deleteBackups, rule);
    choices.verifyAfterBackup = verifyAfter;
    // Fixed to true, so the expected skipTruncated value depends on vssMode alone.
    choices.skipTruncatedLogs = true;
    KvrBackupEnvironment environment;
    environment.exchangeServer = QStringLiteral("EXCH01");
    environment.vssMode = vss;
    environment.throttleEnabled = throttle;
    environment.throttleIoCount = 16;
    environment.mountPointDir = mountDir;
    environment.naming = naming;

    KvrBackupNumbers numbers;
    QCOMPARE(ValidateBackupChoices(choices, &numbers), QString());
    // The caller owns the record, which is freed when the test function ends.
    const std::unique_ptr<KVR_BACKUP_REQUEST> request = BuildBackupRequestRecord(choices, numbers, environment);
    QVERIFY(request);

    QCOMPARE(request->exchangeServer, QStringLiteral("EXCH01"));
    QCOMPARE(request->verificationComputer, QStringLiteral("VERIFY01"));
    QCOMPARE(request->retentionValue, value);
    // QCOMPARE needs the same type on both sides, so the uint and bool columns are cast to the
    // record's DWORD and BOOL.
    QCOMPARE(request->retentionRule, DWORD(retentionRule));
    QCOMPARE(request->verifyAfterBackup, BOOL(verifyAfter));
    QCOMPARE(request->skipTruncatedLogs, skipTruncated);
    QCOMPARE(request->verifyBackedUpLogs, runVerification);
    QCOMPARE(request->deleteOlderBackups, deleteOlder);
    QCOMPARE(request->naming, DWORD(requestNaming));
    QCOMPARE(request->mountPointDir, requestMountDir);
    // A null and an empty QString compare equal, so the line above cannot tell "no directory" from
    // an empty one.
    QCOMPARE(request->mountPointDir.isNull(), requestMountDir.isNull());
    QCOMPARE(request->throttleIoCount, DWORD(throttleCount));
    QCOMPARE(request->managementGroup, DWORD(KVR_MGMT_DAILY));
    // Filled per backup set by the worker.
    QVERIFY(request->reportName.isNull());
    QCOMPARE(request->runCommand, 0);
    QVERIFY(request->groupNames.isEmpty());
}

void TestBackupRequest::requestPassesChoicesThrough()
{
    // The switches the frame and the Advanced Options set, both ways round.
    for (const bool on : {false, true}) {
        // Verifying only is chosen because KVR_MGMT_ALL has to pass validation below, and a backup
        // refuses the group that covers all.
        KvrBackupChoices choices = choicesFor(true, false, KVR_RETAIN_BY_AGE);
        choices.retainUpToMinute = on;
        choices.updateFarlink = on;
        choices.managementGroup = on ? KVR_MGMT_ALL : KVR_MGMT_STANDARD;
        KvrBackupEnvironment environment;
        environment.noMountPointSwitch = on;
        KvrBackupNumbers numbers;
        QCOMPARE(ValidateBackupChoices(choices, &numbers), QString());
        const auto request = BuildBackupRequestRecord(choices, numbers, environment);
        // The record stores the opposite of the choice: retaining up to the minute switched on
        // gives 0.
        QCOMPARE(request->noRetainUpToMinute, on ? 0 : 1);
        QCOMPARE(request->updateFarlink, on ? 1 : 0);
        QCOMPARE(request->noMountPointSwitch, on ? 1 : 0);
        QCOMPARE(request->managementGroup, DWORD(on ? KVR_MGMT_ALL : KVR_MGMT_STANDARD));
    }
}

// Which settings are saved depends on the mode: the verification count alone when verifying,
// otherwise the rule, plus the count or the age if backups are deleted. Settings not written must
// stay unset, so that saved values are not overwritten.
void TestBackupRequest::writeBack_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<bool>("deleteBackups");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("keepCount");
    QTest::addColumn<QString>("keepDays");
    QTest::addColumn<QString>("verifyCount");
    // -1 / null: not written.
    QTest::addColumn<int>("verifyLast");
    QTest::addColumn<int>("keepOpt");
    QTest::addColumn<int>("keepLast");
    QTest::addColumn<QString>("keepOlder");

    const int age = KVR_RETAIN_BY_AGE;
    const int count = KVR_RETAIN_BY_COUNT;
    const QString none;
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("verify writes its count only") << true << true << age << "0" << "abc" << "12" << 12 << -1 << -1 << none;
    row("verify, count rule") << true << true << count << "0" << "7" << " 4x" << 4 << -1 << -1 << none;
    // The parsed number is saved, not the typed text, so "12x" becomes 12. The unreadable age is
    // neither checked nor written under this rule.
    row("keep by count") << false << true << count << "12x" << "abc" << "0" << -1 << 1 << 12 << none;
    row("keep by age, whole days") << false << true << age << "0" << "7" << "0" << -1 << 0 << -1 << "7";
    row("keep by age, text as read") << false << true << age << "0" << " 1.5 days" << "0" << -1 << 0 << -1 << "1.5";
    row("keep by age, trailing zero") << false << true << age << "0" << "2.50" << "0" << -1 << 0 << -1 << "2.5";
    // 0.1 has no exact float form. The text must be the short "0.1" and not the digits that appear
    // when the float is widened to double, about 0.10000000149.
    row("keep by age, tenth") << false << true << age << "0" << "0.1" << "0" << -1 << 0 << -1 << "0.1";
    // Large values are written out in plain digits, so the exponent the user typed does not come
    // back.
    row("keep by age, exponent") << false << true << age << "0" << "1e3" << "0" << -1 << 0 << -1 << "1000";
    row("odd rule writes age") << false << true << 5 << "0" << "3" << "0" << -1 << 0 << -1 << "3";
    // The saved count and age stay as they were when nothing is deleted.
    row("no deletion, count rule") << false << false << count << "0" << "abc" << "0" << -1 << 1 << -1 << none;
    // The rule is saved even with deletion off, 0 for age here, so the next form can show the last
    // choice.
    row("no deletion, age rule") << false << false << age << "0" << "abc" << "0" << -1 << 0 << -1 << none;
}

void TestBackupRequest::writeBack()
{
    QFETCH(bool, verifyOnly);
    QFETCH(bool, deleteBackups);
    QFETCH(int, rule);
    QFETCH(QString, keepCount);
    QFETCH(QString, keepDays);
    QFETCH(QString, verifyCount);
    QFETCH(int, verifyLast);
    QFETCH(int, keepOpt);
    QFETCH(int, keepLast);
    QFETCH(QString, keepOlder);

    KvrBackupChoices choices = choicesFor(verifyOnly, deleteBackups, rule);
    choices.keepCountText = keepCount;
    choices.keepDaysText = keepDays;
    choices.verifyCountText = verifyCount;
    KvrBackupNumbers numbers;
    QCOMPARE(ValidateBackupChoices(choices, &numbers), QString());
    const KvrBackupWriteBack written = BackupWriteBack(choices, numbers);

    // Turns a column's -1 into an empty optional. A direct cast would give 4294967295, since DWORD
    // is unsigned, and the check would expect a written value.
    auto expected = [](int v) { return v < 0 ? std::optional<DWORD>() : std::optional<DWORD>(DWORD(v)); };
    QCOMPARE(written.verifyLastNSnapshot, expected(verifyLast));
    QCOMPARE(written.keepLastNSnapshotOpt, expected(keepOpt));
    QCOMPARE(written.keepLastNSnapshot, expected(keepLast));
    // Tests for null and not for empty, so that a null column alone stands for "not written".
    QCOMPARE(written.keepLastNSnapshotOlder,
             keepOlder.isNull() ? std::optional<QString>() : std::optional<QString>(keepOlder));
}

// Supplies a main with a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBackupRequest)
#include "tst_backuprequest.moc"
