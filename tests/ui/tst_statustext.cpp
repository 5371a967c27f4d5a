/*
 * Tests a status text buffer that gathers messages, joins them into one text with unified line
 * ends and hands it out in slices for a pane. A message moves through Queue(), TakeQueued(),
 * Append() and TakeSlice(), while Shown() feeds the choice of slice size and TurnBudgetMs() gives
 * the time allowed per turn. Each data row builds its own KvrStatusText, so no state passes from
 * row to row, and no widget takes part.
 */
#include "ui/statustext.h"

#include <QtTest>

namespace {

// With this code Append() closes the text with a line feed, so even an empty text becomes "\n";
// with kInline nothing is added.
constexpr int kLine = 0;
constexpr int kInline = int(KVR_EVENT_TEXT_INLINE);

// Takes every slice of `size`; their lengths.
QList<int> TakeAll(KvrStatusText& text, qsizetype size, QString* taken)
{
    QList<int> lengths;
    while (text.TextWaiting()) {
        const QString slice = text.TakeSlice(size);
        // An empty slice makes no progress, so the loop could spin forever; qFatal() ends the run
        // instead.
        if (slice.isEmpty())
            qFatal("an empty slice while text waits");
        lengths << int(slice.size());
        *taken += slice;
    }
    return lengths;
}

} // namespace

class TestStatusText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineEnds_data();
    void lineEnds();
    void slices_data();
    void slices();
    void sliceSizeFollowsTheCost_data();
    void sliceSizeFollowsTheCost();
    void turnBudget_data();
    void turnBudget();
    void queuedLinesKeepTheirOrder();
};

void TestStatusText::lineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain line") << "abc" << kLine << "abc\n";
    QTest::newRow("line feed") << "a\nb" << kLine << "a\nb\n";
    QTest::newRow("windows line end") << "a\r\nb" << kLine << "a\nb\n";
    QTest::newRow("doubled return") << "a\r\r\nb" << kLine << "a\nb\n";
    QTest::newRow("tripled return") << "a\r\r\r\nb" << kLine << "a\nb\n";
    QTest::newRow("lone return breaks the line") << "a\rb" << kLine << "a\nb\n";
    // Returns in a row collapse into a line end only when a line feed follows; without one the
    // pair disappears and joins "a" to "b".
    QTest::newRow("two returns vanish") << "a\r\rb" << kLine << "ab\n";
    QTest::newRow("inline") << "50%" << kInline << "50%";
    QTest::newRow("inline keeps its own line end") << "done\n" << kInline << "done\n";
    QTest::newRow("empty line") << "" << kLine << "\n";
    QTest::newRow("empty inline text") << "" << kInline << "";
    // Nothing is left after the returns are dropped, so TextWaiting() must stay false, as it does
    // for the empty inline text.
    QTest::newRow("inline text that vanishes") << "\r\r" << kInline << "";
}

void TestStatusText::lineEnds()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, shown);
    KvrStatusText status;
    status.Append(text, code);
    QCOMPARE(status.WaitingText(), shown);
    QCOMPARE(status.TextWaiting(), !shown.isEmpty());
    QString taken;
    TakeAll(status, KvrStatusText::kMaxSlice, &taken);
    QCOMPARE(taken, shown);
}

void TestStatusText::slices_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("lengths");
    const QStringList abc{"aaaa", "bbbb", "cccc"};
    const int max = int(KvrStatusText::kMaxSlice);
    QTest::newRow("lines within the size go as one") << abc << kLine << 100 << QList<int>{15};
    // Each text is 5 characters with its line feed. Size 6 falls inside the second line, so the
    // slice runs to that line's end at 10 and leaves 5.
    QTest::newRow("a slice runs on to the next line end") << abc << kLine << 6 << QList<int>{10, 5};
    QTest::newRow("a line end at the size ends it there") << abc << kLine << 4 << QList<int>{5, 5, 5};
    QTest::newRow("a line without its end goes whole")
        << QStringList(10, QStringLiteral("xxxx")) << kInline << 3 << QList<int>{40};
    // Each line is 2048 characters with its line feed, so 16 of them make exactly 32768 and the
    // seventeenth starts the next chunk.
    QTest::newRow("a chunk fills to its size exactly")
        << QStringList(17, QString(2047, u'a')) << kLine << max << QList<int>{32768, 2048};
    // Two lines of 20001 would exceed 32768 together, so the second opens a new chunk rather than
    // being cut.
    QTest::newRow("chunks end where appends ended")
        << QStringList(2, QString(20000, u'a')) << kLine << max << QList<int>{20001, 20001};
    QTest::newRow("inline pieces are not split across chunks")
        << QStringList{QString(30000, u'a'), QString(5000, u'b')} << kInline << max << QList<int>{30000, 5000};
    QTest::newRow("a text longer than a chunk stays whole")
        << QStringList{QString(40000, u'a')} << kLine << max << QList<int>{40001};
    // The text totals 40001 characters. Its first line end after position 100 closes the slice at
    // 10001, and the remaining 29999 plus the added line feed make 30000.
    QTest::newRow("line ends still cut a long text")
        << QStringList{QString(10000, u'a') + u'\n' + QString(29999, u'b')} << kLine << 100
        << QList<int>{10001, 30000};
}

