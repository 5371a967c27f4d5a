// The resizable dialog base: anchor maths, the anchor engine, the anchor
// layout, the minimum size, the edit and context menu hooks, and the
// placement in the profile.

#include "platform/classlib/resizabledialog.h"
#include "platform/registry/profile.h"
#include "support/scratchregistry.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSizeGrip>
#include <QTextEdit>
#include <QtTest>

#include <memory>

// Drives a resizable dialog base and its anchor code from QtTest, comparing computed rectangles,
// live widget geometry and stored profile strings with worked numbers. The two anchor tests call
// the arithmetic and the anchor set directly, while the others go through real dialogs, either a
// bare one that counts hook calls or a fixture with four anchored controls. Tests that depend on
// layout, focus or the window system wait for the window to be exposed or active before they check
// anything. A new scratch registry is set up around each test row, so placements written by one
// row are not what the next row starts from.
Q_DECLARE_METATYPE(ANCHOR)

namespace {

// Must be the same section in the tests that plant a value and in EnableSaveRestore, otherwise the
// dialog would read another place and the damaged-value rows would pass without testing anything.
const QString kSection = QStringLiteral("Test Placement");
const QString kEntry = QStringLiteral("WindowPlacement");

// Records what reaches the hooks.
class HookDialog : public CResizableDialog {
public:
    explicit HookDialog(QWidget* parent = nullptr) : CResizableDialog(parent) {}

    // The answer given to the update hook. A test sets it to false to prove that a refused copy
    // does not reach OnEditCopy.
    bool copyEnabled = true;
    int updateCalls = 0;
    int copyCalls = 0;
    int selectAllCalls = 0;
    int menuCalls = 0;
    // Only observed, not owned. It is valid as long as the dialog that holds the control.
    QWidget* menuWindow = nullptr;
    QPoint menuPos;

    void OnContextMenu(QWidget* window, QPoint globalPos) override
    {
        ++menuCalls;
        menuWindow = window;
        menuPos = globalPos;
    }
    void OnEditCopy() override { ++copyCalls; }
    void OnUpdateEditCopy(CCmdUI* ui) override
    {
        ++updateCalls;
        // QCOMPARE returns from the hook on a mismatch, so Enable is then not called and the test
        // is already marked as failed.
        QCOMPARE(ui->id, ID_EDIT_COPY);
        ui->Enable(copyEnabled);
    }
    void OnEditSelectAll() override { ++selectAllCalls; }
};

// A 300 x 200 dialog: a list stretching with it, an OK button in the
// bottom-right corner, a fixed-height edit stretched downwards and a
// hidden pane over the list (shown later, as a status pane is).
struct Fixture {
    HookDialog dlg;
    // The dialog is declared first because it is the parent of these controls. It deletes them in
    // its destructor, so the raw pointers need no cleanup.
    QListWidget* list = new QListWidget(&dlg);
    QPushButton* ok = new QPushButton(QStringLiteral("OK"), &dlg);
    QLineEdit* edit = new QLineEdit(&dlg);
    QTextEdit* pane = new QTextEdit(&dlg);

    Fixture()
    {
        // An explicit hide keeps the pane hidden when the dialog is shown, since Qt then shows
        // only children that were not hidden on purpose.
        pane->hide();
        // The rectangles below are coordinates within this 300 x 200 design. The right edge of the
        // list, 10 + 280 = 290, therefore lies 10 short of the design's right edge.
        dlg.SetDesignSize(QSize(300, 200));
        dlg.AddAnchor(list, QRect(10, 10, 280, 150), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
        dlg.AddAnchor(ok, QRect(210, 170, 80, 24), ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE);
        dlg.AddAnchor(edit, QRect(10, 170, 100, 24), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_LEFT);
        dlg.AddAnchor(pane, QRect(10, 10, 280, 150), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
        dlg.InitResizable();
    }
};

// Returns the first action whose shortcut is the primary key sequence for this platform, or null
// if there is none, so callers check the result before using it.
QAction* actionFor(QWidget* w, QKeySequence::StandardKey key)
{
    for (QAction* a : w->actions()) {
        if (a->shortcut() == QKeySequence(key))
            return a;
    }
    return nullptr;
}

} // namespace

// QtTest runs each private slot as a test, once per row when a slot with the same name plus _data
// supplies rows. init and cleanup are special names, run before and after every row.
class TestResizableDialog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScratchRegistry> m_registry;

private Q_SLOTS:
    void init()
    {
        m_registry = std::make_unique<ScratchRegistry>();
        // A failure here makes QtTest skip the test body, so no test goes on to touch the profile
        // without a valid scratch registry.
        QVERIFY(m_registry->isValid());
    }
    void cleanup() { m_registry.reset(); }

