#include "engine/commandargs.h"

#include "platform/win/winpath.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

const char kNoMatchText[] =
    "Unable to find the matched Kovarin arguments for the command, the command did not run after operation.";

enum class Var { None, ExchSnapshot, InfoSnapshot, DrevlinName, DrevlinPath };

struct Token {
    Var var = Var::None;
};

const char* varName(Var var)
{
    switch (var) {
    case Var::ExchSnapshot: return "$ExchSnapshot";
    case Var::InfoSnapshot: return "$InfoSnapshot";
    case Var::DrevlinName: return "$DrevlinName";
    case Var::DrevlinPath: return "$DrevlinPath";
    case Var::None: break;
    }
    return "";
}

Token classify(const QString& word)
{
    QString name = word;
    Token token;
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    for (Var var : {Var::ExchSnapshot, Var::InfoSnapshot, Var::DrevlinName, Var::DrevlinPath}) {
        if (name.compare(QLatin1String(varName(var)), Qt::CaseInsensitive) == 0) {
            token.var = var;
            return token;
        }
    }
    return Token{};
}

// The blank at the very start belongs to the first word; the words end at
// the first empty one (a trailing blank).
QStringList splitWords(const QString& line)
{
    QStringList words;
    qsizetype start = 0;
    while (start < line.size()) {
        const qsizetype sep = line.indexOf(QLatin1Char(' '), start == 0 ? 1 : start);
        const QString word = line.mid(start, sep < 0 ? -1 : sep - start);
        if (word.isEmpty())
            break;
        words.append(word);
        if (sep < 0)
            break;
        start = sep + 1;
    }
    return words;
}

bool isLineSeparator(char32_t ucs) { return ucs == 0x2028 || ucs == 0x2029; }

// The host's shell would act on these even inside the quotes: a double
// quote ends the quoting, % and ! expand variables, and a control, format
// or line/paragraph separator character (line break, direction override)
// changes the line.
bool hasBadCharacter(const QString& value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        char32_t ucs = c.unicode();
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            ucs = QChar::surrogateToUcs4(c, value.at(i + 1));
            ++i;
        }
        if (ucs == U'"' || ucs == U'%' || ucs == U'!' || ucs < 0x20 || !QChar::isPrint(ucs) || isLineSeparator(ucs))
            return true;
    }
    return false;
}

QString shownValue(const QString& value)
{
    QString shown;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            const char32_t ucs = QChar::surrogateToUcs4(c, value.at(i + 1));
            if (QChar::isPrint(ucs)) {
                shown += c;
                shown += value.at(i + 1);
            } else {
                shown += QString::asprintf("\\x%02X", unsigned(ucs));
            }
            ++i;
        } else if (c.unicode() < 0x20 || !c.isPrint() || isLineSeparator(c.unicode())) {
            shown += QString::asprintf("\\x%02X", unsigned(c.unicode()));
        } else {
            shown += c;
        }
    }
    return shown;
}

// The value as one quoted argument. Backslashes right before the closing
// quote would escape it (E:\ must not become "E:\"), so they are doubled;
// the value itself holds no quote.
QString quotedValue(const QString& value)
{
    qsizetype trailing = 0;
    while (trailing < value.size() && value.at(value.size() - 1 - trailing) == QLatin1Char('\\'))
        ++trailing;
    return QLatin1Char('"') + value + QString(trailing, QLatin1Char('\\')) + QLatin1Char('"');
}

class Output {
public:
    // False (and the refusal in error) when the value cannot go on the line.
    bool append(const Token& token, QString value)
    {
        const bool snapshot = token.var == Var::ExchSnapshot || token.var == Var::InfoSnapshot;
        if (snapshot)
            value = value.toLower();
        if (hasBadCharacter(value)) {
            m_error = QString::asprintf("The value of %s from the server, [%ls], contains a double quote, a percent "
                                        "sign, an exclamation mark, a line separator or a control character. The "
                                        "command did not run after operation.",
                                        varName(token.var), qUtf16Printable(shownValue(value)));
            return false;
        }
        const int limit = snapshot ? kMaxSnapshotNameLength : kMaxDrevlinValueLength;
        if (value.size() > limit) {
            m_error = QString::asprintf("The value of %s from the server is longer than %d characters. The command "
                                        "did not run after operation.",
                                        varName(token.var), limit);
            return false;
        }
        // Quoted always: the host's shell takes & | < > ^ literally only there.
        m_text += quotedValue(value);
        m_text += QLatin1Char(' ');
        return true;
    }

    ExpandedArguments finish(bool refused) const
    {
        ExpandedArguments out;
        if (refused) {
            out.error = m_error;
        } else if (m_text.isEmpty()) {
            out.error = QString::fromLatin1(kNoMatchText);
        } else {
            out.ok = true;
            out.arguments = m_text;
        }
        return out;
    }

private:
    QString m_text;
    QString m_error;
};

// A cursor over positions some of which lack the value: a use takes the
// next position that has it, wrapping, and looks at each position at most
// once, so a run without any value adds nothing instead of looping.
struct Cursor {
    size_t next = 0;

