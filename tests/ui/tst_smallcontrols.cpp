/*
 * These tests drive small widgets directly: a text progress bar, a disk list with tooltips, a
 * message with a check box, a folder and computer browser, and a link. System services are
 * replaced by hooks and providers that record what they were asked and give a preset answer. Those
 * hooks are process-wide, so cleanup() or a helper's destructor takes them out again after a test.
 * Modal dialogs are handled by steps queued on a ModalDriver before the blocking call. Cases come
 * as data rows that each start with a new widget.
 */
#include "ui/browseforfolder.h"
#include "ui/msgcheckdlg.h"
#include "ui/textprogressctrl.h"
#include "ui/urllink.h"
#include "ui/vldlistbox.h"

#include "support/labbuilder.h"
#include "support/modaldriver.h"
#include "platform/net/netshare.h"
#include "platform/shell/folderbrowser.h"
#include "platform/shell/shellexec.h"
#include "platform/win/messagebox.h"
#include "sim/simworld.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextDocument>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

#include <climits>
#include <vector>

namespace {

// The test's own palette, so painted pixels can be told apart.
const QColor kBar(Qt::red);
const QColor kBackground(Qt::green);
const QColor kWindow(Qt::blue);

// Highlight colours the bar, Base the rest of its track, and Window whatever is left unpainted.
// With three distinct primaries, a pixel tells which of these it came from.
void UseTestPalette(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Highlight, kBar);
    pal.setColor(QPalette::Base, kBackground);
    pal.setColor(QPalette::Window, kWindow);
    w->setPalette(pal);
}

// QRect's bottom() and right() are the last row and column inside the rectangle, hence the
// inclusive loops. The area must lie within the image.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++n;
    return n;
}

// Counting replaces the sound, so a test can check that a failed click beeps exactly once.
class CountingLink : public CUrlLink {
public:
    using CUrlLink::CUrlLink;
    int beeps = 0;

protected:
    void Beep() override { ++beeps; }
};

// A provider that knows computer names and nothing else: share calls fail with ERROR_BAD_NETPATH.
// The computer picker and NetEnumComputers need only hosts().
class ListProvider : public INetShareProvider {
public:
    explicit ListProvider(QStringList names) : m_names(std::move(names)) {}
    bool hasHost(const QString&) const override { return false; }
    NET_API_STATUS getShare(const QString&, const QString&, SHARE_INFO_502*) const override { return ERROR_BAD_NETPATH; }
    NET_API_STATUS addShare(const QString&, const SHARE_INFO_502&, DWORD*) override { return ERROR_BAD_NETPATH; }
    NET_API_STATUS deleteShare(const QString&, const QString&) override { return ERROR_BAD_NETPATH; }
    QString localPathFor(const QString&, const QString&) const override { return QString(); }
    QStringList hosts() const override { return m_names; }

private:
    QStringList m_names;
};

// Records which browser ran and answers with `answer`.
struct BrowserHooks {
    // Stays empty until one of the two hooks runs, so it shows which browser the call was routed
    // to.
    QString ran; // "folder" or "file"
    QString title;
    QString start;
    bool answer = true;
    QString choice = QStringLiteral("/chosen/one");

    BrowserHooks()
    {
        // The outer lambda builds one recorder per browser and the inner one does the recording.
        // Both hold this object's address, so it must stay in place while the hooks are installed.
        auto hook = [this](const char* which) {
            return [this, which](QWidget*, const QString& t, const QString& s, QString* chosen) {
                ran = QString::fromLatin1(which);
                title = t;
                start = s;
                // As with a real browser, the output is written only when the user confirms. On a
                // cancel the caller's string is left alone.
                if (answer && chosen)
                    *chosen = choice;
                return answer;
            };
        };
        SetFolderBrowserHook(hook("folder"));
        CBrowseForFolder::SetFileBrowserHook(hook("file"));
    }
    ~BrowserHooks()
    {
        // Both hooks point into this object and must be gone before it is.
        SetFolderBrowserHook(nullptr);
        CBrowseForFolder::SetFileBrowserHook(nullptr);
    }
};

// Fills the three fields the tooltip depends on and leaves the others as KVR_DISK sets them.
KVR_DISK Disk(BOOL onStorage, const QString& filer, const QString& volume)
{
    KVR_DISK d;
    d.onStorage = onStorage;
    d.filerName = filer;
    d.volumeName = volume;
    return d;
}

// A row's user data is an index into this list, so the order matters to the tests: 0 has both
// names, 1 lacks the filer, 2 lacks the volume, 3 is not on storage, 4 has no names. It is static
// because the list boxes are given its address.
const KVR_DISK_LIST& Disks()
{
    static const KVR_DISK_LIST list{{
        Disk(1, QStringLiteral("FILER1"), QStringLiteral("vol0")),
        Disk(1, QString(), QStringLiteral("vol1")),
        Disk(1, QStringLiteral("FILER2"), QString()),
        Disk(0, QStringLiteral("FILER3"), QStringLiteral("vol3")),
        Disk(1, QString(), QString()),
    }};
    return list;
}

} // namespace

class TestSmallControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row. The link test's hook refers to that test's local variables, so it
    // must not outlive the test.
    void cleanup()
    {
        SetOpenUrlHook(nullptr);
        SetNetShareProvider(nullptr);
    }

    // --- progress bar ---
    void progressRepaintsOnlyWhenBarMoves_data();
    void progressRepaintsOnlyWhenBarMoves();
    void progressStepsSaturate();
    void progressDisplayText_data();
    void progressDisplayText();
    void progressPaintsTwoColours();
    void progressEmptyRangePaintsNothing_data();
    void progressEmptyRangePaintsNothing();
    void progressGetWindowTextBounds_data();
    void progressGetWindowTextBounds();

    // --- LUN list ---
    void lunToolTipText_data();
    void lunToolTipText();
    void lunToolTipOverRows();
    void lunToolTipRowData_data();
    void lunToolTipRowData();
    void lunToolTipEmptyListKeepsItsText();
    void lunListShowsServerTextAsText_data();
    void lunListShowsServerTextAsText();

    // --- message with check box ---
    void msgCheckBoxCountsForEitherAnswer_data();
    void msgCheckBoxCountsForEitherAnswer();

    // --- browser ---
    void browseRoutesByModeAndFlags_data();
    void browseRoutesByModeAndFlags();
    void browseCancelKeepsResult_data();
    void browseCancelKeepsResult();
    void browseBuffersAreBounded_data();
    void browseBuffersAreBounded();
    void computerModeListsLabHosts();
    void computerModeTakesTypedName();
    void netEnumComputersSortsAndMerges();

    // --- link ---
    void linkClick_data();
    void linkClick();
};

// ---------------------------------------------------------------------------

void TestSmallControls::progressRepaintsOnlyWhenBarMoves_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("resizeTo"); // 0 = keep 100 px
    QTest::addColumn<bool>("repaints");

    // 100 px over 0..1000: ten positions to the pixel.
    QTest::newRow("less than a pixel") << 0 << 9 << 0 << false;
    // The bar is pos * 100 / 1000 pixels wide, rounded down: position 9 gives 0 and position 10
    // gives 1, the first value that changes the picture.
    QTest::newRow("one pixel") << 0 << 10 << 0 << true;
    // 505 and 501 both come to 50 pixels, so the position changes without a repaint.
    QTest::newRow("same pixel after step back") << 505 << 501 << 0 << false;
    // Width is limited to the control, so both 1000 and 5000 fill all 100 pixels. The position
    // itself is kept as given.
    QTest::newRow("past the end stays full") << 1000 << 5000 << 0 << false;
    QTest::newRow("before the start stays empty") << 0 << -300 << 0 << false;
    // A resize discards the remembered width, so the next SetPos repaints even at an unchanged
    // position.
    QTest::newRow("resize repaints the same position") << 500 << 500 << 120 << true;
    QTest::newRow("resize to same width still repaints") << 500 << 500 << 100 << true;
}

void TestSmallControls::progressRepaintsOnlyWhenBarMoves()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, resizeTo);
    QFETCH(bool, repaints);

    CTextProgressCtrl bar;
    bar.resize(100, 20);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    bar.SetRange(0, 1000);
    bar.SetPos(from);
    // SetPos has worked out and remembered a width by now. The comparison made by the second
    // SetPos depends on it.
    QVERIFY(bar.BarWidth() >= 0);
    if (resizeTo) {
        // A resize to the same size delivers no event; go through another.
        bar.resize(resizeTo + 1, 20);
        bar.resize(resizeTo, 20);
        // -1 means that no width is remembered. It differs from any real width, which forces the
        // next repaint.
        QCOMPARE(bar.BarWidth(), -1);
    }
    // Taken after the resize, so repaints caused by showing or resizing the bar are not credited
    // to SetPos.
    const int before = bar.RedrawCount();
    // SetPos returns the previous position, as the Windows progress control does, and GetPos then
    // gives the new one even when it lies outside the range.
    QCOMPARE(bar.SetPos(to), from);
    QCOMPARE(bar.GetPos(), to);
    QCOMPARE(bar.RedrawCount() > before, repaints);
}

void TestSmallControls::progressStepsSaturate()
{
    CTextProgressCtrl bar;
    // INT_MAX - 1 plus a step of 5 would overflow an int, so the position must stop at INT_MAX.
    // StepIt returns the position before the step.
    bar.SetPos(INT_MAX - 1);
    bar.SetStep(5);
    QCOMPARE(bar.StepIt(), INT_MAX - 1);
    QCOMPARE(bar.GetPos(), INT_MAX);
    // The same at the other end: INT_MIN + 2 moved by -10 stops at INT_MIN. The text then reads 0%
    // because the position is far below the range.
    bar.SetPos(INT_MIN + 2);
    QCOMPARE(bar.OffsetPos(-10), INT_MIN + 2);
    QCOMPARE(bar.GetPos(), INT_MIN);
    QCOMPARE(bar.DisplayText(), QStringLiteral("0%"));
}

void TestSmallControls::progressDisplayText_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QString>("expected");

    QTest::newRow("37 of 100") << 0 << 100 << 37 << QString() << true << QStringLiteral("37%");
    // 2 of 3 is 66.67 percent, and the fraction is dropped.
    QTest::newRow("truncated, not rounded") << 0 << 3 << 2 << QString() << true << QStringLiteral("66%");
    // The percentage is measured from the lower bound: (100 - 50) of a span of 100 is 50.
    QTest::newRow("offset range") << 50 << 150 << 100 << QString() << true << QStringLiteral("50%");
    QTest::newRow("text replaces percent") << 0 << 100 << 37 << QStringLiteral("Copying") << true
                                           << QStringLiteral("Copying");
    QTest::newRow("above range is 100") << 0 << 100 << 250 << QString() << true << QStringLiteral("100%");
    QTest::newRow("below range is 0") << 10 << 20 << -5 << QString() << true << QStringLiteral("0%");
    // The span is 4294967295, too large for an int, and position 0 is 2147483648 above the lower
    // bound. The sum therefore needs wider arithmetic to arrive at 50.
    QTest::newRow("whole int range") << INT_MIN << INT_MAX << 0 << QString() << true << QStringLiteral("50%");
    QTest::newRow("text hidden") << 0 << 100 << 37 << QStringLiteral("Copying") << false << QString();
    // An empty or inverted range shows no text at all. In the next row even a text that was set is
    // suppressed.
    QTest::newRow("empty range") << 5 << 5 << 5 << QString() << true << QString();
    QTest::newRow("inverted range") << 10 << 0 << 5 << QStringLiteral("Copying") << true << QString();
}