    void anchorMaths_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QSize>("design");
        QTest::addColumn<ANCHOR>("topLeft");
        QTest::addColumn<ANCHOR>("bottomRight");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("stretch grows, keeping all four distances")
            << QRect(10, 20, 80, 60) << QSize(100, 100) << ANCHOR_TOP_LEFT << ANCHOR_BOTTOM_RIGHT << QSize(200, 150)
            << QRect(10, 20, 180, 110);
        QTest::newRow("stretch shrinks")
            << QRect(10, 20, 80, 60) << QSize(100, 100) << ANCHOR_TOP_LEFT << ANCHOR_BOTTOM_RIGHT << QSize(90, 95)
            << QRect(10, 20, 70, 55);
        // The left edge is 60 - 100 = -40 from its anchor, giving 150 - 40 = 110, and the top is
        // 70 - 100 = -30, giving 100. The missing second anchor follows the first, so the size
        // stays 30 x 20.
        QTest::newRow("none after bottom-right keeps size and moves")
            << QRect(60, 70, 30, 20) << QSize(100, 100) << ANCHOR_BOTTOM_RIGHT << ANCHOR_NONE << QSize(150, 130)
            << QRect(110, 100, 30, 20);
        QTest::newRow("none after top-left stays put")
            << QRect(60, 70, 30, 20) << QSize(100, 100) << ANCHOR_TOP_LEFT << ANCHOR_NONE << QSize(150, 130)
            << QRect(60, 70, 30, 20);
        // Both anchors sit at the bottom, so top and bottom move together: 300 - 20 = 280 and 300
        // - 10 = 290. Only the right edge follows the width, to 200 - 10 = 190.
        QTest::newRow("bottom edge: grows sideways only")
            << QRect(10, 80, 80, 10) << QSize(100, 100) << ANCHOR_BOTTOM_LEFT << ANCHOR_BOTTOM_RIGHT << QSize(200, 300)
            << QRect(10, 280, 180, 10);
        // 101 * 50 / 100 = 50 and 102 * 50 / 100 = 51; rounding would give 40.
        QTest::newRow("50 percent truncates")
            << QRect(40, 40, 20, 20) << QSize(101, 101) << ANCHOR_MIDDLE_CENTER << ANCHOR_NONE << QSize(102, 102)
            << QRect(41, 41, 20, 20);
        // INT_MAX times 100 does not fit in a 32-bit int. Design and final size are equal, so the
        // anchor position cancels out and the rectangle must return unchanged if the product is
        // computed widely enough.
        QTest::newRow("percent of a huge size does not overflow")
            << QRect(10, 10, 20, 20) << QSize(100, 100) << ANCHOR{INT_MAX, INT_MAX} << ANCHOR_NONE
            << QSize(100, 100) << QRect(10, 10, 20, 20);
    }
    void anchorMaths()
    {
        QFETCH(QRect, rect);
        QFETCH(QSize, design);
        QFETCH(ANCHOR, topLeft);
        QFETCH(ANCHOR, bottomRight);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);

