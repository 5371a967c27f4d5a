/*
 * Table-driven Qt tests of the marker that walks a task list, of the progress bar model and of the
 * elapsed-time clock. A marker case is a short script of step codes: MakeRows builds the rows,
 * Play feeds the script to a KvrTaskMarker, and States, Focused and ToList turn the outcome into
 * values that QCOMPARE can compare. A _data slot fills the table for the slot of the same name,
 * which runs once per table row on a fresh object, so cases share no state. The script has to be
 * played before anything is read, as Play returns just the changes of the final step.
 */
#include "ui/tasklist.h"

#include <QtTest>

#include <climits>

namespace {

// Rows from their codes; 0 makes a header.
std::vector<KvrTaskRow> MakeRows(const QList<int>& codes)
{
    std::vector<KvrTaskRow> rows;
    // Code 0x66 gives the text "Task 66" and code 0 the text "Header". The remaining fields keep
    // the defaults of KvrTaskRow, and Reset takes over from there.
    for (int code : codes)
        rows.push_back(KvrTaskRow{code ? QString::asprintf("Task %x", code) : QStringLiteral("Header"), DWORD(code)});
    return rows;
}

// Two storage-group blocks of the verification table.
std::vector<KvrTaskRow> VerifyRows(int blocks)
{
    // A block is six rows, a header and five steps. With two blocks the headers are rows 0 and 6,
    // and 0x191 sits on rows 1 and 7.
    QList<int> codes;
    for (int b = 0; b < blocks; ++b)
        codes << 0 << 0x191 << 0x192 << 0x193 << 0x194 << 0x195;
    return MakeRows(codes);
}

// Hex step codes separated by spaces; "B<n>" sets the current block.
// Returns what the last step reported as changed.
std::vector<int> Play(KvrTaskMarker& marker, const QString& script)
{
    std::vector<int> changed;
    // Empty parts are skipped, so an empty script plays no step and returns an empty list.
    for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The test is case-sensitive and comes before the hex parsing, so a code that starts with
        // B has to be written with a small b.
        if (token.startsWith(QLatin1Char('B'))) {
            // toInt accepts a sign, which lets "B-1" pass a negative block. The block change
            // leaves the result of the previous step in place.
            marker.SetCurrentBlock(token.mid(1).toInt());
            continue;
        }
        // A failed toUInt returns 0, which is also a code that scripts send on purpose. The flag
        // is what tells a typing error in a table from a real 0.
        bool ok = false;
        const DWORD code = token.toUInt(&ok, 16);
        if (!ok)
            qFatal("bad step token %s", qPrintable(token));
        // Overwritten, not appended to: "66 67" on kBackup ends as {0, 1}, the two rows touched by
        // 67.
        changed = marker.AdvanceTaskRow(code);
    }
    return changed;
}

// Image digit, then f for the failure mark and s for selected.
QStringList States(const KvrTaskMarker& marker)
{
    QStringList states;
    for (const KvrTaskRow& row : marker.Rows()) {
        // In the tables below 3 is a waiting row, 1 the current one, 0 a finished one and 2 the
        // failure image. The image and the failed flag are separate: "2" is the image without the
        // flag, "1fs" a current row that failed before.
        QString s = QString::number(row.image);
        if (row.failed)
            s += QLatin1Char('f');
        if (row.selected)
            s += QLatin1Char('s');
        states << s;
    }
    return states;
}

// Focus is left out of the state strings, so it is read here. Returning the row numbers shows both
// how many rows have it and which ones.
QList<int> Focused(const KvrTaskMarker& marker)
{
    QList<int> focused;
    for (int i = 0; i < int(marker.Rows().size()); ++i) {
        if (marker.Rows()[size_t(i)].focused)
            focused << i;
    }
    return focused;
}

// The expected columns are QList<int> while the marker returns std::vector<int>; QCOMPARE needs
// both sides as one type.
QList<int> ToList(const std::vector<int>& v) { return QList<int>(v.begin(), v.end()); }