void TestSmallControls::progressDisplayText()
{
    QFETCH(int, lower);
    QFETCH(int, upper);
    QFETCH(int, pos);
    QFETCH(QString, text);
    QFETCH(bool, show);
    QFETCH(QString, expected);

    CTextProgressCtrl bar;
    bar.resize(100, 20);
    bar.SetRange(lower, upper);
    bar.SetWindowText(text);
    bar.SetShowText(show);
    bar.SetPos(pos);
    QCOMPARE(bar.DisplayText(), expected);
    // The stored text is returned as it was set, whether it is shown, hidden or suppressed by the
    // range.
    QCOMPARE(bar.GetWindowText(), text);
    // Holds for positions outside the range too: 250 of 100 still stays within the control's 100
    // pixels.
    QVERIFY(bar.BarWidth() >= 0 && bar.BarWidth() <= 100);
}

void TestSmallControls::progressPaintsTwoColours()
{
    CTextProgressCtrl bar;
    UseTestPalette(&bar);
    bar.resize(200, 30);
    // No range is set, and with the default one 50 puts the bar's end at pixel 100 of 200. The
    // wide text therefore runs across the boundary.
    bar.SetPos(50);
    bar.SetWindowText(QStringLiteral("MMMMMMMMMMMM"));
    const QImage image = bar.grab().toImage();
    // Row 1 is above the letters, so these two samples show the bare bar and the bare track.
    QCOMPARE(image.pixelColor(5, 1), kBar);
    QCOMPARE(image.pixelColor(195, 1), kBackground);
    // The text crosses the bar's end: background-coloured strokes over the
    // bar, bar-coloured strokes over the background.
    const QRect left(0, 0, 100, 30), right(100, 0, 100, 30);
    // Smoothed letter edges blend the two colours, so the test asks which colour dominates instead
    // of looking for an exact match.
    QVERIFY(CountPixels(image, left, [](QColor c) { return c.green() > c.red(); }) > 0);
    QVERIFY(CountPixels(image, right, [](QColor c) { return c.red() > c.green(); }) > 0);
}

void TestSmallControls::progressEmptyRangePaintsNothing_data()
{
    QTest::addColumn<int>("lower");
    QTest::addColumn<int>("upper");
    QTest::newRow("equal bounds") << 7 << 7;
    QTest::newRow("upper below lower") << 100 << 0;
}

void TestSmallControls::progressEmptyRangePaintsNothing()
{
    QFETCH(int, lower);
    QFETCH(int, upper);

    CTextProgressCtrl bar;
    UseTestPalette(&bar);
    bar.resize(100, 20);
    bar.SetRange(lower, upper);
    // Position and step are exercised as well, because both recompute the width and the span they
    // would divide by is zero or negative.
    bar.SetPos(50);
    bar.StepIt();
    QCOMPARE(bar.BarWidth(), 0);
    const QImage image = bar.grab().toImage();
    // Neither the bar nor the track may be painted, so what remains is the window colour.
    QCOMPARE(CountPixels(image, image.rect(), [](QColor c) { return c == kBar || c == kBackground; }), 0);
}

void TestSmallControls::progressGetWindowTextBounds_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("copied");
    QTest::addColumn<QString>("expected");

    // count is the buffer size including the terminator, while the result counts characters
    // without it. Zero or less leaves no room even for the terminator.
    QTest::newRow("negative count") << -1 << 0 << QString();
    QTest::newRow("zero count") << 0 << 0 << QString();
    QTest::newRow("room for terminator only") << 1 << 0 << QString();
    // Four places hold "Cop" and the terminator, so 3 is returned.
    QTest::newRow("cut to count - 1") << 4 << 3 << QStringLiteral("Cop");
    QTest::newRow("exactly fits") << 8 << 7 << QStringLiteral("Copying");
    QTest::newRow("larger buffer") << 64 << 7 << QStringLiteral("Copying");
}

void TestSmallControls::progressGetWindowTextBounds()
{
    QFETCH(int, count);
    QFETCH(int, copied);
    QFETCH(QString, expected);

    CTextProgressCtrl bar;
    bar.SetWindowText(QStringLiteral("Copying"));
    // Sized exactly to count, so the sanitizer catches a write past it.
    std::vector<wchar_t> buffer(size_t(std::max(count, 1)), L'#');
    QCOMPARE(bar.GetWindowText(buffer.data(), count), copied);
    // With no room at all the buffer must be left untouched, terminator included, so the filler is
    // still there.
    if (count <= 0) {
        QCOMPARE(buffer[0], L'#');
        return;
    }
    QCOMPARE(buffer[size_t(copied)], L'\0');
    QCOMPARE(QString::fromWCharArray(buffer.data()), expected);
    // A null buffer is accepted and reported as nothing copied, whatever the count says.
    QCOMPARE(bar.GetWindowText(nullptr, count), 0);
}

