/*
 * Tests the Windows-style layer the program runs on: registered messages, posting and sending to a
 * window from another thread, message boxes, text with direction controls made visible, and drive
 * paths. A Receiver plays the window and records what reaches it, while TextPayload counts its own
 * deletion so that ownership of a posted record can be checked from outside. The threaded tests
 * start a worker and then poll with QTRY_VERIFY, which keeps the main thread's event loop turning
 * so that the worker's calls can be answered. The text and path tests are driven by tables that
 * the matching _data slots fill.
 */
#include "modaldriver.h"
#include "msgresponder.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "platform/win/winpath.h"

#include <QMessageBox>
#include <QTextDocument>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {
// The destructor raises a counter that belongs to the test, so a deletion shows without touching
// the deleted object. The counter is only borrowed and has to outlive the payload.
struct TextPayload : MessagePayload {
    explicit TextPayload(QString t, std::atomic<int>* freed) : text(std::move(t)), freed(freed) {}
    ~TextPayload() override { ++*freed; }
    QString text;
    std::atomic<int>* freed;
};

class Receiver : public QObject, public MessageWindow {
public:
    Receiver() { attachWindow(this); }
    QStringList texts;
    QList<Qt::HANDLE> threads;
    LRESULT windowProc(UINT, WPARAM w, LPARAM, MessagePayload* payload) override
    {
        threads << QThread::currentThreadId();
        // The cast gives null for a message without a payload, so a bare SendMessage adds a thread
        // but no text.
        if (auto* p = dynamic_cast<TextPayload*>(payload))
            texts << p->text;
        // A result made from wParam shows that the reply came from here: 21 is answered with 42,
        // not with a default zero.
        return LRESULT(w) * 2;
    }
    bool event(QEvent* e) override { return dispatchMessageEvent(e) || QObject::event(e); }
};
} // namespace

class TestWin : public QObject {
    Q_OBJECT
private slots:
    void registeredMessages();
    void postAndSendFromAnotherThread();
    void postToADeadWindowFreesThePayload();
    void messageBoxFromAWorker();
    void visibleText_data();
    void visibleText();
    void messageBoxShowsTextAsText();
    void winPath_data();
    void winPath();
    void canonical_data();
    void canonical();
};

void TestWin::registeredMessages()
{
    const UINT a = RegisterWindowMessage(QStringLiteral("KvrNotifyText"));
    // Windows hands out registered message numbers from 0xC000 to 0xFFFF.
    QVERIFY(a >= 0xC000);
    QCOMPARE(RegisterWindowMessage(QStringLiteral("KvrNotifyText")), a);
    QVERIFY(RegisterWindowMessage(QStringLiteral("KvrLastTaskStep")) != a);
}

void TestWin::postAndSendFromAnotherThread()
{
    Receiver receiver;
    std::atomic<int> freed{0};
    const UINT msg = RegisterWindowMessage(QStringLiteral("TestMessage"));
    const HWND target = receiver.windowHandle();
    LRESULT sent = 0;
    // The lambda writes to locals by reference, so the worker has to be finished before the test
    // reads sent or returns.
    QThread* worker = QThread::create([&] {
        PostMessage(target, msg, 1, 0, std::make_unique<TextPayload>(QStringLiteral("first"), &freed));
        sent = SendMessage(target, msg, 21, 0);
    });
    worker->start();
    // Blocking in wait() here would stop the thread that has to handle the SendMessage, and the
    // worker would hang.
    QTRY_VERIFY(worker->isFinished());
    delete worker;
    QCOMPARE(sent, LRESULT(42));
    QTRY_COMPARE(receiver.texts, QStringList{QStringLiteral("first")});
    // Both ran on the window's thread, and the posted record was freed.
    for (Qt::HANDLE t : receiver.threads)
        QCOMPARE(t, QThread::currentThreadId());
    QCOMPARE(freed.load(), 1);
}