        const AnchorMargins m = ComputeAnchorMargins(rect, design, topLeft, bottomRight);
        // ANCHOR_NONE is only an input value. The computed margins must already hold a real anchor
        // for the second corner, so applying them needs no special case.
        QVERIFY(m.bottomRight != ANCHOR_NONE);
        // At its own size every rectangle comes back exactly (exclusive edges).
        QCOMPARE(ApplyAnchorMargins(m, design), rect);
        QCOMPARE(ApplyAnchorMargins(m, size), expected);
    }

    // The engine under both bases, on a control inside an unanchored
    // container: a dialog's controls follow the size both ways, a form
    // view's never go below their design.
    void anchorSetPolicies_data()
    {
        QTest::addColumn<bool>("keepDesigned");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected"); // in the parent's coordinates
        QTest::newRow("dialog, larger") << false << QSize(200, 150) << QRect(10, 10, 180, 110);
        QTest::newRow("form view, larger") << true << QSize(200, 150) << QRect(10, 10, 180, 110);
        QTest::newRow("dialog, smaller") << false << QSize(60, 80) << QRect(10, 10, 40, 40);
        QTest::newRow("form view, smaller") << true << QSize(60, 80) << QRect(10, 10, 80, 60);
        // The right edge lands at 20 - 10 = 10, level with the left, and the bottom at 20 - 30 =
        // -10, above the top. The height of -20 must be clamped to 0.
        QTest::newRow("dialog, smaller than the margins: no negative size")
            << false << QSize(20, 20) << QRect(10, 10, 0, 0);
    }
    void anchorSetPolicies()
    {
        QFETCH(bool, keepDesigned);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        QWidget parent;
        parent.resize(100, 100);
        auto* box = new QWidget(&parent);
        // The box is offset by (5, 5), so the control's own position differs from its position in
        // the parent. An engine that mixed up the two coordinate systems would be 5 pixels out.
        box->setGeometry(5, 5, 50, 50);
        auto* control = new QWidget(box);
        control->setGeometry(5, 5, 80, 60);

        CAnchorSet anchors(keepDesigned);
        anchors.Anchor(control, QRect(10, 10, 80, 60), QSize(100, 100), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
        // The size is passed in and the parent itself stays 100 x 100, so the result depends on
        // the argument and not on the widget's current size.
        anchors.Apply(&parent, size);
        QCOMPARE(QRect(control->mapTo(&parent, QPoint(0, 0)), control->size()), expected);
        QCOMPARE(box->geometry(), QRect(5, 5, 50, 50));
    }

    void layoutPlacesEveryControl()
    {
        Fixture f;
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
        QCOMPARE(f.dlg.size(), QSize(300, 200));
        QCOMPARE(f.list->geometry(), QRect(10, 10, 280, 150));

        f.dlg.resize(400, 300);
        QCOMPARE(f.list->geometry(), QRect(10, 10, 380, 250));
        QCOMPARE(f.ok->geometry(), QRect(310, 270, 80, 24));
        // Placed by its anchors even though its size policy is fixed in height.
        QCOMPARE(f.edit->geometry(), QRect(10, 170, 100, 124));
        // A control shown later is already where it belongs.
        f.pane->show();
        QCOMPARE(f.pane->geometry(), QRect(10, 10, 380, 250));
    }

    void cannotShrinkBelowDesignSize()
    {
        Fixture f;
        QCOMPARE(f.dlg.minimumSize(), QSize(300, 200));
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
        f.dlg.resize(120, 90);
        QCOMPARE(f.dlg.size(), QSize(300, 200));
        QCOMPARE(f.ok->geometry(), QRect(210, 170, 80, 24));
        // Width and height are limited separately: 310 is accepted while 100 is raised to 200.
        f.dlg.resize(310, 100);
        QCOMPARE(f.dlg.size(), QSize(310, 200));
    }

    void sizeGripSitsInTheCorner()
    {
        Fixture f;
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
        f.dlg.resize(420, 260);
        auto* grip = f.dlg.findChild<QSizeGrip*>();
        QVERIFY(grip);
        QVERIFY(grip->isVisible());
        QCOMPARE(grip->geometry().bottomRight(), f.dlg.rect().bottomRight());

        f.dlg.ShowSizeGrip(false);
        QVERIFY(!grip->isVisible());

        HookDialog plain;
        plain.InitResizable(false);
        QVERIFY(!plain.findChild<QSizeGrip*>());
    }

    void dluFollowTheFont()
    {
        HookDialog dlg;
        QFont font = dlg.font();
        font.setPixelSize(13);
        dlg.setFont(font);
        const QFontMetrics fm(font);
        // The average character width comes from the 52 letters: dividing by 26 gives twice the
        // average, and adding 1 before halving rounds to the nearest pixel. A total of 364 gives
        // 14, then 15 / 2 = 7.
        const int avg = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
        // Four horizontal units are one average character, eight vertical ones a line.
        QCOMPARE(dlg.DluSize(4, 8), QSize(avg, fm.height()));
        QCOMPARE(dlg.DluSize(400, 800), QSize(100 * avg, 100 * fm.height()));
        // Edges are converted, so neighbours stay neighbours.
        const QRect a = dlg.DluRect(7, 5, 13, 11);
        const QRect b = dlg.DluRect(20, 16, 9, 3);
        QCOMPARE(a.x() + a.width(), b.x());
        QCOMPARE(a.y() + a.height(), b.y());
    }

    void copyAsksTheUpdateHookFirst_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }
    void copyAsksTheUpdateHookFirst()
    {
        QFETCH(bool, enabled);
        HookDialog dlg;
        auto* button = new QPushButton(QStringLiteral("Focus"), &dlg);
        dlg.copyEnabled = enabled;
        dlg.show();
        dlg.activateWindow();
        // Shortcuts are matched against the active window and its focus widget, so the key presses
        // below would be lost if sent earlier.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        button->setFocus();

        QTest::keySequence(button, QKeySequence::Copy);
        QCOMPARE(dlg.updateCalls, 1);
        QCOMPARE(dlg.copyCalls, enabled ? 1 : 0);
        QCOMPARE(dlg.selectAllCalls, 0);

        QTest::keySequence(button, QKeySequence::SelectAll);
        QCOMPARE(dlg.selectAllCalls, 1);
        // Still 1 from the copy above: select all goes straight to its hook without asking the
        // update hook.
        QCOMPARE(dlg.updateCalls, 1);
    }

    void editActionsCarryTheStandardKeys()
    {
        HookDialog dlg;
        QAction* copy = actionFor(&dlg, QKeySequence::Copy);
        QAction* all = actionFor(&dlg, QKeySequence::SelectAll);
        QVERIFY(copy && all);
        // With this context the shortcut works while focus is on the dialog or on any control
        // inside it.
        QCOMPARE(copy->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        dlg.copyEnabled = false;
        // Triggering the action directly bypasses the keyboard, which shows that the update hook
        // is asked by the action's handler and not by key handling.
        copy->trigger();
        QCOMPARE(dlg.updateCalls, 1);
        QCOMPARE(dlg.copyCalls, 0);
    }

    void contextMenuNamesTheControl_data()
    {
        QTest::addColumn<QString>("target"); // where the event first arrives
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("expected");
        QTest::newRow("right click on the list's viewport")
            << "viewport" << int(QContextMenuEvent::Mouse) << "list";
        QTest::newRow("keyboard on the list") << "viewport" << int(QContextMenuEvent::Keyboard) << "list";
        QTest::newRow("right click on the dialog's face") << "dialog" << int(QContextMenuEvent::Mouse) << "dialog";
    }
    void contextMenuNamesTheControl()
    {
        QFETCH(QString, target);
        QFETCH(int, reason);
        QFETCH(QString, expected);
        Fixture f;
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));

        QWidget* to = target == "viewport" ? f.list->viewport() : static_cast<QWidget*>(&f.dlg);
        // The second point lies on bare dialog face, below the list, which ends at y = 160, and
        // between the edit ending at x = 110 and the button starting at 210.
        const QPoint local = target == "viewport" ? QPoint(20, 20) : QPoint(150, 185);
        const QPoint global = to->mapToGlobal(local);
        QContextMenuEvent e(QContextMenuEvent::Reason(reason), local, global);
        QApplication::sendEvent(to, &e);

        QCOMPARE(f.dlg.menuCalls, 1);
        // The hook must receive the list itself and not the viewport where the event arrived. The
        // cast gives both branches a common pointer type.
        QCOMPARE(f.dlg.menuWindow, expected == "list" ? static_cast<QWidget*>(f.list) : &f.dlg);
        // A keyboard request is reported as (-1, -1) even though the event carries a real
        // position, so a handler can tell it from a click.
        QCOMPARE(f.dlg.menuPos, reason == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : global);
    }

    void placementRoundTrip_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("accept") << "accept";
        QTest::newRow("reject") << "reject";
        QTest::newRow("close") << "close";
    }
    void placementRoundTrip()
    {
        QFETCH(QString, how);
        const QRect placed(50, 40, 420, 330);
        {
            // This scope destroys the first dialog before the second is built, so the placement
            // can only travel through the profile.
            Fixture f;
            f.dlg.EnableSaveRestore(kSection);
            f.dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
            f.dlg.setGeometry(placed);
            // The window system may apply a new geometry late, so the check retries until it
            // matches before the dialog is closed and its placement saved.
            QTRY_COMPARE(f.dlg.geometry(), placed);
            if (how == "accept")
                f.dlg.accept();
            else if (how == "reject")
                f.dlg.reject();
            else
                f.dlg.close();
            QVERIFY(!f.dlg.isVisible());
        }
        QVERIFY(!GetProfileString(kSection, kEntry).isEmpty());

        Fixture g;
        g.dlg.EnableSaveRestore(kSection);
        // Checked before show, because EnableSaveRestore itself applies the stored geometry. The
        // later check makes sure that showing the window does not move it.
        QCOMPARE(g.dlg.geometry(), placed);
        g.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g.dlg));
        QCOMPARE(g.dlg.geometry(), placed);
        QCOMPARE(g.list->geometry(), QRect(10, 10, 400, 280));
    }

    void nothingSavedWithoutASection()
    {
        {
            Fixture f;
            f.dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
            f.dlg.accept();
        }
        // The default text comes back only when the entry does not exist, which tells a missing
        // value from a stored one.
        QVERIFY(GetProfileString(kSection, kEntry, QStringLiteral("none")) == QLatin1String("none"));
        QVERIFY(GetProfileString(QString(), kEntry, QStringLiteral("none")) == QLatin1String("none"));
    }

    void storedPlacementTooSmallIsWidened()
    {
        // The fields are left, top, width, height and state. The position is kept and only the
        // size is raised, from 100 x 50 to the 300 x 200 minimum.
        QVERIFY(WriteProfileString(kSection, kEntry, QStringLiteral("20,30,100,50,0")));
        Fixture f;
        f.dlg.EnableSaveRestore(kSection);
        QCOMPARE(f.dlg.geometry(), QRect(20, 30, 300, 200));
    }

    void damagedPlacementIgnored_data()
    {
        QTest::addColumn<QString>("stored"); // a null string stores a number instead
        QTest::newRow("not numbers") << "left,top,width,height,0";
        QTest::newRow("too few fields") << "10,10,400";
        QTest::newRow("too many fields") << "10,10,400,300,0,1";
        QTest::newRow("empty") << "";
        QTest::newRow("zero size") << "10,10,0,0,0";
        QTest::newRow("negative size") << "10,10,-400,300,0";
        QTest::newRow("absurd size") << "10,10,2000000,300,0";
        QTest::newRow("overflowing number") << "10,10,99999999999,300,0";
        QTest::newRow("unknown state") << "10,10,400,300,7";
        QTest::newRow("off every screen") << "5000,5000,400,300,0";
        // Two thirds of the window would still be visible, but with its top at -100 the title bar
        // could not be reached to drag it back.
        QTest::newRow("title above the screen") << "10,-100,400,300,0";
        // The right edge is at -396 + 400 = 4, so only 4 pixels would show.
        QTest::newRow("only a sliver on screen") << "-396,10,400,300,0";
        QTest::newRow("a number, not text") << QString();
    }
    void damagedPlacementIgnored()
    {
        QFETCH(QString, stored);
        // Tests for null and not for empty, since the "empty" row must store an empty text while
        // the last row must store a number under the same entry.
        if (stored.isNull())
            QVERIFY(WriteProfileInt(kSection, kEntry, 12345));
        else
            QVERIFY(WriteProfileString(kSection, kEntry, stored));

        Fixture f;
        // Taken after the fixture is set up and before the restore, so any change that a rejected
        // value causes shows up as a difference.
        const QRect before = f.dlg.geometry();
        f.dlg.EnableSaveRestore(kSection);
        QCOMPARE(f.dlg.geometry(), before);
        QVERIFY(!f.dlg.isMaximized());
        f.dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.dlg));
        QCOMPARE(f.dlg.size(), QSize(300, 200));
        // Closing replaces the damaged value with a sound one.
        const QRect shown = f.dlg.geometry();
        f.dlg.accept();
        QCOMPARE(GetProfileString(kSection, kEntry),
                 QStringLiteral("%1,%2,300,200,0").arg(shown.x()).arg(shown.y()));
    }
};

// Supplies a main that creates the QApplication the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestResizableDialog)
#include "tst_resizabledialog.moc"