// ---------------------------------------------------------------------------

void TestSmallControls::lunToolTipText_data()
{
    QTest::addColumn<bool>("withList");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    const QString row = QStringLiteral("E:\\ (LUN 3)");
    QTest::newRow("filer and volume") << true << 0 << row + QStringLiteral(" Filer:FILER1 Volume:vol0");
    QTest::newRow("no filer name") << true << 1 << row + QStringLiteral(" Volume:vol1");
    QTest::newRow("no volume name") << true << 2 << row + QStringLiteral(" Filer:FILER2");
    // Disk 3 does have both names, but they are left out because it is not on storage.
    QTest::newRow("not on storage") << true << 3 << row;
    QTest::newRow("no names at all") << true << 4 << row;
    QTest::newRow("negative index") << true << -1 << row;
    // The list has five disks, so 4 is the last valid index. Any index outside 0 to 4 falls back
    // to the row's own text.
    QTest::newRow("index one past the end") << true << 5 << row;
    QTest::newRow("huge index") << true << INT_MAX << row;
    QTest::newRow("no disk list") << false << 0 << row;
}

void TestSmallControls::lunToolTipText()
{
    QFETCH(bool, withList);
    QFETCH(int, index);
    QFETCH(QString, expected);
    // The text is built by a static function from its arguments alone, so these cases need no
    // widget.
    QCOMPARE(CVLDListBox::LunToolTipText(QStringLiteral("E:\\ (LUN 3)"), withList ? &Disks() : nullptr, index),
             expected);
}

void TestSmallControls::lunToolTipOverRows()
{
    CVLDListBox list;
    auto add = [&](const QString& text, const QVariant& data) {
        // Constructing the item with the list as parent adds it as a new row and gives the list
        // ownership.
        auto* item = new QListWidgetItem(text, &list);
        item->setData(Qt::UserRole, data);
        return item;
    };
    QListWidgetItem* onFiler = add(QStringLiteral("E:\\"), 0);
    // Converting this text to a number yields 0 with a failure flag. Ignoring the flag would give
    // the row the names of disk 0.
    QListWidgetItem* badData = add(QStringLiteral("F:\\"), QStringLiteral("not an index"));
    QListWidgetItem* pastEnd = add(QStringLiteral("G:\\"), 99);
    list.SetDiskList(&Disks());
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // The rectangle is looked up at each call, after the list has been laid out, and is in
    // viewport coordinates as ToolTipAt expects.
    auto centre = [&](QListWidgetItem* item) { return list.visualItemRect(item).center(); };
    QCOMPARE(list.ToolTipAt(centre(badData)), QStringLiteral("F:\\"));
    QCOMPARE(list.ToolTipAt(centre(pastEnd)), QStringLiteral("G:\\"));
    // Below the last row the nearest row answers.
    QCOMPARE(list.ToolTipAt(QPoint(5, 190)), QStringLiteral("G:\\"));
    // The topmost pixel line of the first row already belongs to that row.
    QCOMPARE(list.ToolTipAt(QPoint(5, list.visualItemRect(onFiler).top())),
             QStringLiteral("E:\\ Filer:FILER1 Volume:vol0"));

    const QPoint at = centre(onFiler);
    // Item views receive tooltip events on their viewport, so the event is sent there with the
    // local position and its screen equivalent.
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("E:\\ Filer:FILER1 Volume:vol0"));
    QCOMPARE(list.CurrentToolTip(), QStringLiteral("E:\\ Filer:FILER1 Volume:vol0"));

    const QPoint below(5, 190);
    // Over the empty area a real event must give the same answer as ToolTipAt: the last row, whose
    // index 99 names no disk.
    QHelpEvent helpBelow(QEvent::ToolTip, below, list.viewport()->mapToGlobal(below));
    QApplication::sendEvent(list.viewport(), &helpBelow);
    QCOMPARE(list.CurrentToolTip(), QStringLiteral("G:\\"));
    QToolTip::hideText();
}

// The row data must name a disk exactly; a value that only wraps onto a
// valid index must not borrow that disk's names.
void TestSmallControls::lunToolTipRowData_data()
{
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<QString>("expected");

    const QString full = QStringLiteral("E:\\ Filer:FILER1 Volume:vol0");
    QTest::newRow("index 0") << QVariant(0) << full;
    QTest::newRow("unsigned 0") << QVariant(0u) << full;
    QTest::newRow("index 2") << QVariant(2) << QStringLiteral("E:\\ Filer:FILER2");
    // The low 32 bits of 2^32 are zero, so cutting the value to an int would pick disk 0. In the
    // next row they are 2, which would pick FILER2.
    QTest::newRow("2^32 wraps to 0") << QVariant(qlonglong(1) << 32) << QStringLiteral("E:\\");
    QTest::newRow("2^32 + 2 unsigned") << QVariant((qulonglong(1) << 32) + 2) << QStringLiteral("E:\\");
    // 1e20 does not fit even a 64-bit integer, so the range has to be checked before converting.
    QTest::newRow("huge double") << QVariant(1e20) << QStringLiteral("E:\\");
    QTest::newRow("negative") << QVariant(-1) << QStringLiteral("E:\\");
    // An unset QVariant also converts to 0, so missing data has to be told apart from a real index
    // 0.
    QTest::newRow("no data") << QVariant() << QStringLiteral("E:\\");
    QTest::newRow("text") << QVariant(QStringLiteral("not an index")) << QStringLiteral("E:\\");
}