void TestWin::postToADeadWindowFreesThePayload()
{
    std::atomic<int> freed{0};
    auto* receiver = new Receiver;
    const HWND target = receiver->windowHandle();
    // No events run between this post and the delete, so the message is still queued when its
    // window dies.
    QVERIFY(PostMessage(target, 0xC100, 0, 0, std::make_unique<TextPayload>(QStringLiteral("lost"), &freed)));
    delete receiver;
    QCOMPARE(freed.load(), 1);
    // A refused post still takes the payload with it, which brings the count to 2.
    QVERIFY(!PostMessage(target, 0xC100, 0, 0, std::make_unique<TextPayload>(QStringLiteral("late"), &freed)));
    QCOMPARE(freed.load(), 2);
    QCOMPARE(SendMessage(target, 0xC100, 1, 0), LRESULT(0));
}

void TestWin::messageBoxFromAWorker()
{
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Backup completed."), IDYES);
    int answer = 0;
    QThread* worker = QThread::create([&] { answer = KvrMessageBox(QStringLiteral("Backup completed."), MB_YESNO); });
    worker->start();
    QTRY_VERIFY(worker->isFinished());
    delete worker;
    QCOMPARE(answer, IDYES);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestWin::visibleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("EXCH01 (First Storage Group)")
                           << QStringLiteral("EXCH01 (First Storage Group)");
    QTest::newRow("right-to-left override") << QStringLiteral("SG\u202E1 (LUN)") << QStringLiteral("SG<U+202E>1 (LUN)");
    QTest::newRow("embeddings and pop") << QStringLiteral("\u202A\u202B\u202Cx\u202D")
                                        << QStringLiteral("<U+202A><U+202B><U+202C>x<U+202D>");
    QTest::newRow("isolates") << QStringLiteral("a\u2066b\u2067c\u2068d\u2069")
                              << QStringLiteral("a<U+2066>b<U+2067>c<U+2068>d<U+2069>");
    // The length is 4 + 1 + 5 = 10; without it the view would end at the NUL.
    QTest::newRow("nul does not end it") << QStringView(u"EXCH\0ghost", 10).toString()
                                         << QStringLiteral("EXCH<U+0000>ghost");
    // Right-to-left letters and the marks beside the ranges stay as they are.
    QTest::newRow("hebrew and marks") << QStringLiteral("\u05E9\u05DC\u200F\u2065\u206A")
                                      << QStringLiteral("\u05E9\u05DC\u200F\u2065\u206A");
}

void TestWin::visibleText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(VisibleText(text), shown);

    // A tooltip built from it reads the same, markup or not.
    for (const QString& t : {shown, QStringLiteral("<b>%1</b> &lt; x\n  y").arg(shown)}) {
        const QString tip = PlainToolTip(t);
        // The document is filled as a tooltip would be, as HTML or plain text depending on how the
        // string looks. The second sample holds a tag, an entity, a newline and two spaces, which
        // HTML would change if they were left unescaped.
        QTextDocument rendered;
        if (Qt::mightBeRichText(tip))
            rendered.setHtml(tip);
        else
            rendered.setPlainText(tip);
        QCOMPARE(rendered.toPlainText(), t);
    }
}

// The real box, not the test hook: markup is text, and a name's direction
// controls are written out.
void TestWin::messageBoxShowsTextAsText()
{
    QString text;
    // Starts as something other than the expected PlainText, so the check below holds only if the
    // box was really seen.
    Qt::TextFormat format = Qt::AutoText;
    ModalDriver driver;
    // Set up first, because KvrMessageBox does not return until this handler closes the box.
    driver.onNext([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            text = box->text();
            format = box->textFormat();
        }
        w->close();
    });
    KvrMessageBox(QStringLiteral("Connect to <b>EXCH\u202E01</b> now?"), MB_OK);
    QVERIFY(driver.finished());
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(text, QStringLiteral("Connect to <b>EXCH<U+202E>01</b> now?"));
}

