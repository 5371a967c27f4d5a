// The program's event sink: what each server event becomes as a posted
// message, from many threads at once, and the dialogs' subscription of it.

#include "engine/kovarevent.h"
#include "engine/kvrmessages.h"
#include "interfaces/kvrcodes.h"
#include "interfaces/kvrevents.h"
#include "sim/simevents.h"
#include "sim/simworld.h"
#include "support/labbuilder.h"
#include "support/nullkvrserver.h"
#include "support/recordingwindow.h"

#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Attaches the sink to a receiver before a test fires its first event. Without an owner window
// OnServerEvent still answers S_OK but posts nothing, so a test that left this step out would wait
// in vain for messages.
ComPtr<CKovarEvent> NewSink(const HWND& owner)
{
    auto sink = ComPtr<CKovarEvent>::attach(new CKovarEvent);
    sink->SetOwnerWindow(owner);
    return sink;
}

// Drops the HRESULT, so a failed creation shows only as an empty pointer. Callers either test it
// or pass it to Advise, which answers E_POINTER for an empty server.
ComPtr<IKvrServer> CreateServer(const QString& host)
{
    ComPtr<IKvrServer> server;
    CoCreateInstanceEx(CLSID_KvrServer, host, IID_IKvrServer, server);
    return server;
}

// Answers -1 when the object has no simulated event source. That differs from 0, so a check for
// "no sinks left" cannot pass on an object that could not have had one.
int SinksOf(const ComPtr<IKvrServer>& server)
{
    SimEventSource* source = SimEventSource::Of(server.get());
    return source ? source->sinkCount() : -1;
}

} // namespace

// QtTest calls the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, and cleanup runs after each row.
class TestKovarEvent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void eventBecomesMessage_data();
    void eventBecomesMessage();
    void queryInterface();
    void manyThreadsThroughOneSink();
    void postingAfterTheReceiverIsGoneFreesTheRecords();
    void adviseDeliversUntilUnadvised();
    void unadviseAfterReconnectGoesToTheOldServer();
    void unadviseAfterTheServerIsReleased();
    void adviseFailures_data();
    void adviseFailures();
};

// Takes the simulated world down between tests, also when a failed check made a test return early.
// It runs after tests that registered no world as well.
void TestKovarEvent::cleanup() { UnregisterSimWorld(); }

// The kind column is the name RecordingWindow gives to the message it received. For task steps
// lParam must carry the status, for the other kinds the event code.
void TestKovarEvent::eventBecomesMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qlonglong>("lParam");
    QTest::addColumn<bool>("hasRecord");

    const QString line = QStringLiteral("Backing up database files");
    const QString drevlin = QStringLiteral("E\\Drevlin\\SG1\\drevlin_recent");
    // The text handed in with a task step is dropped: the row expects no record, and the status
    // alone travels in lParam.
    QTest::newRow("task step: the step code in lParam, no record")
        << int(KVR_EVENT_TASK_STEP) << QStringLiteral("not used") << int(KVR_STEP_VERIFY_FAILED)
        << "step" << qlonglong(KVR_STEP_VERIFY_FAILED) << false;
    QTest::newRow("task step without a text")
        << int(KVR_EVENT_TASK_STEP) << QString() << int(KVR_STEP_BACKUP_COMPLETE) << "step"
        << qlonglong(KVR_STEP_BACKUP_COMPLETE) << false;
    QTest::newRow("rename directory") << int(KVR_EVENT_STEP_ADVANCE) << drevlin << int(KVR_E_RESTORE_RENAME_DIR)
                                      << "rename" << qlonglong(KVR_EVENT_STEP_ADVANCE) << true;
    // Code 7 becomes a failover only together with this status. The same code with S_OK, last in
    // the loop below, must arrive as plain text.
    QTest::newRow("cluster failover") << 7 << line << int(KVR_E_CLUSTER_FAILOVER) << "failover"
                                      << qlonglong(7) << true;
    for (int code : {1, 2, 3, 100, 7})
        QTest::addRow("text, code %d", code) << code << line << int(S_OK) << "text" << qlonglong(code) << true;
    QTest::newRow("text with another failure status keeps the status")
        << 1 << line << int(E_FAIL) << "text" << qlonglong(1) << true;
    QTest::newRow("null text stays null") << 1 << QString() << int(S_OK) << "text" << qlonglong(1) << true;
    QTest::newRow("empty text stays empty, not null")
        << 2 << QStringLiteral("") << int(S_OK) << "text" << qlonglong(2) << true;
}