void TestSmallControls::lunToolTipRowData()
{
    QFETCH(QVariant, data);
    QFETCH(QString, expected);
    CVLDListBox list;
    auto* item = new QListWidgetItem(QStringLiteral("E:\\"), &list);
    item->setData(Qt::UserRole, data);
    list.SetDiskList(&Disks());
    list.resize(200, 200);
    // The list is not shown here; asking for the row's rectangle is enough to have it laid out.
    QCOMPARE(list.ToolTipAt(list.visualItemRect(item).center()), expected);
}

void TestSmallControls::lunToolTipEmptyListKeepsItsText()
{
    CVLDListBox list;
    list.SetDiskList(&Disks());
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // With no rows there is no nearest row, so the lookup gives an empty string. The tooltip event
    // then falls back to the list's initial text.
    QCOMPARE(list.ToolTipAt(QPoint(5, 5)), QString());

    const QPoint at(5, 5);
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("LUN List ToolTip"));

    // Rows found once, then gone: the last text stays.
    auto* item = new QListWidgetItem(QStringLiteral("E:\\"), &list);
    // Disk 3 is not on storage, so the tooltip is the row's text alone.
    item->setData(Qt::UserRole, 3);
    // The same event can be sent again because its position, (5, 5), now falls on the new first
    // row.
    QApplication::sendEvent(list.viewport(), &help);
    QCOMPARE(list.CurrentToolTip(), QStringLiteral("E:\\"));
    list.clear();
    QApplication::sendEvent(list.viewport(), &help);
    QCOMPARE(list.CurrentToolTip(), QStringLiteral("E:\\"));
    QToolTip::hideText();
}

// Filer and volume names come from the server: markup in them is text, and
// direction controls must not turn the rest of the line around.
void TestSmallControls::lunListShowsServerTextAsText_data()
{
    QTest::addColumn<QString>("filer");
    QTest::addColumn<QString>("shown"); // the tooltip as the user reads it

    QTest::newRow("markup") << QStringLiteral("<b>F1</b><img src=\"/etc/x.png\">&amp;")
                            << QStringLiteral("E:\\ Filer:<b>F1</b><img src=\"/etc/x.png\">&amp; Volume:v");
    // HTML normally folds a line break and blanks into a single space, so escaping the tags alone
    // would not pass this row.
    QTest::newRow("markup keeps its line break and spaces")
        << QStringLiteral("<b>F1</b>\n  x") << QStringLiteral("E:\\ Filer:<b>F1</b>\n  x Volume:v");
    // The control is replaced by a visible <U+202E>. That replacement looks like a tag itself, so
    // it too must come through as text.
    QTest::newRow("right-to-left override")
        << QStringLiteral("F1\u202E") << QStringLiteral("E:\\ Filer:F1<U+202E> Volume:v");
    // The length is given because the string contains a NUL, at which a plain conversion would
    // stop. The four units are F, U+2067, NUL and x.
    QTest::newRow("isolate and nul") << QStringView(u"F\u2067\0x", 4).toString()
                                     << QStringLiteral("E:\\ Filer:F<U+2067><U+0000>x Volume:v");
}

void TestSmallControls::lunListShowsServerTextAsText()
{
    QFETCH(QString, filer);
    QFETCH(QString, shown);
    // Declared before the list box, so it is destroyed after it; the box is given its address.
    const KVR_DISK_LIST disks{{Disk(1, filer, QStringLiteral("v"))}};
    CVLDListBox list;
    auto* item = new QListWidgetItem(QStringLiteral("E:\\"), &list);
    item->setData(Qt::UserRole, 0);
    list.SetDiskList(&disks);
    list.resize(300, 100);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    const QPoint at = list.visualItemRect(item).center();
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &help);
    QTRY_VERIFY(!QToolTip::text().isEmpty());
    // A tooltip label decides between text and markup as a QLabel does.
    const QString tip = QToolTip::text();
    QTextDocument rendered;
    if (Qt::mightBeRichText(tip))
        rendered.setHtml(tip);
    else
        rendered.setPlainText(tip);
    // What counts is the text as read, so the tooltip may be sent either as plain text or as
    // escaped markup.
    QCOMPARE(rendered.toPlainText(), shown);
    QToolTip::hideText();

    // The row itself: a name with a direction control looks exactly like
    // the same name with the control written out.
    auto grabRow = [&](const QString& text) {
        // Both pictures come from the same item at the same place, so they can differ only in how
        // the text was drawn.
        item->setText(text);
        return list.viewport()->grab(list.visualItemRect(item)).toImage();
    };
    const QString root = QStringLiteral("E:\\ (LUN 1) ");
    // Image equality shows that the row draws the control as the written-out <U+202E>, and that
    // "LUN" after it is not reversed.
    QCOMPARE(grabRow(root + QChar(0x202E) + QStringLiteral("LUN")), grabRow(root + QStringLiteral("<U+202E>LUN")));
}

// ---------------------------------------------------------------------------

void TestSmallControls::msgCheckBoxCountsForEitherAnswer_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<QString>("answer"); // a button's text, or "Esc"
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("dontShow");

    // The buttons read Yes and No, but the results are IDOK and IDCANCEL, and Esc counts as No.
    // The tick is reported in each case, so declining does not discard it.
    QTest::newRow("No with the box ticked") << false << true << QStringLiteral("No") << IDCANCEL << true;
    QTest::newRow("Esc with the box ticked") << false << true << QStringLiteral("Esc") << IDCANCEL << true;
    QTest::newRow("Yes with the box ticked") << false << true << QStringLiteral("Yes") << IDOK << true;
    // toggle flips the starting state: a box ticked at first and clicked once must come back as 0.
    QTest::newRow("No after unticking") << true << true << QStringLiteral("No") << IDCANCEL << false;
    QTest::newRow("Yes leaving it ticked") << true << false << QStringLiteral("Yes") << IDOK << true;
}

