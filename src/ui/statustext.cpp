#include "ui/statustext.h"

#include <algorithm>
#include <utility>

QString KvrStatusText::Normalise(const QString& text, int code)
{
    QString s = text;
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    s.replace(QStringLiteral("\r\r\r\n"), QStringLiteral("\r\n"));
    s.replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n"));
    s.remove(QStringLiteral("\r\r"));
    if (code != KVR_EVENT_TEXT_INLINE)
        s += QStringLiteral("\r\n");
    return s;
}

void KvrStatusText::Queue(QString text, LONG code)
{
    m_queue.push_back({std::move(text), code});
    ++m_nMessagesSinceTurn;
}

KvrStatusMessage KvrStatusText::TakeQueued()
{
    KvrStatusMessage message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
}

void KvrStatusText::Append(const QString& text, int code)
{
    // Most lines have no line end of their own: they skip the rules.
    if (text.contains(QChar(u'\r')) || text.contains(QChar(u'\n'))) {
        QString s = Normalise(text, code);
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(QChar(u'\r'), QChar(u'\n'));
        if (!s.isEmpty())
            chunkFor(s.size()) += s;
        return;
    }
    const bool lineEnd = code != KVR_EVENT_TEXT_INLINE;
    // Nothing to show makes no chunk, so the pane is never given an empty
    // slice.
    if (text.isEmpty() && !lineEnd)
        return;
    QString& chunk = chunkFor(text.size() + (lineEnd ? 1 : 0));
    chunk += text;
    if (lineEnd)
        chunk += QChar(u'\n');
}

QString& KvrStatusText::chunkFor(qsizetype length)
{
    // A text starts a new chunk rather than being split, so chunks end where
    // appends ended.
    if (m_chunks.empty() || m_chunks.back().size() + length > kChunk) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(kChunk, length));
    }
    return m_chunks.back();
}

QString KvrStatusText::WaitingText() const
{
    QString text;
    for (size_t i = 0; i < m_chunks.size(); ++i)
        text += QStringView(m_chunks[i]).mid(i == 0 ? m_chunkStart : 0);
    return text;
}

int KvrStatusText::TurnBudgetMs(qint64 sinceLastTurnMs)
{
    const qint64 since = sinceLastTurnMs >= 0 ? sinceLastTurnMs : kTurnBudgetMs * 4;
    const bool flood = m_nMessagesSinceTurn >= kFloodMessages;
    m_nMessagesSinceTurn = 0;
    return flood ? int(std::min<qint64>(kTurnBudgetMs, since / 6)) : kTurnBudgetMs;
}

qsizetype KvrStatusText::SliceFor(double leftNs) const
{
    // Sized by the dearer of the recent and the last cost, with room to
    // spare: one slice must not overrun the turn.
    const double cost = std::max(m_nsPerChar, m_lastNsPerChar) * 1.5;
    return qsizetype(std::clamp(leftNs / cost, double(kMinSlice), double(kMaxSlice)));
}

QString KvrStatusText::TakeSlice(qsizetype size)
{
    if (m_chunks.empty())
        return {};
    QString& chunk = m_chunks.front();
    qsizetype stop = chunk.size();
    if (stop - m_chunkStart > size) {
        const qsizetype lineEnd = chunk.indexOf(QChar(u'\n'), m_chunkStart + size);
        if (lineEnd >= 0)
            stop = lineEnd + 1;
    }
    QString slice = chunk.sliced(m_chunkStart, stop - m_chunkStart);
    m_chunkStart = stop;
    if (m_chunkStart >= chunk.size()) {
        m_chunks.pop_front();
        m_chunkStart = 0;
    }
    return slice;
}

void KvrStatusText::Shown(qsizetype chars, qint64 ns)
{
    // An empty slice would make the cost endless and every later slice
    // the smallest.
    if (chars <= 0)
        return;
    m_lastNsPerChar = double(ns) / double(chars);
    m_nsPerChar = std::max(kMinNsPerChar, (m_nsPerChar + m_lastNsPerChar) / 2);
}
