// The resizable form view: which size changes move the controls, the clamp
// to the designed rectangles, small screens, and the form's own size.

#include "ui/resizableformview.h"

#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {

using Rects = QMap<int, QRect>; // control id -> geometry in its parent

// A 400 x 300 form: a list stretching both ways, a button in the
// bottom-right corner, a label at the bottom left, a bottom-centred static
// and, inside an unanchored box, an edit stretching sideways.
struct FormFixture {
    // The view is held by value and box only points into its widget tree, so destroying the
    // fixture deletes the form and the controls on it.
    CResizableFormView view;
    QWidget* box = nullptr;

    // Pass false to get the same controls with nothing registered, for a test that watches the
    // registrations themselves.
    explicit FormFixture(bool anchor = true)
    {
        // 800 x 600 counts as small, and a small screen suppresses every anchor pass, so the flag
        // is forced off. Tests of the small-screen case set it again after construction.
        view.m_bSmallScreen = false; // the test screen is 800 x 600
        QWidget* form = view.Form();
        place(new QListWidget(form), 1001, QRect(10, 10, 380, 200));
        place(new QPushButton(QStringLiteral("Go"), form), 1002, QRect(310, 260, 80, 25));
        place(new QLabel(QStringLiteral("Label"), form), 1003, QRect(10, 260, 100, 20));
        place(new QLabel(QStringLiteral("Centre"), form), 1004, QRect(150, 220, 100, 20));
        box = new QWidget(form);
        // The box gets no id and no anchor, so it stays put while the edit inside it stretches,
        // even past the box's own edge.
        box->setGeometry(40, 220, 100, 30);
        place(new QLabel(QStringLiteral("Inner"), box), 1005, QRect(5, 5, 50, 20));
        view.SetFormSize(QSize(400, 300));
        if (anchor)
            registerAll();
    }

    void registerAll()
    {
        // Registration order matters to the tests: the edit in the box is added last and is later
        // read back as Controls()[4].
        view.AddControl(1001, ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
        view.AddControl(1002, ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE);
        view.AddControl(1003, ANCHOR_BOTTOM_LEFT, ANCHOR_NONE);
        view.AddControl(1004, ANCHOR_BOTTOM_CENTER, ANCHOR_NONE);
        view.AddControl(1005, ANCHOR_TOP_LEFT, ANCHOR_TOP_RIGHT);
    }

    // Rectangles are relative to each control's direct parent, so 1005 is measured inside the box.
    // All five controls must exist, as the lookup result is dereferenced unchecked.
    Rects current() const
    {
        Rects r;
        for (int id : {1001, 1002, 1003, 1004, 1005})
            r[id] = GetDlgItem(view.Form(), id)->geometry();
        return r;
    }

private:
    static void place(QWidget* w, int id, const QRect& r)
    {
        SetDlgCtrlID(w, id);
        w->setGeometry(r);
    }
};

Rects designRects()
{
    return {{1001, QRect(10, 10, 380, 200)},
            {1002, QRect(310, 260, 80, 25)},
            {1003, QRect(10, 260, 100, 20)},
            {1004, QRect(150, 220, 100, 20)},
            {1005, QRect(5, 5, 50, 20)}};
}

// Anchors taken at 400 x 300. Odd sizes: 601 * 50 / 100 truncates to 300.
Rects rectsAt601x501()
{
    // Growth is 201 both ways: the list becomes 380 + 201 = 581 wide and the button moves from x
    // 310 to 511. The centred static sits 50 left of the middle (150 - 200), giving 300 - 50 =
    // 250. The edit widens from 50 to 251.
    return {{1001, QRect(10, 10, 581, 401)},
            {1002, QRect(511, 461, 80, 25)},
            {1003, QRect(10, 461, 100, 20)},
            {1004, QRect(250, 421, 100, 20)},
            {1005, QRect(5, 5, 251, 20)}};
}

Rects rectsAt700x600()
{
    // With 300 more each way the middle is at 350, so the centred static lands at x 300.
    return {{1001, QRect(10, 10, 680, 500)},
            {1002, QRect(610, 560, 80, 25)},
            {1003, QRect(10, 560, 100, 20)},
            {1004, QRect(300, 520, 100, 20)},
            {1005, QRect(5, 5, 350, 20)}};
}

} // namespace