void TestSmallControls::msgCheckBoxCountsForEitherAnswer()
{
    QFETCH(bool, initial);
    QFETCH(bool, toggle);
    QFETCH(QString, answer);
    QFETCH(int, result);
    QFETCH(bool, dontShow);

    // The message holds both a tag and a direction control. The tag must be shown literally and
    // the control written out as <U+202E>.
    const QString message = QStringLiteral("Some <b>storage groups</b> (SG\u202E1) are replicated only in part.");
    const QString shown = QStringLiteral("Some <b>storage groups</b> (SG<U+202E>1) are replicated only in part.");
    CMsgCheckDlg dlg;
    dlg.m_strMessage = message;
    dlg.m_bDontShow = initial ? 1 : 0;

    ModalDriver driver;
    // This runs inside DoModal, once the dialog has filled its label and check box from the
    // members set above.
    driver.onNext([&](QWidget* w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Kovarin for Exchange"));
        QCOMPARE(dlg.MessageLabel()->text(), shown);
        QCOMPARE(dlg.MessageLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(dlg.CheckBox()->isChecked(), initial);
        // Yes is the default button, so Enter confirms.
        QVERIFY(dlg.YesButton()->isDefault());
        if (toggle)
            dlg.CheckBox()->click();
        if (answer == QLatin1String("Esc"))
            QTest::keyClick(w, Qt::Key_Escape);
        else
            ModalDriver::click(w, answer);
    });
    QCOMPARE(dlg.DoModal(), result);
    // The member is read after DoModal returns, which shows that the state was copied back on the
    // No and Esc paths too.
    QCOMPARE(dlg.m_bDontShow != 0, dontShow);
}

// ---------------------------------------------------------------------------

void TestSmallControls::browseRoutesByModeAndFlags_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("ran");
    // BIF_BROWSEINCLUDEFILES is the flag that decides: with it the file browser runs, without it
    // the folder browser. The status text flag makes no difference.
    QTest::newRow("folders") << uint(BIF_RETURNONLYFSDIRS) << QStringLiteral("folder");
    QTest::newRow("folders with status") << uint(BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT) << QStringLiteral("folder");
    QTest::newRow("folders and files") << uint(BIF_RETURNONLYFSDIRS | BIF_BROWSEINCLUDEFILES) << QStringLiteral("file");
}

void TestSmallControls::browseRoutesByModeAndFlags()
{
    QFETCH(uint, flags);
    QFETCH(QString, ran);

    BrowserHooks hooks;
    CBrowseForFolder browse(nullptr, 0, QStringLiteral("Please select a report folder..."), QStringLiteral("/start"));
    browse.SetFlags(flags);
    // The argument selects computer mode. Zero leaves the choice between folder and file to the
    // flags.
    QCOMPARE(browse.SelectFolder(0), TRUE_);
    QCOMPARE(hooks.ran, ran);
    QCOMPARE(hooks.title, QStringLiteral("Please select a report folder..."));
    QCOMPARE(hooks.start, QStringLiteral("/start"));
    QCOMPARE(browse.GetSelectedPath(), hooks.choice);
}

void TestSmallControls::browseCancelKeepsResult_data()
{
    QTest::addColumn<bool>("computerMode");
    QTest::addColumn<uint>("flags");
    QTest::newRow("folder") << false << uint(BIF_RETURNONLYFSDIRS);
    QTest::newRow("file") << false << uint(BIF_RETURNONLYFSDIRS | BIF_BROWSEINCLUDEFILES);
    QTest::newRow("computer") << true << uint(BIF_BROWSEFORCOMPUTER);
}

void TestSmallControls::browseCancelKeepsResult()
{
    QFETCH(bool, computerMode);
    QFETCH(uint, flags);

    BrowserHooks hooks;
    // Only the computer row uses this provider. EXCH01 is also the initial path, so in that row
    // the picker opens with a name and OK can be clicked at once.
    SetNetShareProvider(std::make_shared<ListProvider>(QStringList{QStringLiteral("EXCH01")}));
    CBrowseForFolder browse(nullptr, 0, QStringLiteral("Pick"), QStringLiteral("EXCH01"));
    browse.SetFlags(flags);

    // A first choice, then a cancelled second browse.
    QString first;
    if (computerMode) {
        ModalDriver driver;
        driver.onNext([](QWidget* w) { ModalDriver::click(w, QStringLiteral("OK")); });
        QCOMPARE(browse.SelectFolder(TRUE_), TRUE_);
        first = QStringLiteral("EXCH01");
    } else {
        QCOMPARE(browse.SelectFolder(0), TRUE_);
        first = hooks.choice;
    }
    QCOMPARE(browse.GetSelectedPath(), first);

    // The choice changes too, so the second browse has nothing in common with the first. With
    // answer false the hook reports a cancel and writes no path.
    hooks.answer = false;
    hooks.choice = QStringLiteral("/never");
    if (computerMode) {
        ModalDriver driver;
        driver.onNext([](QWidget* w) {
            auto* picker = qobject_cast<CComputerPickerDlg*>(w);
            QVERIFY(picker);
            // A name typed before Cancel must be dropped, leaving the earlier choice as the
            // selected path.
            picker->NameEdit()->setText(QStringLiteral("OTHER"));
            ModalDriver::click(w, QStringLiteral("Cancel"));
        });
        QCOMPARE(browse.SelectFolder(TRUE_), 0);
    } else {
        QCOMPARE(browse.SelectFolder(0), 0);
    }
    QCOMPARE(browse.GetSelectedPath(), first);
}

