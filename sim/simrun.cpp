/*
 * Plays a scripted operation as a stream of events, paced by a delay between steps, until it
 * finishes, is cancelled or hits a planned failure. Step, mark and text lines go out through
 * fire(), which counts progress and keeps the log lines. The first stop reason stays in m_stop:
 * from then on fire() sends nothing, callers unwind on false, and end() returns that result. A
 * cancel request is taken up in step(), not between the lines inside a step.
 */
#include "sim/simrun.h"

#include "interfaces/kvrcodes.h"
#include "interfaces/kvrevents.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// The lines that move the program's progress bar by one. Lines carrying a
// rename or failover status go to other handlers and move nothing.
bool MovesProgress(LONG code, HRESULT status)
{
    return KvrIsProgressLine(code) && status != KVR_E_RESTORE_RENAME_DIR && status != KVR_E_CLUSTER_FAILOVER;
}

} // namespace

void SimScript::working(const QString& line) { m_items.push_back({Item::Text, KVR_EVENT_STEP_WORKING, line, S_OK}); }

SimRun::SimRun(SimEventSource& events, std::atomic<bool>& cancel, const LabFault& later, int stepDelayMs)
    : m_events(events)
    , m_cancel(cancel)
    , m_later(later)
    , m_stepDelayMs(stepDelayMs)
{
}

bool SimRun::step(DWORD code, const QString& line)
{
    if (!goOn())
        return false;
    if (m_started) {
        // The pause ends early on a cancel request but leaves the flag set, so the second goOn()
        // is what turns it into E_ABORT.
        pause();
        if (!goOn())
            return false;
    }
    m_started = true;
    return fire(KVR_EVENT_TASK_STEP, QString(), static_cast<HRESULT>(code)) && fire(KVR_EVENT_STEP_ADVANCE, line, S_OK);
}

bool SimRun::mark(DWORD code) { return fire(KVR_EVENT_TASK_STEP, QString(), static_cast<HRESULT>(code)); }

bool SimRun::working(const QString& line) { return fire(KVR_EVENT_STEP_WORKING, line, S_OK); }

void SimRun::play(const SimScript& script, int total)
{
    std::vector<int> perStep; // the moving lines of each step
    int before = 0;           // those before the first step
    for (const SimScript::Item& item : script.m_items) {
        if (item.kind == SimScript::Item::Step)
            perStep.push_back(1);
        else if (item.kind == SimScript::Item::Text && MovesProgress(item.code, item.status))
            ++(perStep.empty() ? before : perStep.back());
    }
    const int steps = static_cast<int>(perStep.size());
    // Padding must leave room for the last step's own lines. With total 20, none before the first
    // step and three steps, the last having 2 moving lines, spread is 18: the bar is filled to 9
    // before step two and 18 before step three, which ends at 20.
    const int spread = steps > 1 ? std::max(0, total - perStep.back() - before) : 0;
    int done = 0;
    QString current;
    for (const SimScript::Item& item : script.m_items) {
        bool ok = true;
        switch (item.kind) {
        case SimScript::Item::Step:
            if (done > 0 && done < steps)
                ok = padTo(before + static_cast<int>(static_cast<qint64>(spread) * done / (steps - 1)), current);
            ++done;
            current = item.text;
            ok = ok && step(static_cast<DWORD>(item.code), item.text);
            break;
        case SimScript::Item::Mark:
            ok = mark(static_cast<DWORD>(item.code));
            break;
        case SimScript::Item::Text:
            ok = fire(item.code, item.text, item.status);
            break;
        }
        if (!ok)
            break;
    }
}

bool SimRun::goOn()
{
    // The call that stops for a cancel request uses it up.
    if (m_stop == S_OK && m_cancel.exchange(false)) {
        m_stop = E_ABORT;
        m_stopText = QStringLiteral("The operation was cancelled.");
        m_lines << m_stopText;
    }
    return m_stop == S_OK;
}

HRESULT SimRun::end()
{
    m_events.flush();
    if (m_stop != S_OK && !m_stopText.isEmpty())
        SetErrorInfo(m_stopText);
    return m_stop;
}

bool SimRun::fire(LONG code, const QString& text, HRESULT status)
{
    if (m_stop != S_OK)
        return false;
    m_events.fire(code, text, status);
    if (code != KVR_EVENT_TASK_STEP)
        m_lines << text;
    if (MovesProgress(code, status))
        ++m_moved;
    // The event that reaches the limit has already been sent and logged; only later ones are held
    // back. A limit of zero or less means no planned failure.
    if (m_later.afterEvents > 0 && ++m_fired >= m_later.afterEvents) {
        // The connection drops here.
        m_stop = m_later.hr != S_OK ? m_later.hr : RPC_E_DISCONNECTED;
        m_stopText = m_later.description;
        return false;
    }
    return true;
}

bool SimRun::padTo(int target, const QString& step)
{
    // Taken once, as working() raises m_moved. Three missing lines read 25, 50 and 75 percent; a
    // target already passed adds none.
    const int missing = target - m_moved;
    for (int k = 1; k <= missing; ++k) {
        if (!working(QString::asprintf("%ls: %d%% done.", qUtf16Printable(step), k * 100 / (missing + 1))))
            return false;
    }
    return true;
}

void SimRun::pause()
{
    QElapsedTimer timer;
    timer.start();
    while (!m_cancel.load()) {
        const qint64 left = m_stepDelayMs - timer.elapsed();
        if (left <= 0)
            break;
        // Short sleeps let a cancel request cut a long delay.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 10)));
    }
}