// A shortened backup list that closes with 0x71. It has no row for 0x72, though scripts send that
// code as well.
const QList<int> kBackup = {0x66, 0x67, 0x6E, 0x71};
// The restore counterpart: 0xD9 closes it, and 0xD0 is a row on which a 0x196 counts.
const QList<int> kRestore = {0xC9, 0xD0, 0xD1, 0xD9};

} // namespace

class TestTaskMarker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void advance_data()
    {
        // Cases must stream their values in the order of these columns and with the same types.
        // That is why the lists spell out QList<int>; a plain string literal is stored as a
        // QString.
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("changed"); // by the last step

        // No row was current before, so the changed list holds row 0 alone.
        QTest::newRow("first step") << kBackup << "66" << QStringList{"1s", "3", "3", "3"} << 0 << QList<int>{0};
        QTest::newRow("plain moves") << kBackup << "66 67" << QStringList{"0", "1s", "3", "3"} << 1
                                     << QList<int>{0, 1};
        // The header at row 0 stays at 3 and is not reported as changed, though the marker passes
        // over it.
        QTest::newRow("header skipped at start")
            << QList<int>{0, 0x66, 0x67} << "66" << QStringList{"3", "1s", "3"} << 1 << QList<int>{1};
        // Row 1 was jumped over and simply stays pending. Compare the next case, where the code is
        // the completing one.
        QTest::newRow("move over pending rows") << kBackup << "66 6E" << QStringList{"0", "3", "1s", "3"} << 2
                                                << QList<int>{0, 2};
        // Reaching 0x71 from row 0 leaves a gap, so rows 0 to 2 all turn to 2f, the row that was
        // current included. The completing row gets image 2, but neither the flag nor the
        // selection.
        QTest::newRow("jump to completion") << kBackup << "66 71" << QStringList{"2f", "2f", "2f", "2"} << 3
                                            << QList<int>{0, 1, 2, 3};
        // 0x72 is shown on the 0x71 row. The gap is handled as above, but the completing row ends
        // with image 1 instead of 2.
        QTest::newRow("jump to completion with 0x72")
            << kBackup << "66 72" << QStringList{"2f", "2f", "2f", "1"} << 3 << QList<int>{0, 1, 2, 3};
        // The row goes from "1s" to "1": 0x72 takes the selection away and nothing else moves, so
        // row 3 is the one change.
        QTest::newRow("0x72 after 0x71") << kBackup << "66 67 6E 71 72" << QStringList{"0", "0", "0", "1"} << 3
                                         << QList<int>{3};
        // Row 2 is directly before the 0x71 row, so there is no gap and this is an ordinary move:
        // row 2 is done and row 3 becomes current and selected.
        QTest::newRow("0x72 moves onto the 0x71 row")
            << kBackup << "66 67 6E 72" << QStringList{"0", "0", "0", "1s"} << 3 << QList<int>{2, 3};
        QTest::newRow("restore completion jump")
            << kRestore << "C9 D9" << QStringList{"2f", "2f", "2f", "2"} << 3 << QList<int>{0, 1, 2, 3};
        QTest::newRow("unknown code") << kBackup << "66 1234" << QStringList{"1s", "3", "3", "3"} << 0
                                      << QList<int>{};
        // Row 2 is a header with code 0 ahead of the current row, so a plain comparison of codes
        // would match it.
        QTest::newRow("code 0 never lands on a header")
            << QList<int>{0, 0x66, 0, 0x66} << "66 0" << QStringList{"3", "1s", "3", "3"} << 1 << QList<int>{};
        // 0x196 has no row of its own. It marks the current row as failed and leaves the marker
        // and the selection where they are.
        QTest::newRow("0x196 on 0x6E") << kBackup << "66 67 6E 196" << QStringList{"0", "0", "2fs", "3"} << 2
                                       << QList<int>{2};
        // The row already carries the mark, so the second 0x196 reports no change.
        QTest::newRow("0x196 twice") << kBackup << "66 67 6E 196 196" << QStringList{"0", "0", "2fs", "3"} << 2
                                     << QList<int>{};
        // Leaving a failed row removes its selection but must not turn it into a done row: "2fs"
        // becomes "2f", not "0".
        QTest::newRow("failed 0x6E stays red") << kBackup << "66 67 6E 196 71"
                                               << QStringList{"0", "0", "2f", "1s"} << 3 << QList<int>{2, 3};
        QTest::newRow("0x196 on 0xD0") << kRestore << "C9 D0 196 D1"
                                       << QStringList{"0", "2f", "1s", "3"} << 2 << QList<int>{1, 2};
        QTest::newRow("0x196 on another row") << kBackup << "66 67 196"
                                              << QStringList{"0", "1s", "3", "3"} << 1 << QList<int>{};
        // This slot resets the marker without verification mode, and then a 0x196 on 0x193 is
        // ignored. In verify_data the same pair marks the row.
        QTest::newRow("0x196 on 0x193 outside verification")
            << QList<int>{0x191, 0x193, 0x194} << "191 193 196" << QStringList{"0", "1s", "3"} << 1 << QList<int>{};
        QTest::newRow("past the last row") << QList<int>{0x66, 0x67} << "66 67 68"
                                           << QStringList{"0", "1s"} << 1 << QList<int>{};
        QTest::newRow("last step repeated") << QList<int>{0x66, 0x67} << "66 67 67"
                                            << QStringList{"0", "1s"} << 1 << QList<int>{};
        // CurrentRow() is 0 here too, so a caller cannot take it as proof that a row exists.
        QTest::newRow("no rows") << QList<int>{} << "66 72 196" << QStringList{} << 0 << QList<int>{};
        // Both sets hold 0x66. The search goes forward from row 2, so the second 66 lands on row 4
        // and the first set stays done.
        QTest::newRow("next backup set")
            << QList<int>{0, 0x66, 0x71, 0, 0x66, 0x71} << "66 71 66"
            << QStringList{"3", "0", "0", "3", "1s", "3"} << 4 << QList<int>{2, 4};
        // 0x72 leaves row 2 at image 1 without selection. The next 66 still has to turn it to 0,
        // which is why row 2 is in the changed list.
        QTest::newRow("set completed with 0x72 ends done at the next set")
            << QList<int>{0, 0x66, 0x71, 0, 0x66, 0x71} << "66 71 72 66"
            << QStringList{"3", "0", "0", "3", "1s", "3"} << 4 << QList<int>{2, 4};
        // Outside verification a code that lies behind the current row is ignored, so the marker
        // stays on row 2.
        QTest::newRow("earlier steps are not searched")
            << QList<int>{0x66, 0x67, 0x68} << "66 67 68 66" << QStringList{"0", "0", "1s"} << 2 << QList<int>{};
    }
    void advance()
    {
        QFETCH(QList<int>, codes);
        QFETCH(QString, steps);
        QFETCH(QStringList, states);
        QFETCH(int, current);
        QFETCH(QList<int>, changed);

        KvrTaskMarker marker;
        marker.Reset(MakeRows(codes));
        const std::vector<int> last = Play(marker, steps);
        QCOMPARE(States(marker), states);
        QCOMPARE(marker.CurrentRow(), current);
        QCOMPARE(ToList(last), changed);
        // A selected row is the focused one; there is never more than one.
        QVERIFY(Focused(marker).size() <= 1);
    }

    // Plays two scripts on one marker, since Play keeps no state of its own. The second must take
    // the focus away from row 1 as well as give it to row 2.
    void focusFollowsTheMarker()
    {
        KvrTaskMarker marker;
        marker.Reset(MakeRows(kBackup));
        Play(marker, "66 67");
        QCOMPARE(Focused(marker), QList<int>{1});
        Play(marker, "6E");
        QCOMPARE(Focused(marker), QList<int>{2});
        // Texts and codes stay as built.
        for (size_t i = 0; i < marker.Rows().size(); ++i)
            QCOMPARE(int(marker.Rows()[i].code), kBackup[int(i)]);
    }

    void verify_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("changed");

        // The untouched second block, header included, appended to the cases that stay in the
        // first one.
        const QStringList pendingBlock{"3", "3", "3", "3", "3", "3"};
        // Repetition 1 fails on row 3. Repetition 2 passes over the same row without a 0x196, yet
        // the row ends at 2f instead of 0. The closing 0x195 shows as done at once, so row 11 is
        // "0" and not "1s".
        QTest::newRow("failure of repetition 1 stays red")
            << 2 << "191 192 193 196 194 192 193 194 195 B1 191 192 193 194 195"
            << QStringList{"3", "0", "0", "2f", "0", "0", "3", "0", "0", "0", "0", "0"} << 11
            << QList<int>{10, 11};
        // In verification the marker can go back inside a block. Moving from row 4 to row 2 sets
        // row 4 back to 3, while row 3 keeps its failure and is not reported.
        QTest::newRow("repetition 2 resets the later rows")
            << 2 << "191 192 193 196 194 192" << (QStringList{"3", "0", "1s", "2f", "3", "3"} + pendingBlock) << 2
            << QList<int>{2, 4};
        // The image shows the row as current again while the flag remembers the failure, which
        // gives "1fs".
        QTest::newRow("failed row current again")
            << 2 << "191 192 193 196 194 192 193" << (QStringList{"3", "0", "0", "1fs", "3", "3"} + pendingBlock)
            << 3 << QList<int>{2, 3};
        // Row 3 was done in repetition 1, then fails in repetition 2. The later result replaces
        // the 0.
        QTest::newRow("failure in repetition 2")
            << 2 << "191 192 193 194 192 193 196 194"
            << (QStringList{"3", "0", "0", "2f", "1s", "3"} + pendingBlock) << 4 << QList<int>{3, 4};
        QTest::newRow("0x196 on another row") << 2 << "191 192 196"
                                              << (QStringList{"3", "0", "1s", "3", "3", "3"} + pendingBlock) << 2
                                              << QList<int>{};
        // Row 1 was finished before the gap and stays 0. Row 2, which was current, and the skipped
        // rows 3 and 4 turn to 2f.
        QTest::newRow("jump to completion")
            << 2 << "191 192 195" << (QStringList{"3", "0", "2f", "2f", "2f", "2"} + pendingBlock) << 5
            << QList<int>{2, 3, 4, 5};
        // B1 makes the search use the second block, so 191 finds row 7 and not row 1. Row 5 is
        // listed although its digit was already 0.
        QTest::newRow("next block")
            << 2 << "191 192 193 194 195 B1 191"
            << QStringList{"3", "0", "0", "0", "0", "0", "3", "1s", "3", "3", "3", "3"} << 7 << QList<int>{5, 7};
        // The marker goes straight to row 9, which is header 6 plus 3. Rows 7 and 8 stay pending,
        // because 0x193 is not the completing code.
        QTest::newRow("search in the current block")
            << 2 << "191 B1 193"
            << QStringList{"3", "0", "3", "3", "3", "3", "3", "3", "3", "1s", "3", "3"} << 9 << QList<int>{1, 9};
        // Block 5 does not exist in a list of two, so 195 finds no row and row 2 stays current and
        // selected.
        QTest::newRow("block past the rows") << 2 << "191 192 B5 195"
                                             << (QStringList{"3", "0", "1s", "3", "3", "3"} + pendingBlock) << 2
                                             << QList<int>{};
        QTest::newRow("negative block") << 2 << "191 192 B-1 195"
                                        << (QStringList{"3", "0", "1s", "3", "3", "3"} + pendingBlock) << 2
                                        << QList<int>{};
        QTest::newRow("past the last row") << 1 << "191 192 193 194 195 66"
                                           << QStringList{"3", "0", "0", "0", "0", "0"} << 5 << QList<int>{};
        QTest::newRow("no rows") << 0 << "191 192 196 195" << QStringList{} << 0 << QList<int>{};
    }
    void verify()
    {
        QFETCH(int, blocks);
        QFETCH(QString, steps);
        QFETCH(QStringList, states);
        QFETCH(int, current);
        QFETCH(QList<int>, changed);

        KvrTaskMarker marker;
        // True selects the verification rules. The 5 counts the steps of a block without its
        // header, although VerifyRows makes six rows for each.
        marker.Reset(VerifyRows(blocks), true, 5);
        const std::vector<int> last = Play(marker, steps);
        QCOMPARE(States(marker), states);
        QCOMPARE(marker.CurrentRow(), current);
        QCOMPARE(ToList(last), changed);
    }

    void resetStartsOver()
    {
        KvrTaskMarker marker;
        marker.Reset(VerifyRows(2), true, 5);
        Play(marker, "191 192 B1");
        // Resetting a used marker must replace the rows and also drop row 2, block 1 and the
        // verification mode.
        marker.Reset(MakeRows(kBackup));
        QCOMPARE(marker.CurrentRow(), 0);
        QCOMPARE(marker.CurrentBlock(), 0);
        // Backup rules again: a 0x196 on a 0x6E row counts.
        Play(marker, "66 67 6E 196");
        // The brackets around the list are needed: without them the preprocessor would split it at
        // its commas into extra QCOMPARE arguments.
        QCOMPARE(States(marker), (QStringList{"0", "0", "2fs", "3"}));
    }

    void lastStep_data()
    {
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QList<int>>("changed");

        // After 0x72 row 3 still has image 1. LastTaskStep settles it as 0, or as 2f when the run
        // failed.
        QTest::newRow("done") << kBackup << "66 67 6E 71 72" << false << QStringList{"0", "0", "0", "0"}
                              << QList<int>{3};
        QTest::newRow("failed") << kBackup << "66 67 6E 71 72" << true << QStringList{"0", "0", "0", "2f"}
                                << QList<int>{3};
        // The call works on the last row, not on the current one: row 0 stays "1s" while row 3
        // turns to 2f.
        QTest::newRow("before reaching the last row")
            << kBackup << "66" << true << QStringList{"1s", "3", "3", "2f"} << QList<int>{3};
        // A success does not clear a mark set by 0x196. Row 1 still counts as changed because it
        // loses its selection.
        QTest::newRow("marked failure is kept") << QList<int>{0x66, 0x6E} << "66 6E 196" << false
                                                << QStringList{"0", "2f"} << QList<int>{1};
        QTest::newRow("no rows") << QList<int>{} << "" << true << QStringList{} << QList<int>{};
    }
    void lastStep()
    {
        QFETCH(QList<int>, codes);
        QFETCH(QString, steps);
        QFETCH(bool, failed);
        QFETCH(QStringList, states);
        QFETCH(QList<int>, changed);

        KvrTaskMarker marker;
        marker.Reset(MakeRows(codes));
        Play(marker, steps);
        // Must run before States is read, since the call itself changes the rows.
        QCOMPARE(ToList(marker.LastTaskStep(failed)), changed);
        QCOMPARE(States(marker), states);
    }

    // A cancelled run: the bar is not full, so the rows must not say
    // otherwise either.
    void stoppedRun_data()
    {
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QList<int>>("changed");

        // The current row turns from "1s" to "2f"; the done row and the waiting rows keep their
        // images.
        QTest::newRow("mid run") << kBackup << "66 67" << QStringList{"0", "2f", "3", "3"} << QList<int>{1};
        // CurrentRow() is 0 before any step too, so the marker must tell "not started" from "on
        // row 0" and mark nothing.
        QTest::newRow("before the first step") << kBackup << "" << QStringList{"3", "3", "3", "3"} << QList<int>{};
        QTest::newRow("on the completing row shown by 0x72")
            << kBackup << "66 67 6E 71 72" << QStringList{"0", "0", "0", "2f"} << QList<int>{3};
        // Row 1 keeps the failure it got from 0x196 and is not reported again; row 2 is the
        // current one.
        QTest::newRow("an earlier failure stays") << QList<int>{0x66, 0x6E, 0x71} << "66 6E 196 71"
                                                  << QStringList{"0", "2f", "2f"} << QList<int>{2};
        QTest::newRow("verification block")
            << QList<int>{0, 0x191, 0x192, 0x193, 0x194, 0x195} << "B0 191 192 193"
            << QStringList{"3", "0", "0", "2f", "3", "3"} << QList<int>{3};
    }
    void stoppedRun()
    {
        QFETCH(QList<int>, codes);
        QFETCH(QString, steps);
        QFETCH(QStringList, states);
        QFETCH(QList<int>, changed);

        KvrTaskMarker marker;
        // A list that starts with a header is run under the verification rules, which here is the
        // last case.
        marker.Reset(MakeRows(codes), codes.startsWith(0), 5);
        Play(marker, steps);
        QCOMPARE(ToList(marker.StoppedAtCurrentRow()), changed);
        QCOMPARE(States(marker), states);
    }

    void scrollTarget_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("rowsPerPage");
        QTest::addColumn<int>("target");

        // The target is the current row plus half a page: 4 + 10 / 2 = 9. The odd page halves
        // downwards, 4 + 7 / 2 = 7.
        QTest::newRow("half a page on") << 20 << 4 << 10 << 9;
        QTest::newRow("odd page") << 20 << 4 << 7 << 7;
        // 17 + 5 would be 22, past the last row, so the answer is 19.
        QTest::newRow("clipped to the last row") << 20 << 17 << 10 << 19;
        // Half of INT_MAX plus 17 still fits an int; adding before halving would overflow.
        QTest::newRow("huge page") << 20 << 17 << INT_MAX << 19;
        QTest::newRow("no page") << 20 << 4 << 0 << 4;
        // A negative page counts as none, so the target does not move back above the current row.
        QTest::newRow("negative page") << 20 << 4 << -10 << 4;
        // The target is -1 although CurrentRow() is 0, so a caller can see that there is nothing
        // to scroll to.
        QTest::newRow("no rows") << 0 << 0 << 10 << -1;
    }
    void scrollTarget()
    {
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(int, rowsPerPage);
        QFETCH(int, target);

        QList<int> codes;
        // Codes from 0x1000 up are distinct and never 0, so one step reaches the wanted row and no
        // header is made.
        for (int i = 0; i < rows; ++i)
            codes << 0x1000 + i;
        KvrTaskMarker marker;
        marker.Reset(MakeRows(codes));
        if (rows > 0)
            marker.AdvanceTaskRow(DWORD(0x1000 + current));
        QCOMPARE(marker.CurrentRow(), current);
        QCOMPARE(marker.ScrollTarget(rowsPerPage), target);
    }

    // Tokens: a text event code, "c" a creep tick, "L" the last step;
    // "x*N" repeats x N times.
    void progress_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("creeps"); // what the last text event answered

        // A step is 100 units wide. Code 1 places the bar at the steps already finished, then
        // counts: three of them give 0, 100 and 200.
        QTest::newRow("code 1 sets the position") << 4 << "1 1 1" << 200 << 3 << false;
        QTest::newRow("code 3 like 1") << 4 << "3 3" << 100 << 2 << false;
        // The count stops at total - 1, here 2, and further events leave the bar at 100.
        QTest::newRow("code 1 stops before the last step") << 3 << "1*10" << 100 << 2 << false;
        // Creeping took the bar to 101; code 1 sets it to 100, so the bar can move backwards.
        QTest::newRow("code 1 pulls back a crept bar") << 4 << "2 c*30 1" << 100 << 2 << false;
        QTest::newRow("code 2 steps and counts") << 4 << "2 2" << 2 << 2 << true;
        // Code 2 adds one unit an event up to 98% of the range, 196 of 200. The rest is left for
        // the last step.
        QTest::newRow("code 2 stops at 98%") << 2 << "2*500" << 196 << 1 << true;
        QTest::newRow("code 2 with one step") << 1 << "2*200" << 98 << 0 << true;
        QTest::newRow("other code below the step") << 3 << "0" << 0 << 0 << false;
        QTest::newRow("other code inside the step") << 3 << "1 1 100*500" << 294 << 2 << false;
        QTest::newRow("other code at 98% of the step") << 4 << "1 1 0*500" << 196 << 2 << false;
        // Creeping stops at the end of the current step, 3 * 100.
        QTest::newRow("creep up to the step") << 4 << "1 1 1 c*100" << 300 << 3 << false;
        // A tick adds 5 units. It moves the bar although the last text event answered false, so
        // the model leaves it to the caller whether to tick.
        QTest::newRow("creep once per tick") << 4 << "1 1 1 c" << 205 << 3 << false;
        // The limit is checked before adding: from 1 the bar reaches 96, which is below 100, and
        // the next tick makes it 101.
        QTest::newRow("creep overshoots within a step") << 4 << "2 c*30" << 101 << 1 << true;
        QTest::newRow("creep before any step") << 4 << "c*5" << 0 << 0 << false;
        QTest::newRow("last step fills the bar") << 4 << "2 L" << 400 << 1 << true;
        QTest::newRow("no step below 1") << 0 << "2*200 L" << 100 << 0 << true;
        QTest::newRow("negative total") << -7 << "1 2" << 1 << 0 << true;
    }
    void progress()
    {
        QFETCH(int, total);
        QFETCH(QString, events);
        QFETCH(int, position);
        QFETCH(int, current);
        QFETCH(bool, creeps);

        KvrProgressModel model;
        model.Begin(total);
        // Stays false when a script holds ticks alone, as in "c*5".
        bool answer = false;
        for (const QString& token : events.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList parts = token.split(QLatin1Char('*'));
            const int times = parts.size() > 1 ? parts[1].toInt() : 1;
            for (int i = 0; i < times; ++i) {
                if (parts[0] == QLatin1String("c"))
                    model.OnCreep();
                else if (parts[0] == QLatin1String("L"))
                    model.OnLastStep();
                else
                    answer = model.OnText(parts[0].toInt());
                // Checked after each event, so a position outside the range is caught even if a
                // later event corrects it.
                QVERIFY(model.Position() >= 0 && model.Position() <= model.RangeUpper());
            }
        }
        QCOMPARE(model.Position(), position);
        QCOMPARE(model.Current(), current);
        QCOMPARE(answer, creeps);
    }

    void progressRange_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("expected");

        QTest::newRow("ordinary") << 37 << 37;
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << INT_MIN << 1;
        // The cap keeps total * 100 inside an int: 21474836 * 100 = 2147483600.
        QTest::newRow("too large for the range") << INT_MAX << INT_MAX / 100;
    }
    void progressRange()
    {
        QFETCH(int, total);
        QFETCH(int, expected);

        KvrProgressModel model;
        // Runs the model to its end first, so the zeros checked below prove that Begin clears old
        // state.
        model.Begin(5);
        model.OnText(2);
        model.OnLastStep();
        model.Begin(total);
        QCOMPARE(model.Total(), expected);
        QCOMPARE(model.RangeUpper(), expected * 100);
        QCOMPARE(model.Position(), 0);
        QCOMPARE(model.Current(), 0);
        model.OnLastStep();
        QCOMPARE(model.Position(), model.RangeUpper());
    }

    void clock_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("text");

        QTest::newRow("start") << 0 << "00:00:00";
        QTest::newRow("59 s") << 59 << "00:00:59";
        QTest::newRow("one minute") << 60 << "00:01:00";
        QTest::newRow("61 s") << 61 << "00:01:01";
        QTest::newRow("59:59") << 3599 << "00:59:59";
        QTest::newRow("one hour") << 3600 << "01:00:00";
        QTest::newRow("1:01:01") << 3661 << "01:01:01";
        // The hours do not wrap at 24 and the field grows to three digits: 360000 / 3600 = 100.
        QTest::newRow("100 hours") << 360000 << "100:00:00";
    }
    void clock()
    {
        QFETCH(int, ticks);
        QFETCH(QString, text);

        KvrElapsedClock clock;
        // A tick is one second. Ticking one at a time runs through every carry on the way instead
        // of setting the fields directly.
        for (int i = 0; i < ticks; ++i)
            clock.Tick();
        QCOMPARE(clock.Text(), text);
        QVERIFY(clock.seconds < 60 && clock.minutes < 60);
        clock.Reset();
        QCOMPARE(clock.Text(), QStringLiteral("00:00:00"));
    }
};

// No application object is made, which is enough as these tests use no widget. The moc file has to
// come after the class because its Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestTaskMarker)
#include "tst_taskmarker.moc"