void TestSmallControls::browseBuffersAreBounded_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("keptTitle");
    QTest::addColumn<QString>("keptPath");

    const QString p259(259, QLatin1Char('p')), t359(359, QLatin1Char('t'));
    // The title keeps at most 359 UTF-16 units and the path at most 259. Anything beyond is cut
    // off silently.
    QTest::newRow("longest that fit") << t359 << p259 << t359 << p259;
    QTest::newRow("one too long") << t359 + QLatin1Char('x') << p259 + QLatin1Char('x') << t359 << p259;
    QTest::newRow("far too long") << QString(5000, QLatin1Char('t')) << QString(5000, QLatin1Char('p')) << t359 << p259;
    // A character outside the basic plane cut in half would be invalid text.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    // 258 units plus a two-unit character make 260. Cutting at 259 would keep half of the pair, so
    // the whole character goes and 258 remain.
    const QString p258(258, QLatin1Char('p'));
    QTest::newRow("surrogate pair at the cut") << QStringLiteral("T") << p258 + clef << QStringLiteral("T") << p258;
}

void TestSmallControls::browseBuffersAreBounded()
{
    QFETCH(QString, title);
    QFETCH(QString, path);
    QFETCH(QString, keptTitle);
    QFETCH(QString, keptPath);

    BrowserHooks hooks;
    CBrowseForFolder browse(nullptr, 0, title, path);
    QCOMPARE(browse.GetTitle(), keptTitle);
    QCOMPARE(browse.GetPathBuffer(), keptPath);
    // The shortened values are also what the browser is started with, not just what the getters
    // return.
    browse.SelectFolder(0);
    QCOMPARE(hooks.title, keptTitle);
    QCOMPARE(hooks.start, keptPath);
}

