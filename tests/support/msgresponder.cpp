/*
 * Installs a message box hook for its own lifetime and answers each box from a queue of
 * expectations. respond records the box, tells the observer, then uses the blanket answer, the
 * front expectation or a fallback, in that order. Mismatches are only collected here, so a test
 * has to check problems() to fail on them.
 */
#include "msgresponder.h"

#include "platform/win/messagebox.h"

#include <QtTest>

MsgResponder::MsgResponder()
{
    SetMessageBoxHook([this](const QString& text, const QString&, unsigned flags) { return respond(text, flags); });
}

MsgResponder::~MsgResponder() { SetMessageBoxHook({}); }

MsgResponder& MsgResponder::expect(const QString& text, int answer)
{
    m_expected.push_back({text, false, answer});
    return *this;
}

MsgResponder& MsgResponder::expectPrefix(const QString& prefix, int answer)
{
    m_expected.push_back({prefix, true, answer});
    return *this;
}

void MsgResponder::answerAll(int answer) { m_answerAll = answer; }

QStringList MsgResponder::shown() const { return m_shown; }
QList<unsigned> MsgResponder::shownFlags() const { return m_shownFlags; }
void MsgResponder::setObserver(std::function<void(const QString&, unsigned)> observer)
{
    m_observer = std::move(observer);
}
QStringList MsgResponder::unexpected() const { return m_unexpected; }
bool MsgResponder::allSeen() const { return m_expected.empty(); }

QString MsgResponder::problems() const
{
    QStringList out;
    for (const auto& u : m_unexpected)
        out << QStringLiteral("unexpected box: ") + u;
    for (const auto& e : m_expected)
        out << QStringLiteral("box never shown: ") + e.text;
    return out.join(QLatin1Char('\n'));
}

int MsgResponder::respond(const QString& text, unsigned flags)
{
    m_shown << text;
    m_shownFlags << flags;
    if (m_observer)
        m_observer(text, flags);
    // Zero means no blanket answer is set. Otherwise the queue is left untouched, and expectations
    // still in it are reported by problems().
    if (m_answerAll)
        return m_answerAll;
    if (!m_expected.empty()) {
        // Only the front is tried. With A then B expected, showing B first makes it unexpected and
        // leaves A waiting.
        const Expectation& next = m_expected.front();
        const bool match = next.prefix ? text.startsWith(next.text) : text == next.text;
        if (match) {
            const int answer = next.answer;
            m_expected.pop_front();
            return answer;
        }
    }
    m_unexpected << text;
    qWarning("Unexpected message box: %s", qPrintable(text));
    // The low four bits hold the button set: 0x34 & 0x0F is 4, MB_YESNO, which has no Cancel
    // button and so gets IDNO.
    return (flags & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
}