void TestKovarEvent::eventBecomesMessage()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, kind);
    QFETCH(qlonglong, lParam);
    QFETCH(bool, hasRecord);

    RecordingWindow receiver;
    auto sink = NewSink(receiver.windowHandle());
    QCOMPARE(sink->OnServerEvent(code, text, status), S_OK);
    // The event is posted, not sent, so the message arrives once the event loop runs. QTRY_COMPARE
    // runs the loop while it waits.
    QTRY_COMPARE(int(receiver.messages.size()), 1);
    const RecordedMessage& a = receiver.messages.front();
    QCOMPARE(a.kind, kind);
    QCOMPARE(a.w, WPARAM(0));
    QCOMPARE(qlonglong(a.l), lParam);
    QCOMPARE(a.hasPayload, hasRecord);
    QCOMPARE(a.hasRecord, hasRecord);
    if (hasRecord) {
        QCOMPARE(a.text, text);
        // A null QString compares equal to an empty one, so the comparison above cannot tell them
        // apart. The last two rows depend on this check.
        QCOMPARE(a.text.isNull(), text.isNull());
        QCOMPARE(a.status, HRESULT(status));
    }
}

void TestKovarEvent::queryInterface()
{
    auto sink = ComPtr<CKovarEvent>::attach(new CKovarEvent);
    auto events = sink.query<_IBrvoKovarEvents>(IID__IBrvoKovarEvents);
    QVERIFY(events);
    // The interface handed out must be the sink's own base, not a separate object.
    QCOMPARE(events.get(), static_cast<_IBrvoKovarEvents*>(sink.get()));
    QVERIFY(sink.query<IUnknown>(IID_IUnknown));
    QVERIFY(!sink.query<IUnknown>(IID_IKvrServer));
    // Without an owner the sink takes events and posts nothing.
    QCOMPARE(events->OnServerEvent(1, QStringLiteral("lost"), S_OK), S_OK);
}

// Thread t posts code t + 1 with the texts "0" to "1999". The receiver can therefore tell from
// each message who sent it and which text is due next.
void TestKovarEvent::manyThreadsThroughOneSink()
{
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    RecordingWindow receiver;
    auto sink = NewSink(receiver.windowHandle());
    // The second round's threads post in records the first round's left
    // behind on this thread: each must still carry its own text.
    for (int round = 0; round < 2; ++round) {
        // The first round's threads are joined and all their messages received by now, so the
        // count below covers one round only.
        receiver.messages.clear();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The sink is captured by value, which gives each thread its own ComPtr to it.
            threads.emplace_back([sink, t] {
                for (int i = 0; i < kEach; ++i)
                    sink->OnServerEvent(t + 1, QString::number(i), S_OK);
            });
        }
        // Joining blocks this thread without running its event loop. OnServerEvent therefore has
        // to return without waiting for the receiver, or the join would hang.
        for (auto& t : threads)
            t.join();
        QTRY_COMPARE_WITH_TIMEOUT(int(receiver.messages.size()), kThreads * kEach, 20000);

        std::vector<int> next(kThreads, 0);
        for (const RecordedMessage& a : receiver.messages) {
            QCOMPARE(a.message, RegisterKvrMessages().notifyText);
            // Undoes the t + 1 of the posting loop: a message with lParam 3 comes from thread 2.
            const int t = int(a.l) - 1;
            QVERIFY(t >= 0 && t < kThreads);
            // next[t] is the number due from thread t. A lost, repeated or swapped message, or a
            // text from another record, breaks the match at once. Order is checked within a
            // thread, not between threads.
            QCOMPARE(a.text, QString::number(next[t]));
            ++next[t];
        }
        for (int n : next)
            QCOMPARE(n, kEach);
    }
}

void TestKovarEvent::postingAfterTheReceiverIsGoneFreesTheRecords()
{
    auto receiver = std::make_unique<RecordingWindow>();
    auto sink = NewSink(receiver->windowHandle());
    // Still queued when the window goes, and posted after it has gone: the
    // leak checker sees every record freed.
    for (int i = 0; i < 3; ++i)
        sink->OnServerEvent(1, QStringLiteral("queued %1").arg(i), S_OK);
    // A rename event travels as a message of its own kind, so its record is put in the queue
    // beside the three text records.
    sink->OnServerEvent(1, QStringLiteral("rename"), KVR_E_RESTORE_RENAME_DIR);
    receiver.reset();
    // The sink reports S_OK to the server even when the window is gone. The server does not learn
    // of it through the result.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sink->OnServerEvent(1, QStringLiteral("late %1").arg(i), S_OK), S_OK);
    QCOMPARE(sink->OnServerEvent(KVR_EVENT_TASK_STEP, QString(), 0x66), S_OK);
    QCoreApplication::processEvents();
}