    bool take(size_t count, const std::function<QString(size_t)>& valueAt, QString* value)
    {
        for (size_t i = 0; i < count; ++i) {
            const size_t p = (next + i) % count;
            const QString v = valueAt(p);
            if (!v.isEmpty()) {
                next = (p + 1) % count;
                *value = v;
                return true;
            }
        }
        return false;
    }
};

// Repairs and splits the line; false with the error in out when it cannot.
bool prepare(const QString& raw, QStringList* words, ExpandedArguments* out)
{
    QString line;
    if (!RepairCommandArguments(raw, &line, &out->error))
        return false;
    // A leading blank would glue itself to the first word and silently drop
    // its variable, shifting every argument after it.
    qsizetype lead = 0;
    while (lead < line.size() && line.at(lead) == QLatin1Char(' '))
        ++lead;
    *words = splitWords(line.mid(lead));
    return true;
}

} // namespace

bool RepairCommandArguments(const QString& raw, QString* repaired, QString* error)
{
    QString a = raw;
    // Every kind of line break, and a tab, separates words as a blank does.
    a.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : a) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == u'\t' || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    if (a.contains(QLatin1String("   "))) {
        a.replace(QLatin1String("   "), QLatin1String(" "));
        if (a.contains(QLatin1String("   ")))
            a.replace(QLatin1String("   "), QLatin1String(" "));
    }
    a.replace(QLatin1String("  "), QLatin1String(" "));
    if (a.contains(QLatin1String("  "))) {
        if (error)
            *error = QStringLiteral("Invalid command arguments. You cannot have more than one space between the "
                                    "arguments. The command did not run after operation.");
        return false;
    }
    *repaired = a;
    return true;
}

bool HasCommandVariable(const QString& arguments)
{
    const QStringList words = arguments.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(), [](const QString& w) { return classify(w).var != Var::None; });
}

ExpandedArguments ExpandBackupArguments(const QString& arguments, const std::vector<const KVR_BACKUP_RESULT*>& results)
{
    ExpandedArguments out;
    QStringList words;
    if (!prepare(arguments, &words, &out))
        return out;

    std::vector<const KVR_SG_BACKUP_RESULT*> entries;
    for (const KVR_BACKUP_RESULT* result : results) {
        if (!result)
            continue;
        for (const KVR_SG_BACKUP_RESULT& e : result->entries)
            entries.push_back(&e);
    }

    Cursor exchCursor, infoCursor, drevlinCursor;
    Output o;
    for (const QString& word : words) {
        const Token token = classify(word);
        QString value;
        bool found = false;
        switch (token.var) {
        case Var::None:
            continue;
        case Var::ExchSnapshot:
            found = exchCursor.take(results.size(), [&](size_t p) {
                return results[p] ? results[p]->exchSnapshotName : QString();
            }, &value);
            break;
        case Var::InfoSnapshot:
            found = infoCursor.take(results.size(), [&](size_t p) {
                return results[p] ? results[p]->infoSnapshotName : QString();
            }, &value);
            break;
        case Var::DrevlinName:
            found = drevlinCursor.take(entries.size(), [&](size_t p) { return entries[p]->drevlinName; }, &value);
            break;
        case Var::DrevlinPath:
            found = drevlinCursor.take(entries.size(), [&](size_t p) { return entries[p]->drevlinPath; }, &value);
            break;
        }
        if (found && !o.append(token, value))
            return o.finish(true);
    }
    return o.finish(false);
}

ExpandedArguments ExpandVerifyArguments(const QString& arguments, const std::vector<VerifiedGroup>& groups)
{
    ExpandedArguments out;
    QStringList words;
    if (!prepare(arguments, &words, &out))
        return out;

    // Every verified backup of every verified group, group by group.
    std::vector<const KVR_VERIFY_BACKUP*> backups;
    for (const VerifiedGroup& group : groups) {
        if (!group.verified || !group.result)
            continue;
        for (const KVR_VERIFY_BACKUP& b : group.result->backups)
            backups.push_back(&b);
    }

    Cursor cursors[4];
    Output o;
    for (const QString& word : words) {
        const Token token = classify(word);
        std::function<QString(size_t)> valueAt;
        Cursor* cursor = nullptr;
        switch (token.var) {
        case Var::None:
            continue;
        case Var::ExchSnapshot:
            cursor = &cursors[0];
            valueAt = [&](size_t p) { return backups[p]->exchSnapshotName; };
            break;
        case Var::InfoSnapshot:
            cursor = &cursors[1];
            valueAt = [&](size_t p) { return backups[p]->infoSnapshotName; };
            break;
        case Var::DrevlinName:
            cursor = &cursors[2];
            valueAt = [&](size_t p) { return backups[p]->drevlinName; };
            break;
        case Var::DrevlinPath:
            cursor = &cursors[3];
            valueAt = [&](size_t p) { return WinPath::Parent(backups[p]->drevlinFilePath); };
            break;
        }
        QString value;
        if (cursor->take(backups.size(), valueAt, &value) && !o.append(token, value))
            return o.finish(true);
    }
    return o.finish(false);
}
