#pragma once
// The status dialog's pane text on its way to the screen, without widgets:
// the server's lines as they arrive, the text they make once the line-end
// rules are applied, and the slices the pane takes it in. Lines come by the
// hundred thousand, so nothing here is copied to grow, and each slice is
// sized from what the last ones cost so that a turn of the event loop keeps
// to its budget. The dialog measures the time and puts each slice it is
// given into its pane.

#include "interfaces/kvrevents.h"

#include <QString>

#include <deque>

// A line the server or the worker sent, not yet handled.
struct KvrStatusMessage {
    QString text;
    LONG code = 0;
};

class KvrStatusText {
public:
    // Text waits in chunks of this size; a longer text has one of its own.
    static constexpr qsizetype kChunk = 32 * 1024;
    static constexpr qsizetype kMaxSlice = 32 * 1024;
    static constexpr qsizetype kMinSlice = 128;
    // The most a turn may take, and how many messages since the last turn
    // make a flood.
    static constexpr int kTurnBudgetMs = 5;
    static constexpr int kFloodMessages = 64;

    // The pane's line-end rules: "\r\n" line ends, code 100 (inline) adds
    // none of its own.
    static QString Normalise(const QString& text, int code);

    // --- the server's lines, handled in slices between turns ---
    void Queue(QString text, LONG code);
    bool HasQueued() const { return !m_queue.empty(); }
    KvrStatusMessage TakeQueued();

    // --- the text the lines make ("\n" line ends; a lone "\r" breaks a
    // line too) ---
    void Append(const QString& text, int code);
    bool TextWaiting() const { return !m_chunks.empty(); }
    // Lines or text still on their way.
    bool Pending() const { return HasQueued() || TextWaiting(); }
    QString WaitingText() const;

    // The time the next turn may take, given the time since the last one
    // (< 0: none yet). In a flood it is a sixth of that time at most, so
    // the messages are always taken in faster than they come.
    int TurnBudgetMs(qint64 sinceLastTurnMs);

    // How many characters should fit in leftNs, from what showing them has
    // cost lately; never below kMinSlice nor above kMaxSlice.
    qsizetype SliceFor(double leftNs) const;
    // The next text for the pane: at least `size` characters up to the
    // next line end, or to the end of its chunk. A line without a line end
    // goes whole as far as its chunk: each piece of a line lays the whole
    // line out again.
    QString TakeSlice(qsizetype size = kMaxSlice);
    // What showing a slice took; the next slices are sized from it.
    void Shown(qsizetype chars, qint64 ns);

private:
    QString& chunkFor(qsizetype length);

    std::deque<KvrStatusMessage> m_queue;
    int m_nMessagesSinceTurn = 0;
    // The first chunk is shown up to m_chunkStart.
    std::deque<QString> m_chunks;
    qsizetype m_chunkStart = 0;
    // What showing one character has cost: a running estimate and the last.
    static constexpr double kMinNsPerChar = 50;
    double m_nsPerChar = 1000;
    double m_lastNsPerChar = 1000;
};
