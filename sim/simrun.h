#pragma once
// The events of one long operation of the simulated server: the script
// written down before any event goes out, and the run that fires it with
// its pauses, and stops at a cancel request or a fault that strikes after
// a number of events. Once stopped, every later step and event of the call
// is dropped.

#include "sim/lab.h"
#include "sim/simevents.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

class SimScript {
public:
    // A task of the task list: its step event and its boundary line.
    void step(DWORD code, const QString& line) { m_items.push_back({Item::Step, static_cast<LONG>(code), line, S_OK}); }
    // A step event that is not a task of its own (KVR_STEP_VERIFY_FAILED,
    // KVR_STEP_BACKUP_COMPLETE_ALT).
    void mark(DWORD code) { m_items.push_back({Item::Mark, static_cast<LONG>(code), QString(), S_OK}); }
    void working(const QString& line);
    void event(LONG code, const QString& text, HRESULT status) { m_items.push_back({Item::Text, code, text, status}); }

private:
    friend class SimRun;
    struct Item {
        enum Kind { Step, Mark, Text } kind;
        LONG code;
        QString text;
        HRESULT status;
    };
    std::vector<Item> m_items;
};

class SimRun {
public:
    SimRun(SimEventSource& events, std::atomic<bool>& cancel, const LabFault& later, int stepDelayMs);

    // A task of the task list: its step event and its line.
    bool step(DWORD code, const QString& line);
    bool mark(DWORD code);
    bool working(const QString& line);

    // Fires a script so that the call moves the program's progress bar by
    // about `total` lines, the share of the program's progress total (see
    // kvrprogress.h) this call carries. The server reports work as it goes;
    // a script that has fewer lines gets progress lines at the ends of its
    // steps, spread so that the bar moves step by step instead of stalling
    // and jumping at the end. The last step gets none: its own lines finish
    // the share.
    void play(const SimScript& script, int total);

    // Between the items of a step: false once the run has to stop.
    bool goOn();
    bool stopped() const { return m_stop != S_OK; }
    const QStringList& lines() const { return m_lines; }
    void addLine(const QString& line) { m_lines << line; }

    // Every event of the call delivered; a stop's description set as the
    // calling thread's error information. Returns the stop's code.
    HRESULT end();

private:
    bool fire(LONG code, const QString& text, HRESULT status);
    // Progress lines of the running step until `target` lines have moved
    // the bar.
    bool padTo(int target, const QString& step);
    void pause();

    SimEventSource& m_events;
    std::atomic<bool>& m_cancel;
    const LabFault m_later;
    const int m_stepDelayMs;
    bool m_started = false;
    int m_fired = 0;
    int m_moved = 0;
    HRESULT m_stop = S_OK;
    QString m_stopText;
    QStringList m_lines;
};
