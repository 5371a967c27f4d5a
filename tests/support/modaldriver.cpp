/*
 * Polls for modal windows on a 10 ms timer and pairs each new one with the oldest queued step.
 * onNext queues a step and starts the timer; poll takes the step off the queue, remembers the
 * window as handled and runs the action from a separate zero-delay timer. Windows acted on are
 * then watched until they close, and the polling ends once neither steps nor watches remain.
 * Everything depends on an event loop running, normally the one of the modal window itself.
 */
#include "modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QtTest>

ModalDriver::ModalDriver(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    // A window that is already modal now must not use up the first step.
    if (QWidget* open = QApplication::activeModalWidget())
        m_ignored << open;
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
}

ModalDriver::~ModalDriver()
{
    m_timer.stop();
    if (!m_steps.empty()) {
        const QByteArray msg = QByteArray("ModalDriver: ") + QByteArray::number(qulonglong(m_steps.size())) +
                               " expected modal window(s) never appeared";
        QTest::qFail(msg.constData(), __FILE__, __LINE__);
    }
}

ModalDriver& ModalDriver::onNext(Action action)
{
    // Only the front step's clock is compared with the timeout, and poll restarts it when a step
    // reaches the front. With 5000 ms, if the first window comes at 4000, the second step may wait
    // until about 9000.
    Step step{std::move(action), {}};
    step.waiting.start();
    const bool first = m_steps.empty();
    m_steps.push_back(std::move(step));
    if (first)
        m_steps.front().waiting.restart();
    m_timer.start();
    return *this;
}

bool ModalDriver::known(QWidget* w) const
{
    // Both lists hold QPointers, which turn null when a window dies, so a new window at a reused
    // address is not taken for an old one.
    for (const auto& p : m_ignored)
        if (p == w)
            return true;
    for (const auto& p : m_handled)
        if (p == w)
            return true;
    return false;
}

void ModalDriver::poll()
{
    // A window the driver acted on that stays open would hang the test.
    for (qsizetype i = m_watches.size() - 1; i >= 0; --i) {
        // Going from the back keeps the remaining indexes valid when removeAt drops an entry.
        Watch& watch = m_watches[i];
        if (!watch.window || !watch.window->isVisible()) {
            m_watches.removeAt(i);
            continue;
        }
        if (watch.since.elapsed() > m_timeoutMs) {
            const QByteArray msg = "ModalDriver: modal window \"" + watch.window->windowTitle().toUtf8() +
                                   "\" still open " + QByteArray::number(m_timeoutMs) +
                                   " ms after its action ran; closing it";
            // watch refers into the list, so the pointer is copied out before the entry is
            // removed.
            QWidget* w = watch.window;
            m_watches.removeAt(i);
            QTest::qFail(msg.constData(), __FILE__, __LINE__);
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->done(QDialog::Rejected);
            else
                w->close();
        }
    }

    if (!m_steps.empty()) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && !known(modal)) {
            Action action = std::move(m_steps.front().action);
            m_steps.pop_front();
            if (!m_steps.empty())
                m_steps.front().waiting.restart();
            m_handled << modal;
            QElapsedTimer since;
            since.start();
            m_watches.append({modal, since});
            // Counted before the action is scheduled, so finished() stays false between taking the
            // step off the queue and the end of its action.
            ++m_running;
            // Its own timer: an action that opens a nested modal loop must
            // not stop this poll from serving the next step.
            QPointer<QWidget> target(modal);
            QTimer::singleShot(0, this, [this, action = std::move(action), target] {
                if (target)
                    action(target);
                --m_running;
            });
        } else if (m_steps.front().waiting.elapsed() > m_timeoutMs) {
            const QByteArray msg = "ModalDriver: no modal window appeared within " +
                                   QByteArray::number(m_timeoutMs) + " ms (" +
                                   QByteArray::number(qulonglong(m_steps.size())) + " step(s) waiting)";
            // Dropping all steps reports the timeout once; the destructor then finds nothing left
            // to complain about.
            m_steps.clear();
            QTest::qFail(msg.constData(), __FILE__, __LINE__);
        }
    }
    if (m_steps.empty() && m_watches.isEmpty())
        m_timer.stop();
}

QAbstractButton* ModalDriver::button(QWidget* modal, const QString& nameOrText)
{
    if (!modal)
        return nullptr;
    // Object names win over texts. Every '&' is removed from a text, so "&OK" is found as "OK".
    const auto buttons = modal->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons)
        if (b->objectName() == nameOrText)
            return b;
    for (QAbstractButton* b : buttons) {
        QString text = b->text();
        text.remove(QLatin1Char('&'));
        if (text == nameOrText)
            return b;
    }
    return nullptr;
}

bool ModalDriver::click(QWidget* modal, const QString& nameOrText)
{
    QAbstractButton* b = button(modal, nameOrText);
    if (!b || !b->isEnabled() || !b->isVisible()) {
        const QByteArray msg = "ModalDriver: no enabled button \"" + nameOrText.toUtf8() + "\" in \"" +
                               (modal ? modal->windowTitle().toUtf8() : QByteArray("(none)")) + "\"";
        QTest::qFail(msg.constData(), __FILE__, __LINE__);
        return false;
    }
    // Runs the click handlers before returning, so a handler that opens another modal window holds
    // this call until that window closes.
    b->click();
    return true;
}
