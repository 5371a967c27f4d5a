#pragma once
// The harness of the tests of one of the main frame's tabs against a lab:
// a SimLab with EXCH01 holding an Exchange record, the message boxes of the
// test answered by a MsgResponder, and a frame the test connects itself.
// A test class derives from it, calls startHarness() from init() and
// endHarness() from cleanup(), and gives setUp() and activate() for the
// SETUP and ACTIVATE steps below.

#include "app/mainframe.h"
#include "msgresponder.h"
#include "simconnection.h"
#include "ui/statectrls.h"

#include <QObject>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QtTest>

#include <memory>

// A helper's failed check returns from the helper only; these end the test
// function as well.
#define SETUP(...)                                                                                                     \
    do {                                                                                                               \
        setUp(__VA_ARGS__);                                                                                            \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (0)

#define ACTIVATE()                                                                                                     \
    do {                                                                                                               \
        activate();                                                                                                    \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (0)

#define NO_BOX_PROBLEMS() QVERIFY2(m_boxes->problems().isEmpty(), qPrintable(m_boxes->problems()))

inline const QString kServer = QStringLiteral("EXCH01");
inline const QString kReportFolder = QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report");
inline const QString kDrives = QStringLiteral("CDEFGHIJKLMNOPQRSTUVWXYZ");

// A view's details list as "label=value" rows.
inline QStringList DetailRows(const CStateListCtrl& list)
{
    QStringList rows;
    for (int r = 0; r < list.GetItemCount(); ++r)
        rows << list.GetItemText(r, 0) + QLatin1Char('=') + list.GetItemText(r, 1);
    return rows;
}

class FrameTabTest : public QObject {
protected:
    // From init().
    void startHarness()
    {
        m_sim = std::make_unique<SimLab>();
        QVERIFY(m_sim->registry().isValid());
        m_boxes = std::make_unique<MsgResponder>();
    }
    // From cleanup(), the view pointer cleared first: the frame, the lab and
    // the boxes go; what the boxes found wrong during the test.
    QString endHarness()
    {
        const QString problems = m_boxes ? m_boxes->problems() : QString();
        m_frame.reset();
        m_sim.reset();
        m_boxes.reset();
        return problems;
    }

    // EXCH01 with every drive, its report folder and the record.
    HostBuilder& serverHost(const KVR_EXCHANGE_INFO& info)
    {
        return m_sim->host(kServer).drives(kDrives).reportFolder(kReportFolder, kServer).exchange(info);
    }
    // Writes the lab and makes the frame, not yet connected.
    void openFrame()
    {
        QVERIFY2(m_sim->build(), qPrintable(m_sim->error()));
        m_frame = std::make_unique<CMainFrame>();
    }
    // Shows the frame on the view's tab without the frame's own activation
    // call, so the test's activation is the only one.
    void showTab(QWidget* view)
    {
        auto* tabs = qobject_cast<QTabWidget*>(m_frame->centralWidget());
        QVERIFY(tabs);
        {
            const QSignalBlocker quiet(tabs);
            tabs->setCurrentWidget(view);
        }
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }

    Lab& lab() const { return m_sim->lab(); }

    std::unique_ptr<SimLab> m_sim;
    std::unique_ptr<MsgResponder> m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
};