void TestStatusText::slices()
{
    // In order, nothing lost or doubled where the waiting text is cut.
    QFETCH(QStringList, texts);
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(QList<int>, lengths);
    KvrStatusText status;
    for (const QString& text : texts)
        status.Append(text, code);
    const QString waiting = status.WaitingText();
    QString taken;
    QCOMPARE(TakeAll(status, size, &taken), lengths);
    QCOMPARE(taken, waiting);
    QVERIFY(!status.Pending());
}

void TestStatusText::sliceSizeFollowsTheCost_data()
{
    // shown: pairs of characters and nanoseconds, as the pane reported them.
    QTest::addColumn<QList<double>>("shown");
    QTest::addColumn<double>("leftNs");
    QTest::addColumn<int>("size");
    // 5,000,000 ns for 3333 characters allows about 1500 ns per character before anything was
    // measured.
    QTest::newRow("from the starting estimate") << QList<double>{} << 5e6 << 3333;
    // The slice cost 100 ns per character, yet 6060 characters allow about 825 ns each: one cheap
    // slice lowers the estimate only partway.
    QTest::newRow("a cheap slice widens the next") << QList<double>{1000, 1e5} << 5e6 << 6060;
    // Here 10,000 ns per character were measured, and 333 characters allow about 15,000 ns each,
    // so a rise counts in full at once.
    QTest::newRow("one dear slice narrows the next at once") << QList<double>{1000, 1e7} << 5e6 << 333;
    QTest::newRow("an empty slice tells nothing") << QList<double>{0, 1000} << 5e6 << 3333;
    // The list holds ten pairs of 1000 characters in 1000 ns. At 1 ns each, 1e6 ns would allow a
    // million characters; the floor holds the size to 13333.
    QTest::newRow("free slices keep a floor on the cost") << QList<double>(20, 1000) << 1e6 << 13333;
    // Even with the time overdrawn a slice keeps 128 characters, so the text still moves on.
    QTest::newRow("no time left") << QList<double>{} << -1e6 << 128;
    QTest::newRow("never above the largest slice") << QList<double>{} << 1e9 << 32768;
}

void TestStatusText::sliceSizeFollowsTheCost()
{
    QFETCH(QList<double>, shown);
    QFETCH(double, leftNs);
    QFETCH(int, size);
    KvrStatusText status;
    for (qsizetype i = 0; i + 1 < shown.size(); i += 2)
        status.Shown(qsizetype(shown[i]), qint64(shown[i + 1]));
    QCOMPARE(status.SliceFor(leftNs), qsizetype(size));
}

void TestStatusText::turnBudget_data()
{
    QTest::addColumn<int>("messages");
    QTest::addColumn<qint64>("sinceMs");
    QTest::addColumn<int>("budget");
    QTest::newRow("quiet, right after a turn") << 10 << qint64(0) << 5;
    QTest::newRow("just short of a flood") << 63 << qint64(6) << 5;
    QTest::newRow("flood, long after a turn") << 64 << qint64(60) << 5;
    // Compare the 63 messages above, which keep the full 5 ms at 6 ms after a turn: only a flood
    // makes the budget depend on the time since the last turn.
    QTest::newRow("flood, soon after a turn") << 1000 << qint64(12) << 2;
    QTest::newRow("flood, right after a turn") << 1000 << qint64(6) << 1;
    QTest::newRow("flood before the first turn") << 1000 << qint64(-1) << 3;
}

void TestStatusText::turnBudget()
{
    QFETCH(int, messages);
    QFETCH(qint64, sinceMs);
    QFETCH(int, budget);
    KvrStatusText status;
    for (int i = 0; i < messages; ++i)
        status.Queue(QStringLiteral("line"), 0);
    // The second call gets the full budget although no message left the queue, so the count covers
    // arrivals since the last call, not the queue's length.
    QCOMPARE(status.TurnBudgetMs(sinceMs), budget);
    // Each turn counts the messages anew.
    QCOMPARE(status.TurnBudgetMs(sinceMs), KvrStatusText::kTurnBudgetMs);
}

void TestStatusText::queuedLinesKeepTheirOrder()
{
    KvrStatusText status;
    QVERIFY(!status.Pending());
    status.Queue(QStringLiteral("first"), KVR_EVENT_STEP_WORKING);
    status.Queue(QStringLiteral("second"), KVR_EVENT_TEXT_INLINE);
    QVERIFY(status.Pending());
    QVERIFY(!status.TextWaiting());
    const KvrStatusMessage first = status.TakeQueued();
    QCOMPARE(first.text, QStringLiteral("first"));
    QCOMPARE(first.code, KVR_EVENT_STEP_WORKING);
    // Queued messages become text only through Append(), which the caller must do itself, in the
    // order taken.
    status.Append(first.text, first.code);
    const KvrStatusMessage second = status.TakeQueued();
    QCOMPARE(second.text, QStringLiteral("second"));
    QCOMPARE(second.code, KVR_EVENT_TEXT_INLINE);
    QVERIFY(!status.HasQueued());
    // The text the lines made still waits for the pane.
    QVERIFY(status.Pending());
    // The second message was taken but never appended, so only the first line is there.
    QCOMPARE(status.TakeSlice(), QStringLiteral("first\n"));
    QVERIFY(!status.Pending());
}

QTEST_GUILESS_MAIN(TestStatusText)
#include "tst_statustext.moc"