void TestSmallControls::computerModeListsLabHosts()
{
    LabBuilder lab;
    // The hosts are added out of order and in mixed case. The picker must sort them and leave out
    // the one that cannot be reached.
    lab.host(QStringLiteral("exch02"));
    lab.host(QStringLiteral("EXCH01"));
    lab.host(QStringLiteral("DC01"));
    lab.host(QStringLiteral("OFFLINE")).reachable(false);
    QVERIFY2(lab.buildAndRegister(), qPrintable(lab.error()));

    // Overrides the two callbacks so the test can see that OnInit runs once per browse and which
    // selections are reported.
    struct Recording : CBrowseForFolder {
        using CBrowseForFolder::CBrowseForFolder;
        QStringList seen;
        int inits = 0;
        void OnInit() override { ++inits; }
        void OnSelChanged(const QString& path) override { seen << path; }
    };
    Recording browse(nullptr, 0, QStringLiteral("Please select a computer..."), QStringLiteral("\\\\EXCH02"));
    browse.SetFlags(BIF_BROWSEFORCOMPUTER);

    ModalDriver driver;
    driver.onNext([&](QWidget* w) {
        auto* picker = qobject_cast<CComputerPickerDlg*>(w);
        QVERIFY(picker);
        // The browser exposes the dialog's window while it is open and goes back to null once
        // SelectFolder returns.
        QCOMPARE(browse.GetWindow(), w);
        QStringList listed;
        for (int i = 0; i < picker->List()->count(); ++i)
            listed << picker->List()->item(i)->text();
        QCOMPARE(listed, (QStringList{"DC01", "EXCH01", "exch02"}));
        // The initial name, without its leading backslashes, picks its row.
        QCOMPARE(picker->NameEdit()->text(), QStringLiteral("EXCH02"));
        // The row is found without regard to case: the field keeps EXCH02 as given while the
        // selected row is spelled exch02.
        QVERIFY(picker->List()->currentItem());
        QCOMPARE(picker->List()->currentItem()->text(), QStringLiteral("exch02"));
        // Row 1 is EXCH01. Selecting a row copies its name into the field, and OK takes the name
        // from there.
        picker->List()->setCurrentRow(1);
        QCOMPARE(picker->NameEdit()->text(), QStringLiteral("EXCH01"));
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    QCOMPARE(browse.SelectFolder(TRUE_), TRUE_);
    QCOMPARE(browse.GetSelectedPath(), QStringLiteral("EXCH01"));
    QCOMPARE(browse.inits, 1);
    // Preselecting a row may report a change as well, so only the last entry is checked. value()
    // yields an empty string for an empty list, which fails the comparison instead of reading out
    // of bounds.
    QCOMPARE(browse.seen.value(browse.seen.size() - 1), QStringLiteral("EXCH01"));
    QCOMPARE(browse.GetWindow(), nullptr);
    UnregisterSimWorld();
}

void TestSmallControls::computerModeTakesTypedName()
{
    SetNetShareProvider(std::make_shared<ListProvider>(QStringList{QStringLiteral("EXCH01")}));
    CBrowseForFolder browse(nullptr, 0, QStringLiteral("Pick"), QString());
    ModalDriver driver;
    driver.onNext([](QWidget* w) {
        auto* picker = qobject_cast<CComputerPickerDlg*>(w);
        QVERIFY(picker);
        // With no initial name there is nothing to accept, so OK starts disabled.
        QVERIFY(!ModalDriver::button(w, QStringLiteral("OK"))->isEnabled());
        // Leading blanks and backslashes are ignored when the typed name is looked up, and so is
        // case: this finds EXCH01.
        QTest::keyClicks(picker->NameEdit(), QStringLiteral("  \\\\exch01"));
        // Typing a listed name selects its row.
        QVERIFY(picker->List()->currentItem());
        // The selected row must not rewrite the field, or the typed name would become EXCH01-b.
        // The longer name matches no row, so the selection is cleared, and the result is trimmed
        // to exch01-b.
        QTest::keyClicks(picker->NameEdit(), QStringLiteral("-b "));
        QVERIFY(!picker->List()->currentItem());
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    QCOMPARE(browse.SelectFolder(TRUE_), TRUE_);
    QCOMPARE(browse.GetSelectedPath(), QStringLiteral("exch01-b"));
}

void TestSmallControls::netEnumComputersSortsAndMerges()
{
    // Without a provider the answer is an empty list rather than an error.
    QCOMPARE(NetEnumComputers(), QStringList());
    SetNetShareProvider(std::make_shared<ListProvider>(
        QStringList{QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral(" alpha "), QString(),
                    QStringLiteral("BETA"), QStringLiteral("  "), QStringLiteral("Gamma")}));
    // Seven entries become three. Blanks are trimmed, empty names dropped, and names that differ
    // only in case merged under the first spelling met: "Alpha" before " alpha ", "beta" before
    // "BETA". Sorting ignores case, so beta comes between Alpha and Gamma.
    QCOMPARE(NetEnumComputers(), (QStringList{"Alpha", "beta", "Gamma"}));
}

// ---------------------------------------------------------------------------

void TestSmallControls::linkClick_data()
{
    // opened is the address handed to the desktop handler, empty if it was not asked. visited is
    // true only where the handler was asked and reported success.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("opens"); // the desktop handler's answer
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("visited");

    const QString site = QStringLiteral("https://www.brevane.example/");
    QTest::newRow("address opens") << QStringLiteral("Brevane") << site << int(Qt::LeftButton) << true << site << true;
    QTest::newRow("text is the address") << site << QString() << int(Qt::LeftButton) << true << site << true;
    QTest::newRow("bare host name") << QStringLiteral("www.brevane.example") << QString() << int(Qt::LeftButton)
                                    << true << QStringLiteral("http://www.brevane.example") << true;
    // The handler is asked but reports failure, so the link keeps its unvisited colour and beeps.
    QTest::newRow("handler fails") << QStringLiteral("Brevane") << site << int(Qt::LeftButton) << false << site
                                   << false;
    QTest::newRow("nothing to open") << QString() << QString() << int(Qt::LeftButton) << true << QString() << false;
    // Other buttons are ignored: nothing is opened, and there is no beep either.
    QTest::newRow("right button") << QStringLiteral("Brevane") << site << int(Qt::RightButton) << true << QString()
                                  << false;
    QTest::newRow("mail address") << QStringLiteral("Support") << QStringLiteral("mailto:help@brevane.example")
                                  << int(Qt::LeftButton) << true << QStringLiteral("mailto:help@brevane.example")
                                  << true;
    // QUrl puts the scheme in lower case, so the handler receives the same address as in the first
    // row.
    QTest::newRow("scheme in capitals") << QStringLiteral("Brevane") << QStringLiteral("HTTPS://www.brevane.example/")
                                        << int(Qt::LeftButton) << true << site << true;
    // Never handed to the desktop: it could start a program.
    QTest::newRow("local program path") << QStringLiteral("/usr/bin/env") << QString() << int(Qt::LeftButton) << true
                                        << QString() << false;
    QTest::newRow("file address") << QStringLiteral("Brevane") << QStringLiteral("file:///usr/bin/env")
                                  << int(Qt::LeftButton) << true << QString() << false;
    QTest::newRow("custom scheme") << QStringLiteral("Brevane") << QStringLiteral("vnd-launcher:run?x=1")
                                   << int(Qt::LeftButton) << true << QString() << false;
}

void TestSmallControls::linkClick()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(int, button);
    QFETCH(bool, opens);
    QFETCH(QString, opened);
    QFETCH(bool, visited);

    QStringList asked;
    // Stands in for the desktop handler, recording each address and returning the row's answer. It
    // refers to local variables, so cleanup() removes it afterwards.
    SetOpenUrlHook([&](const QUrl& u) {
        asked << u.toString();
        return opens;
    });
    CountingLink link(text);
    // An empty address makes the link fall back to its own text, which the rows with a null url
    // rely on.
    link.SetUrl(url);
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    QVERIFY(link.font().underline());
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(link.palette().color(QPalette::WindowText), CUrlLink::LinkColour());

    QTest::mouseClick(&link, Qt::MouseButton(button), {}, QPoint(2, 2));

    // Comparing the whole list also catches a handler that was called twice, or called for an
    // address that should have been refused.
    QCOMPARE(asked, opened.isEmpty() ? QStringList() : QStringList{opened});
    QCOMPARE(link.IsVisited() != 0, visited);
    QCOMPARE(link.palette().color(QPalette::WindowText), visited ? CUrlLink::VisitedColour() : CUrlLink::LinkColour());
    // A left click that does not open anything counts as failed, whether the address was empty,
    // its scheme was refused or the handler said no. A right click is not an attempt and stays
    // silent.
    const bool failed = button == Qt::LeftButton && !visited;
    QCOMPARE(link.beeps, failed ? 1 : 0);
}

QTEST_MAIN(TestSmallControls)
#include "tst_smallcontrols.moc"