// Needed to carry the enum through addColumn and QFETCH, and it must stand outside the namespace.
// Rects needs no such line, because Qt handles a QMap of known types itself.
Q_DECLARE_METATYPE(KvrSizeType)

class TestResizableFormView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void smallScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("small");
        QTest::newRow("800 x 600") << QSize(800, 600) << true;
        QTest::newRow("1023 x 767") << QSize(1023, 767) << true;
        // The 1024 and 768 rows fix both limits as exclusive and show that a screen is small only
        // when both dimensions fall short.
        QTest::newRow("1024 x 600: wide enough") << QSize(1024, 600) << false;
        QTest::newRow("800 x 768: tall enough") << QSize(800, 768) << false;
        QTest::newRow("1024 x 768") << QSize(1024, 768) << false;
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
    }
    void smallScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, small);
        QCOMPARE(CResizableFormView::IsSmallScreen(screen), small);
    }

    // After the controls have grown to 601 x 501, what the next size change does.
    void sizeChangeAfterGrowth_data()
    {
        QTest::addColumn<KvrSizeType>("type");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Rects>("expected");
        QTest::newRow("restored, larger") << SIZE_RESTORED << QSize(700, 600) << rectsAt700x600();
        QTest::newRow("maximized") << SIZE_MAXIMIZED << QSize(700, 600) << rectsAt700x600();
        QTest::newRow("restored to the design size") << SIZE_RESTORED << QSize(400, 300) << designRects();
        QTest::newRow("restored below the design size") << SIZE_RESTORED << QSize(200, 150) << designRects();
        QTest::newRow("minimized: a pass, clamped to the design") << SIZE_MINIMIZED << QSize(0, 0) << designRects();
        // Had a pass run, 0 x 0 would have clamped the controls back to the design; the next row
        // would likewise have grown them to 700 x 600.
        QTest::newRow("another window maximized: no pass") << SIZE_MAXSHOW << QSize(0, 0) << rectsAt601x501();
        QTest::newRow("another window restored: no pass") << SIZE_MAXHIDE << QSize(700, 600) << rectsAt601x501();
    }
    void sizeChangeAfterGrowth()
    {
        QFETCH(KvrSizeType, type);
        QFETCH(QSize, size);
        QFETCH(Rects, expected);
        FormFixture f;
        f.view.OnInitialUpdate();
        f.view.ApplyAnchors();
        f.view.OnSize(SIZE_RESTORED, 601, 501);
        // Confirms the starting point, so the rows expecting no pass can't succeed merely because
        // nothing ever moved.
        QCOMPARE(f.current(), rectsAt601x501());

        f.view.OnSize(type, size.width(), size.height());
        QCOMPARE(f.current(), expected);
    }

    void noPass_data()
    {
        QTest::addColumn<bool>("initialUpdate");
        QTest::addColumn<bool>("smallScreen");
        QTest::newRow("before the initial update") << false << false;
        QTest::newRow("small screen") << true << true;
    }
    void noPass()
    {
        QFETCH(bool, initialUpdate);
        QFETCH(bool, smallScreen);
        FormFixture f;
        // Set before the initial update and the anchors, so the whole sequence runs under the
        // flag.
        f.view.m_bSmallScreen = smallScreen;
        if (initialUpdate)
            f.view.OnInitialUpdate();
        f.view.ApplyAnchors();
        f.view.OnSize(SIZE_RESTORED, 700, 600);
        QCOMPARE(f.current(), designRects());
    }

    // The real path: the view is shown large, anchors are taken there (as a
    // derived view does after its frame's layout), then it shrinks.
    void shrinkingBelowDesignKeepsDesignedRects()
    {
        FormFixture f;
        f.view.OnInitialUpdate();
        f.view.resize(800, 600);
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        // Above the design size the form fills the viewport.
        QCOMPARE(f.view.Form()->size(), f.view.viewport()->size());
        f.view.ApplyAnchors();
        // Taking the anchors moves nothing by itself.
        QCOMPARE(f.current(), designRects());

        f.view.resize(200, 150);
        QCOMPARE(f.view.Form()->size(), QSize(400, 300));
        QVERIFY(f.view.horizontalScrollBar()->maximum() > 0);
        QVERIFY(f.view.verticalScrollBar()->maximum() > 0);
        // With anchors taken about 800 wide, the button's offset is 310 - 800 = -490, which at
        // width 400 would put it at x -90. The clamp keeps it at 310.
        QCOMPARE(f.current(), designRects());

        // Scrolling moves the form, never the controls on it.
        f.view.horizontalScrollBar()->setValue(f.view.horizontalScrollBar()->maximum());
        f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->maximum());
        QVERIFY(f.view.Form()->pos() != QPoint(0, 0));
        // A pass on a scrolled form must give the same result, since the form's negative position
        // is no part of the controls' geometry.
        f.view.OnSize(SIZE_RESTORED, 400, 300);
        QCOMPARE(f.current(), designRects());
    }

    void formFollowsTheView()
    {
        FormFixture f;
        f.view.OnInitialUpdate();
        // Anchors are taken before the view is resized or shown, while the form is still 400 x
        // 300; the final check depends on it.
        f.view.ApplyAnchors();
        f.view.resize(300, 200);
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        QCOMPARE(f.view.Form()->size(), QSize(400, 300));

        f.view.resize(701, 601);
        QCOMPARE(f.view.Form()->size(), QSize(701, 601));
        QCOMPARE(f.view.horizontalScrollBar()->maximum(), 0);
        // 301 more each way than the design: 310 + 301 = 611 and 260 + 301 = 561.
        QCOMPARE(f.current()[1002], QRect(611, 561, 80, 25));
    }

    void smallScreenFormKeepsItsDesignSize()
    {
        FormFixture f;
        f.view.m_bSmallScreen = true;
        f.view.OnInitialUpdate();
        f.view.ApplyAnchors();
        f.view.resize(700, 580);
        f.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        // The form doesn't grow into the larger view here, unlike on a normal screen, but a
        // smaller view still scrolls.
        QCOMPARE(f.view.Form()->size(), QSize(400, 300));
        QCOMPARE(f.current(), designRects());
        f.view.resize(300, 200);
        QVERIFY(f.view.horizontalScrollBar()->maximum() > 0);
        QCOMPARE(f.current(), designRects());
    }

    void registrationsThatResolveToNothing()
    {
        FormFixture f(false);
        f.view.AddControl(9999, ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
        QVERIFY(f.view.Controls().empty());
        f.registerAll();
        QCOMPARE(f.view.Controls().size(), size_t(5));
        // The box's offset is added to the edit's own position: 40 + 5 and 220 + 5.
        QCOMPARE(f.view.Controls()[4].designRect, QRect(45, 225, 50, 20)); // form coordinates
        f.view.AddControl(0, ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);         // nobody has id 0
        QCOMPARE(f.view.Controls().size(), size_t(5));

        // A control deleted after registration is skipped, not touched.
        delete GetDlgItem(f.view.Form(), 1003);
        f.view.OnInitialUpdate();
        f.view.ApplyAnchors();
        // The first deletion came before the anchors were taken, this one falls between that and
        // the size change, so both steps meet a missing control.
        delete GetDlgItem(f.view.Form(), 1004);
        f.view.OnSize(SIZE_RESTORED, 601, 501);
        // Only one control is checked, because current() would dereference null for the two
        // deleted ones.
        QCOMPARE(GetDlgItem(f.view.Form(), 1002)->geometry(), rectsAt601x501()[1002]);
    }

    void dlgItemLookup()
    {
        QWidget parent;
        // A grandchild with the same id, created before the direct child, so creation order can't
        // explain which one is found.
        auto* inner = new QWidget(new QWidget(&parent));
        SetDlgCtrlID(inner, 7);
        auto* direct = new QWidget(&parent);
        SetDlgCtrlID(direct, 7);
        auto* plain = new QWidget(&parent);
        QCOMPARE(GetDlgItem(&parent, 7), direct);
        QCOMPARE(GetDlgCtrlID(inner), 7);
        QCOMPARE(GetDlgCtrlID(plain), 0);
        // 0 means no id, so the lookup refuses it even though plain reports 0.
        QCOMPARE(GetDlgItem(&parent, 0), nullptr);
        QCOMPARE(GetDlgItem(nullptr, 7), nullptr);
        delete direct;
        // Direct children win; deeper descendants are found once no direct child matches.
        QCOMPARE(GetDlgItem(&parent, 7), inner);
    }
};

// Supplies main() with an application object, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestResizableFormView)
#include "tst_resizableformview.moc"
