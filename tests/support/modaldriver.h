#pragma once
// Acts on modal windows as they appear, for tests that call code which runs
// a modal loop (DoModal, exec, QFileDialog::get...). Each onNext step waits
// for the next modal window that no earlier step handled and runs its action
// on it, inside that window's loop. Message boxes are not modal windows here:
// they go through MsgResponder.
//
//   ModalDriver driver;
//   driver.onNext([](QWidget* w) { ModalDriver::click(w, "OK"); });
//   QCOMPARE(sheet.DoModal(), IDOK);
//
// A step whose window does not appear within the timeout fails the test
// with a message; so does a window still open a timeout after its action
// ran (it is then closed so the test does not hang). Steps left over when
// the driver is destroyed fail the test too.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class QAbstractButton;

class ModalDriver : public QObject {
public:
    using Action = std::function<void(QWidget* modal)>;

    explicit ModalDriver(int timeoutMs = 5000);
    ~ModalDriver() override;
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    ModalDriver& onNext(Action action);
    // True when every step has run its action.
    bool finished() const { return m_steps.empty() && m_running == 0; }
    // The windows the steps acted on, in order (null once destroyed).
    QList<QPointer<QWidget>> handled() const { return m_handled; }

    // A button in the window by object name or by its text without '&'.
    static QAbstractButton* button(QWidget* modal, const QString& nameOrText);
    // Clicks that button; fails the test when there is none or it is disabled.
    static bool click(QWidget* modal, const QString& nameOrText);

private:
    struct Step {
        Action action;
        QElapsedTimer waiting;
    };
    struct Watch {
        QPointer<QWidget> window;
        QElapsedTimer since;
    };
    void poll();
    bool known(QWidget* w) const;

    int m_timeoutMs;
    QTimer m_timer;
    std::deque<Step> m_steps;
    QList<QPointer<QWidget>> m_ignored; // open before the driver started
    QList<QPointer<QWidget>> m_handled;
    QList<Watch> m_watches;
    int m_running = 0;
};