// The drive column counts from A as 0, so C is 2, and -1 means no drive letter. Being absolute
// asks for more than a drive: E:, C:Reports and a path with .. in it do not count.
void TestWin::winPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<int>("drive");
    QTest::addColumn<bool>("absolute");
    QTest::newRow("trailing backslash") << "D:\\Reports\\" << "D:\\Reports" << 3 << true;
    QTest::newRow("drive root keeps it") << "d:\\" << "d:\\" << 3 << true;
    QTest::newRow("bare drive") << "E:" << "E:\\" << 4 << false;
    QTest::newRow("forward slashes") << "C:/Program Files/X/" << "C:\\Program Files\\X" << 2 << true;
    QTest::newRow("parent component") << "C:\\a\\..\\b" << "C:\\a\\..\\b" << 2 << false;
    QTest::newRow("unc") << "\\\\HOST\\share" << "\\\\HOST\\share" << -1 << false;
    QTest::newRow("relative") << "Reports" << "Reports" << -1 << false;
    QTest::newRow("drive relative") << "C:Reports" << "C:Reports" << 2 << false;
}

void TestWin::winPath()
{
    QFETCH(QString, path);
    QFETCH(QString, normalized);
    QFETCH(int, drive);
    QFETCH(bool, absolute);
    QCOMPARE(WinPath::Normalized(path), normalized);
    QCOMPARE(WinPath::DriveIndex(path), drive);
    QCOMPARE(WinPath::IsAbsoluteDrivePath(path), absolute);
    // Case and a trailing separator make no difference to Equal; rows that are not absolute are
    // let off by the last term.
    QVERIFY(WinPath::Equal(path, path.toUpper() + (path.endsWith('\\') ? "" : "\\")) || !absolute);
    QVERIFY(WinPath::StartsWith(QStringLiteral("D:\\Reports\\x"), QStringLiteral("d:\\reports")));
    QVERIFY(!WinPath::StartsWith(QStringLiteral("D:\\Reports2"), QStringLiteral("D:\\Reports")));
}

void TestWin::canonical_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("canonical"); // null: refused
    QTest::newRow("as it is") << "E:\\SG1\\priv.edb" << "E:\\SG1\\priv.edb";
    QTest::newRow("separators") << "e:/SG1//Logs/" << "E:\\SG1\\Logs";
    QTest::newRow("dots") << "E:\\SG1\\.\\a\\..\\b" << "E:\\SG1\\b";
    QTest::newRow("back to the root") << "E:\\a\\.." << "E:\\";
    QTest::newRow("bare drive") << "E:" << "E:\\";
    // The first .. takes away a, the second finds nothing left to take, so the path is refused.
    QTest::newRow("above the root") << "E:\\a\\..\\.." << QString();
    QTest::newRow("drive-relative") << "E:a\\b" << QString();
    QTest::newRow("relative") << "a\\b" << QString();
    QTest::newRow("unc") << "\\\\HOST\\share\\a" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestWin::canonical()
{
    QFETCH(QString, path);
    QFETCH(QString, canonical);
    QString out;
    // A refusal shows twice: the call returns false and out stays empty.
    QCOMPARE(WinPath::Canonical(path, &out), !canonical.isNull());
    QCOMPARE(out, canonical.isNull() ? QString() : canonical);
    // Roots compare with their separator, so lun1 never holds lun10.
    QCOMPARE(WinPath::WithTrailingSeparator(QStringLiteral("X:\\mnt\\lun1")), QStringLiteral("X:\\mnt\\lun1\\"));
    QCOMPARE(WinPath::WithTrailingSeparator(QStringLiteral("X:\\")), QStringLiteral("X:\\"));
    QVERIFY(!WinPath::StartsWith(QStringLiteral("X:\\mnt\\lun10\\a"), QStringLiteral("X:\\mnt\\lun1\\")));
}

QTEST_MAIN(TestWin)
#include "tst_win.moc"