void TestKovarEvent::adviseDeliversUntilUnadvised()
{
    LabBuilder b;
    b.host("EXCH01");
    QVERIFY(b.buildAndRegister());
    ComPtr<IKvrServer> server = CreateServer("EXCH01");
    QVERIFY(server);
    SimEventSource* source = SimEventSource::Of(server.get());
    QVERIFY(source);

    RecordingWindow receiver;
    {
        CKovarEventConnection connection;
        QVERIFY(!connection.IsAdvised());
        QCOMPARE(connection.Advise(server, receiver.windowHandle()), S_OK);
        QVERIFY(connection.IsAdvised());
        QCOMPARE(source->sinkCount(), 1);

        source->fire(KVR_EVENT_STEP_ADVANCE, QStringLiteral("Starting"));
        source->fire(KVR_EVENT_TASK_STEP, QString(), 0x69);
        // The flush comes before the window is checked, and again after the event that nobody
        // should hear, so that the event has had its chance to arrive.
        source->flush();
        QTRY_COMPARE(int(receiver.messages.size()), 2);
        QCOMPARE(receiver.messages[0].text, QStringLiteral("Starting"));
        QCOMPARE(receiver.messages[1].l, LPARAM(0x69));

        // Advising again replaces the sink rather than adding one.
        QCOMPARE(connection.Advise(server, receiver.windowHandle()), S_OK);
        QCOMPARE(source->sinkCount(), 1);

        connection.Unadvise();
        QVERIFY(!connection.IsAdvised());
        QCOMPARE(source->sinkCount(), 0);
        source->fire(1, QStringLiteral("nobody listens"));
        source->flush();

        // Advises once more so that the destructor has a sink to remove. After the Unadvise above
        // the count would be 0 with or without its work.
        QCOMPARE(connection.Advise(server, receiver.windowHandle()), S_OK);
        QCOMPARE(source->sinkCount(), 1);
    }
    // The destructor unadvises.
    QCOMPARE(source->sinkCount(), 0);
    // Gives a late message the chance to arrive before the final count. Still two messages means
    // the event fired while unadvised reached nobody.
    QCoreApplication::processEvents();
    QCOMPARE(int(receiver.messages.size()), 2);
}

void TestKovarEvent::unadviseAfterReconnectGoesToTheOldServer()
{
    LabBuilder b;
    b.host("EXCH01");
    QVERIFY(b.buildAndRegister());
    RecordingWindow dialog, other;

    ComPtr<IKvrServer> frameServer = CreateServer("EXCH01");
    CKovarEventConnection connection;
    QCOMPARE(connection.Advise(frameServer, dialog.windowHandle()), S_OK);

    // The frame reconnects: a new object replaces the old one, and another
    // window advises on the new object (its cookie may equal ours).
    ComPtr<IKvrServer> oldServer = frameServer;
    frameServer = CreateServer("EXCH01");
    // oldServer keeps the first object alive, so different addresses prove that there are two
    // objects.
    QVERIFY(frameServer.get() != oldServer.get());
    CKovarEventConnection otherConnection;
    QCOMPARE(otherConnection.Advise(frameServer, other.windowHandle()), S_OK);
    QCOMPARE(SinksOf(oldServer), 1);
    QCOMPARE(SinksOf(frameServer), 1);

    // The connection has to go back to the object it advised on. If it used the frame's current
    // server, an equal cookie would remove the other window's sink, and the counts would be 1 and
    // 0 instead of 0 and 1.
    connection.Unadvise();
    QCOMPARE(SinksOf(oldServer), 0);
    QCOMPARE(SinksOf(frameServer), 1);

    otherConnection.Unadvise();
    QCOMPARE(SinksOf(frameServer), 0);
}

// Once the inner scope closes, the test holds no reference to the server. Unadvise must still work
// and leave the connection unadvised, so it cannot rely on its caller to keep the server alive.
void TestKovarEvent::unadviseAfterTheServerIsReleased()
{
    LabBuilder b;
    b.host("EXCH01");
    QVERIFY(b.buildAndRegister());
    RecordingWindow dialog;
    CKovarEventConnection connection;
    {
        ComPtr<IKvrServer> server = CreateServer("EXCH01");
        QCOMPARE(connection.Advise(server, dialog.windowHandle()), S_OK);
    }
    // The frame let go of the only server object while the dialog was open.
    connection.Unadvise();
    QVERIFY(!connection.IsAdvised());
}

void TestKovarEvent::adviseFailures_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("expected");
    QTest::newRow("no server") << "none" << true << int(E_POINTER);
    QTest::newRow("server without events") << "null" << true << int(E_NOINTERFACE);
    // The server is good in this row and only the window is absent. The test then also checks that
    // the refused Advise left no sink behind on the server.
    QTest::newRow("no window") << "sim" << false << int(E_INVALIDARG);
}

void TestKovarEvent::adviseFailures()
{
    QFETCH(QString, server);
    QFETCH(bool, window);
    QFETCH(int, expected);
    LabBuilder b;
    b.host("EXCH01");
    QVERIFY(b.buildAndRegister());
    ComPtr<IKvrServer> object;
    // For "none" neither branch applies and the pointer stays empty.
    if (server == "null")
        object = ComPtr<IKvrServer>::attach(new NullKvrServer);
    else if (server == "sim")
        object = CreateServer("EXCH01");
    RecordingWindow receiver;
    CKovarEventConnection connection;
    QCOMPARE(connection.Advise(object, window ? receiver.windowHandle() : HWND()), HRESULT(expected));
    QVERIFY(!connection.IsAdvised());
    if (server == "sim")
        QCOMPARE(SinksOf(object), 0);
}

QTEST_MAIN(TestKovarEvent)
#include "tst_kovarevent.moc"
