// The check-box tree and list: real clicks on state images, labels and
// empty space, the hand cursor, the tree walks that give states to a
// server's groups and databases, and the pictures of the image lists.

#include "ui/kvrimagelist.h"
#include "ui/statectrls.h"

#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The size is set before the widget is shown and the wait ends once it is exposed, so the
// rectangles that the tests measure afterwards belong to a laid-out widget. A failed wait returns
// from this helper alone: the test is marked as failed, but the caller goes on.
void Show(QWidget& w, QSize size)
{
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
}

// pos is in viewport coordinates. No button is held, and Qt drops such a move for a widget without
// mouse tracking, so the cursor tests also depend on the viewport having tracking on. The system
// pointer itself stays where it is.
void MoveMouse(QWidget* viewport, QPoint pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// A second click on the same spot, as the window system delivers it: the
// press comes as a double click, then the release.
void DoubleClick(QWidget* viewport, QPoint pos)
{
    // The viewport receives press, release, double-click, release. QTest::mouseDClick sends a
    // widget just the double-click event, so the last release has to be sent by hand. Without it
    // the second click would stay half done.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pos);
}

// A pixel counts as soon as its alpha is above 0, so soft edges are included. A null pixmap gives
// an empty image and the result 0, the same as a blank cell; a caller that must tell the two apart
// has to check isNull() first.
int OpaquePixels(const QPixmap& pm)
{
    const QImage image = pm.toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++n;
    return n;
}

// Whether the state cell, drawn over the view's base colour, appears in
// the grabbed picture near the left end of area.
bool ShowsCell(const QImage& grabbed, const QRect& area, const QPixmap& cell, const QColor& base)
{
    // A transparent cell takes on the colour behind it, so the cell is painted over base first and
    // the result compared with the screen picture. This works for a row with the plain base
    // background, not for a selected one.
    QImage expected(cell.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(base);
    {
        QPainter p(&expected);
        p.drawPixmap(0, 0, cell);
    }
    // Both pictures are brought to the same format without alpha, so that the comparison below
    // looks at colours and not at how the two images are stored.
    expected = expected.convertToFormat(QImage::Format_RGB32);
    const QImage shot = grabbed.convertToFormat(QImage::Format_RGB32);
    // The cell may sit at any height inside area but must start at most 3 pixels from its left
    // edge. The match is exact to the pixel. If area is lower than the cell, the loop does not run
    // and the answer is false.
    for (int dy = 0; dy + cell.height() <= area.height(); ++dy)
        for (int dx = 0; dx < 4; ++dx)
            if (shot.copy(area.left() + dx, area.top() + dy, cell.width(), cell.height()) == expected)
                return true;
    return false;
}

// The backup view's tree:
//   Exchange Servers              (root, no state)
//     All Servers                 (no state)
//       KS1, KS2                  (known servers)
//     SERVER1                     (server node, state 1)
//       SG1: SG1-DB1, SG1-DB2
//       SG2                       (no databases)
//       SG3: SG3-DB1
//   Other                         (a later top-level item)
struct BackupTree {
    // The image lists stand before the tree, so they are built first and destroyed last. The tree
    // is given their addresses, and this order keeps those addresses valid for as long as the tree
    // lives.
    KvrImageList items;
    KvrImageList states;
    CStateTreeCtrl tree;

    BackupTree()
    {
        items.Create(KvrBitmap::TreeItems, &tree);
        states.Create(KvrBitmap::StateImages, &tree);
        tree.SetImageList(&items, TVSIL_NORMAL);
        tree.SetImageList(&states, TVSIL_STATE);
        HTREEITEM root = tree.InsertItem(QStringLiteral("Exchange Servers"), 23, 23);
        tree.SetItemBold(root, true);
        HTREEITEM all = tree.InsertItem(QStringLiteral("All Servers"), 33, 33, root);
        tree.InsertItem(QStringLiteral("KS1"), 32, 32, all);
        tree.InsertItem(QStringLiteral("KS2"), 32, 32, all);
        HTREEITEM server = tree.InsertItem(QStringLiteral("SERVER1"), 13, 13, root);
        tree.SetItemStateImage(server, 1);
        // Number of databases for each group in turn. With g = 0 the name is SG1, the picture 3
        // and the databases SG1-DB1 and SG1-DB2; with g = 1 the inner loop does not run, which
        // leaves SG2 as the group without children.
        const int databases[] = {2, 0, 1};
        for (int g = 0; g < 3; ++g) {
            const QString name = QStringLiteral("SG%1").arg(g + 1);
            HTREEITEM group = tree.InsertItem(name, 3 + g, 3 + g, server);
            tree.SetItemStateImage(group, 1);
            for (int d = 0; d < databases[g]; ++d) {
                HTREEITEM db = tree.InsertItem(QStringLiteral("%1-DB%2").arg(name).arg(d + 1), 9, 9, group);
                tree.SetItemStateImage(db, 4);
            }
        }
        // Inserted without a parent after the root, so the root has a next sibling. The walk tests
        // need it to show where a walk ends although another top-level item follows.
        tree.InsertItem(QStringLiteral("Other"), 32, 32);
        // Items in a folded branch have no rectangle, and the mouse tests take their click points
        // from rectangles.
        tree.expandAll();
    }

    // Searches column 0 at every depth. Null is returned for no match and also for several, so
    // names in the tree must be unique for a test to find its item.
    HTREEITEM Find(const QString& name) const
    {
        const QList<QTreeWidgetItem*> found = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.size() == 1 ? found.first() : nullptr;
    }
};

// A server node with groups given as "state(db states)" words, e.g.
// "1() 4(4,4) 1(4,4)". Groups are G0, G1, ...; databases G0D0, ...
struct GroupTree {
    CStateTreeCtrl tree;
    HTREEITEM server = nullptr;

    // The tree gets no image lists and is not shown: the walks work on the items' state numbers
    // alone. The server's own state is fixed at 1, and a word must hold no space, since spaces
    // separate the groups.
    explicit GroupTree(const QString& groups)
    {
        server = tree.InsertItem(QStringLiteral("server"), 13, 13);
        tree.SetItemStateImage(server, 1);
        int g = 0;
        for (const QString& word : groups.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int open = word.indexOf(QLatin1Char('('));
            HTREEITEM group = tree.InsertItem(QStringLiteral("G%1").arg(g), 3, 3, server);
            tree.SetItemStateImage(group, word.left(open).toInt());
            // Takes what stands between the brackets. For "4(4,4)", open is 1 and the size 6, so
            // mid(2, 3) gives "4,4". For "1()" the length is 3 - 1 - 2 = 0, the split drops the
            // empty part, and the group gets no databases.
            const QString inner = word.mid(open + 1, word.size() - open - 2);
            int d = 0;
            for (const QString& s : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                HTREEITEM db = tree.InsertItem(QStringLiteral("G%1D%2").arg(g).arg(d++), 9, 9, group);
                tree.SetItemStateImage(db, s.toInt());
            }
            ++g;
        }
    }

    // Same rule as in BackupTree: null unless exactly one item has the name. The numbered names
    // made by the constructor are distinct.
    HTREEITEM Find(const QString& name) const
    {
        const QList<QTreeWidgetItem*> found = tree.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.size() == 1 ? found.first() : nullptr;
    }

    // "server state: group(db,db) ..."
    QString States() const
    {
        // Goes through the items with Qt's own child(), not with the tree's walk methods, so a
        // wrong walk cannot hide its mistake here. The groups come out as they went in: "1()
        // 4(4,4)" reads back as "1: 1() 4(4,4)", with the server's state in front.
        QStringList groups;
        for (int g = 0; g < server->childCount(); ++g) {
            HTREEITEM group = server->child(g);
            QStringList dbs;
            for (int d = 0; d < group->childCount(); ++d)
                dbs << QString::number(tree.GetItemStateImage(group->child(d)));
            groups << QStringLiteral("%1(%2)").arg(tree.GetItemStateImage(group)).arg(dbs.join(QLatin1Char(',')));
        }
        return QStringLiteral("%1: %2").arg(tree.GetItemStateImage(server)).arg(groups.join(QLatin1Char(' ')));
    }
};

// A two-column list of rows with the given state images.
struct StateList {
    // Declared before the list for the same reason as in BackupTree: the list is destroyed while
    // its state images still exist.
    KvrImageList states;
    CStateListCtrl list;

    // With stateImages false the rows still get their state numbers and just the picture list is
    // left out. That lets a test see whether a click changes a number that is not shown.
    explicit StateList(const QList<int>& rowStates, bool stateImages = true)
    {
        states.Create(KvrBitmap::StateImages, &list);
        if (stateImages)
            list.SetImageList(&states, LVSIL_STATE);
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        // Columns come before rows, because SetItemText refuses a column that does not exist yet.
        list.InsertColumn(0, QStringLiteral("Database"), 160);
        list.InsertColumn(1, QStringLiteral("Detail"), 120);
        for (int r = 0; r < rowStates.size(); ++r) {
            list.InsertItem(r, QStringLiteral("Row %1").arg(r));
            list.SetItemText(r, 1, QStringLiteral("detail %1").arg(r));
            list.SetStateImage(r, rowStates[r]);
        }
    }

    QRect RowRect(int row) const { return list.visualItemRect(list.topLevelItem(row)); }
    // Position in the viewport, so it can be joined with the y of a row rectangle, which is in the
    // same coordinates.
    int ColumnLeft(int column) const { return list.header()->sectionViewportPosition(column); }
    // 8 pixels into the first column lies inside the state cell. A point 18 pixels further right
    // is already on the row's icon, if it has one.
    QPoint StatePoint(int row) const { return QPoint(ColumnLeft(0) + 8, RowRect(row).center().y()); }
    // Right end of the first column, past the text.
    QPoint LabelPoint(int row) const
    {
        // With the first column 160 wide this is 154 pixels from its left edge. There is no text
        // there, yet the list counts the spot as the row's label.
        return QPoint(ColumnLeft(0) + list.header()->sectionSize(0) - 6, RowRect(row).center().y());
    }
    QPoint OtherColumnPoint(int row) const { return QPoint(ColumnLeft(1) + 10, RowRect(row).center().y()); }
    QPoint EmptyPoint() const
    {
        // 30 pixels below the last row. It needs at least one row, and a list shown tall enough
        // for the point to lie inside the viewport.
        return QPoint(ColumnLeft(0) + 8, RowRect(list.GetItemCount() - 1).bottom() + 30);
    }

    QList<int> States() const
    {
        QList<int> s;
        for (int r = 0; r < list.GetItemCount(); ++r)
            s << list.GetStateImage(r);
        return s;
    }
};

// Where a click on the list is aimed; the StateList methods turn it into a point.
enum class Spot { StateImage, Label, OtherColumn, Empty };

} // namespace

// Qt Test keeps the columns of a data table by meta type, so the enum has to be known there before
// addColumn<Spot>. The macro must stand outside any namespace, hence its place here and not beside
// the enum.
Q_DECLARE_METATYPE(Spot)

class TestStateCtrls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in this order and uses a slot ending in _data to fill the
    // table for the slot of the same name. Rename both together, or the QFETCH calls find no data.
    void listClick_data();
    void listClick();
    void listDoubleClickOnStateImageIsTwoClicks();
    void listWithoutStateImagesKeepsNoRoom();
    void listRowWithIcon();
    void listColumnsAndRows();
    void listHandCursor();

    void nextItemInOrder_data();
    void nextItemInOrder();
    void deletingTheNextItemEmptiesTheRoot();
    void childrenState_data();
    void childrenState();
    void walksWhileTheOwnerDeletes_data();
    void walksWhileTheOwnerDeletes();
    void walksLeaveAnotherTreeAlone();
    void treeHitTest_data();
    void treeHitTest();
    void treeClickOnStateImageDoesNotSelect();
    void treeDoubleClickOnStateImage();
    void treeHandCursor();
    void treeBoldKeepsTheTreeFont();
    void treeLongNamesAreNotCut();
    void treeShowsDirectionControls();

    void stateCellsAsDrawn();
    void treeItemPictures();
    void stateImagePictures();
};

// ---------------------------------------------------------------------------
// The list

void TestStateCtrls::listClick_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<Spot>("spot");
    // The states of the whole list after the click, so a change to a neighbouring row is noticed
    // too.
    QTest::addColumn<QList<int>>("states");
    // The row whose state image was hit, or -1 if the click landed elsewhere. Rows that do not
    // toggle are recorded as well.
    QTest::addColumn<int>("lastClicked");

    // Rows start as 2, 3, 4, 1, 0.
    QTest::newRow("unchecked image checks") << 0 << Spot::StateImage << QList<int>{3, 3, 4, 1, 0} << 0;
    // 2 and 3 are the pair that toggles: here row 1 goes from 3 to 2. The rows below show that 4,
    // 1 and 0 are left as they are.
    QTest::newRow("checked image unchecks") << 1 << Spot::StateImage << QList<int>{2, 2, 4, 1, 0} << 1;
    QTest::newRow("fixed row stays") << 2 << Spot::StateImage << QList<int>{2, 3, 4, 1, 0} << 2;
    QTest::newRow("state 1 stays") << 3 << Spot::StateImage << QList<int>{2, 3, 4, 1, 0} << 3;
    // A list row keeps its state cell even with state 0, so this click still counts as one on the
    // state image. In the tree an item without a state has no such cell.
    QTest::newRow("state 0 stays") << 4 << Spot::StateImage << QList<int>{2, 3, 4, 1, 0} << 4;
    QTest::newRow("label of unchecked") << 0 << Spot::Label << QList<int>{2, 3, 4, 1, 0} << -1;
    QTest::newRow("label of checked") << 1 << Spot::Label << QList<int>{2, 3, 4, 1, 0} << -1;
    QTest::newRow("other column of checked") << 1 << Spot::OtherColumn << QList<int>{2, 3, 4, 1, 0} << -1;
    // Row -1 is what HitTest returns when no row is hit.
    QTest::newRow("empty space") << -1 << Spot::Empty << QList<int>{2, 3, 4, 1, 0} << -1;
}

void TestStateCtrls::listClick()
{
    QFETCH(int, row);
    QFETCH(Spot, spot);
    QFETCH(QList<int>, states);
    QFETCH(int, lastClicked);

    StateList f({2, 3, 4, 1, 0});
    Show(f.list, QSize(400, 260));
    QWidget* vp = f.list.viewport();

    // What the owner sees when the click reaches it.
    QList<QList<int>> seenStates;
    QList<int> seenLast;
    QList<QPoint> seenPoints;
    // Copies are taken while the signal is being delivered. Looking at the list only after the
    // click could not tell whether the toggle and the record came before the signal, and an owner
    // that reads them in its handler needs that order.
    QObject::connect(&f.list, &CStateListCtrl::nmClick, &f.list, [&](QPoint p) {
        seenStates << f.States();
        seenLast << f.list.GetLastClickedItem();
        seenPoints << p;
    });

    // A first click on the fixed row's image records it, so a click
    // elsewhere visibly clears the record.
    QCOMPARE(f.list.GetLastClickedItem(), -1);
    QTest::mouseClick(vp, Qt::LeftButton, {}, f.StatePoint(2));
    // Row 2 has state 4, so this click sets the record without disturbing the start states that
    // the table counts on.
    QCOMPARE(f.list.GetLastClickedItem(), 2);
    QCOMPARE(f.States(), (QList<int>{2, 3, 4, 1, 0}));

    QPoint at;
    switch (spot) {
    case Spot::StateImage: at = f.StatePoint(row); break;
    case Spot::Label: at = f.LabelPoint(row); break;
    case Spot::OtherColumn: at = f.OtherColumnPoint(row); break;
    case Spot::Empty: at = f.EmptyPoint(); break;
    }
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);

    QCOMPARE(f.States(), states);
    QCOMPARE(f.list.GetLastClickedItem(), lastClicked);
    // One signal from the first click and one from this. Clicks on labels and on empty space are
    // reported as well, not just those on state images.
    QCOMPARE(seenPoints.size(), 2);
    QCOMPARE(seenPoints.last(), at);
    QCOMPARE(seenStates.last(), states);
    QCOMPARE(seenLast.last(), lastClicked);

    // The hit test agrees with what the click did.
    UINT flags = 0;
    QCOMPARE(f.list.HitTest(at, &flags), row);
    // The other column and the blank part after the text both count as the label, so three results
    // cover the four spots.
    const UINT expected = spot == Spot::StateImage ? LVHT_ONITEMSTATEICON
                          : spot == Spot::Empty    ? LVHT_NOWHERE
                                                   : LVHT_ONITEMLABEL;
    QCOMPARE(flags, expected);

    // The right button neither toggles nor reports a click.
    QTest::mouseClick(vp, Qt::RightButton, {}, f.StatePoint(0));
    QCOMPARE(f.States(), states);
    QCOMPARE(seenPoints.size(), 2);
}

// 2 becomes 3 with the first click and 2 again with the second. The end state alone would also fit
// a list that ignored both, so the number of clicks is checked first.
void TestStateCtrls::listDoubleClickOnStateImageIsTwoClicks()
{
    StateList f({2, 3});
    Show(f.list, QSize(400, 200));
    QSignalSpy clicks(&f.list, &CStateListCtrl::nmClick);
    QSignalSpy doubleClicks(&f.list, &QTreeWidget::itemDoubleClicked);

    DoubleClick(f.list.viewport(), f.StatePoint(0));

    QCOMPARE(clicks.size(), 2);
    QCOMPARE(f.States(), (QList<int>{2, 3})); // toggled twice
    QCOMPARE(f.list.GetLastClickedItem(), 0);
    // On the state image the second press is taken as a plain click, and the view's own
    // double-click signal stays silent.
    QCOMPARE(doubleClicks.size(), 0);

    // On the label a double click stays the row's double click.
    DoubleClick(f.list.viewport(), f.LabelPoint(1));
    QCOMPARE(doubleClicks.size(), 1);
    QCOMPARE(f.States(), (QList<int>{2, 3}));
}

void TestStateCtrls::listWithoutStateImagesKeepsNoRoom()
{
    // Without a state list the first column starts with the label, so the point that would lie on
    // the state cell is an ordinary part of the row.
    StateList f({2, 3}, false);
    Show(f.list, QSize(400, 200));
    UINT flags = 0;
    QCOMPARE(f.list.HitTest(f.StatePoint(0), &flags), 0);
    QCOMPARE(flags, LVHT_ONITEMLABEL);
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.StatePoint(0));
    QCOMPARE(f.States(), (QList<int>{2, 3}));
    QCOMPARE(f.list.GetLastClickedItem(), -1);
    // The selected row shows that the click did arrive and was treated as a normal one; unchanged
    // states alone would not prove it.
    QCOMPARE(f.list.GetSelectedRow(), 0);
}

void TestStateCtrls::listRowWithIcon()
{
    StateList f({2});
    KvrImageList items;
    QVERIFY(items.Create(KvrBitmap::TreeItems, &f.list));
    f.list.SetImageList(&items, LVSIL_SMALL);
    // No picture is given, so this row has a state cell followed directly by its label. Row 2 has
    // both a state cell and an icon, which lets the same offset be tried on both kinds of row.
    f.list.InsertItem(1, QStringLiteral("no picture"));
    f.list.SetStateImage(1, 3);
    f.list.InsertItem(2, QStringLiteral("picture"), 9);
    f.list.SetStateImage(2, 2);
    Show(f.list, QSize(400, 200));

    UINT flags = 0;
    // 8 + 18 = 26 pixels from the left of the column: past the state cell, on the icon.
    const QPoint icon = f.StatePoint(2) + QPoint(18, 0);
    QCOMPARE(f.list.HitTest(f.StatePoint(2), &flags), 2);
    QCOMPARE(flags, LVHT_ONITEMSTATEICON);
    QCOMPARE(f.list.HitTest(icon, &flags), 2);
    QCOMPARE(flags, LVHT_ONITEMICON);
    QCOMPARE(f.list.HitTest(f.StatePoint(1) + QPoint(18, 0), &flags), 1);
    QCOMPARE(flags, LVHT_ONITEMLABEL);

    // Next to the state cell but not on it: the row is selected, nothing toggles, and no row is
    // recorded as clicked. The click on the cell further down then changes row 2 from 2 to 3.
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, icon);
    QCOMPARE(f.States(), (QList<int>{2, 3, 2}));
    QCOMPARE(f.list.GetLastClickedItem(), -1);
    QCOMPARE(f.list.GetSelectedRow(), 2);
    MoveMouse(f.list.viewport(), icon);
    QCOMPARE(f.list.viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.StatePoint(2));
    QCOMPARE(f.States(), (QList<int>{2, 3, 3}));
    QCOMPARE(f.list.GetLastClickedItem(), 2);
}

void TestStateCtrls::listColumnsAndRows()
{
    CStateListCtrl list;
    QCOMPARE(list.GetColumnCount(), 0);
    QCOMPARE(list.InsertColumn(0, QStringLiteral("Item"), 100), 0);
    QCOMPARE(list.InsertColumn(5, QStringLiteral("Detail"), 80), 1); // past the end: appended
    QCOMPARE(list.InsertColumn(-1, QStringLiteral("Bad"), 80), -1);
    // "b" goes in first and "a" is put before it. Row 99 lies past the end, so "c" is appended as
    // row 2. The order is then a, b, c, and the checks below rely on it.
    QCOMPARE(list.InsertItem(0, QStringLiteral("b")), 0);
    QCOMPARE(list.InsertItem(0, QStringLiteral("a")), 0);
    QCOMPARE(list.InsertItem(99, QStringLiteral("c")), 2);
    QCOMPARE(list.InsertItem(-1, QStringLiteral("x")), -1);
    QVERIFY(list.SetItemText(0, 1, QStringLiteral("a1")));
    // Two columns exist at this point, 0 and 1, so column 2 is refused and not created. In the
    // same way row 3 is one past the last row.
    QVERIFY(!list.SetItemText(0, 2, QStringLiteral("no column")));
    QVERIFY(!list.SetItemText(3, 0, QStringLiteral("no row")));

    // A column put in the middle moves the later texts and widths along.
    QCOMPARE(list.InsertColumn(1, QStringLiteral("Middle"), 50), 1);
    QCOMPARE(list.GetColumnCount(), 3);
    QCOMPARE(list.headerItem()->text(0), QStringLiteral("Item"));
    QCOMPARE(list.headerItem()->text(1), QStringLiteral("Middle"));
    QCOMPARE(list.headerItem()->text(2), QStringLiteral("Detail"));
    QCOMPARE(list.header()->sectionSize(0), 100);
    QCOMPARE(list.header()->sectionSize(1), 50);
    QCOMPARE(list.header()->sectionSize(2), 80);
    QCOMPARE(list.GetItemText(0, 0), QStringLiteral("a"));
    // The new column starts empty in the existing rows, while "a1" has moved from column 1 to
    // column 2.
    QCOMPARE(list.GetItemText(0, 1), QString());
    QCOMPARE(list.GetItemText(0, 2), QStringLiteral("a1"));
    QCOMPARE(list.GetItemText(1, 0), QStringLiteral("b"));
    QCOMPARE(list.GetItemText(2, 0), QStringLiteral("c"));

    // The data belongs to the row, not to its position: after row 0 is deleted, "b" moves from row
    // 1 to row 0 and its value must be found there.
    QVERIFY(list.SetItemData(1, quintptr(0xFFF00102)));
    QCOMPARE(list.GetItemData(1), quintptr(0xFFF00102));
    // -1 marks a missing row. It cannot be mixed up with 0, which is a valid state.
    QCOMPARE(list.GetStateImage(7), -1);
    QVERIFY(!list.SetStateImage(7, 2));
    QVERIFY(list.DeleteItem(0));
    QCOMPARE(list.GetItemText(0, 0), QStringLiteral("b"));
    QCOMPARE(list.GetItemData(0), quintptr(0xFFF00102));
    QVERIFY(!list.DeleteItem(5));
    // Clears the rows and leaves the three columns in place, so a list can be filled again without
    // setting up its header.
    QVERIFY(list.DeleteAllItems());
    QCOMPARE(list.GetItemCount(), 0);
    QCOMPARE(list.GetColumnCount(), 3);
}

void TestStateCtrls::listHandCursor()
{
    StateList f({2, 4, 0});
    Show(f.list, QSize(400, 200));
    QWidget* vp = f.list.viewport();

    struct Step {
        QPoint at;
        bool hand;
    };
    // The hand depends on the cell, not on whether a click would change anything: the rows with
    // state 4 and 0 show it too. The steps switch between hand and arrow, so a cursor that is set
    // once and not taken back is caught.
    const Step steps[] = {
        {f.StatePoint(0), true},  {f.LabelPoint(0), false}, {f.StatePoint(1), true},
        {f.OtherColumnPoint(1), false}, {f.StatePoint(2), true}, {f.EmptyPoint(), false},
        {f.StatePoint(0), true},
    };
    for (const Step& s : steps) {
        MoveMouse(vp, s.at);
        QCOMPARE(vp->cursor().shape() == Qt::PointingHandCursor, s.hand);
    }
    // The last step left the hand showing, so the arrow after this event can come only from the
    // handling of the leave.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vp, &leave);
    QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);
}

// ---------------------------------------------------------------------------
// The tree walks

void TestStateCtrls::nextItemInOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("next"); // empty: null

    QTest::newRow("root to All Servers") << "Exchange Servers" << "All Servers";
    QTest::newRow("into known servers") << "All Servers" << "KS1";
    QTest::newRow("known server to next") << "KS1" << "KS2";
    // KS2 has no child and no next sibling, so the walk goes up to "All Servers" and takes the
    // sibling after it.
    QTest::newRow("last known server climbs one level") << "KS2" << "SERVER1";
    QTest::newRow("server to first group") << "SERVER1" << "SG1";
    QTest::newRow("group to first database") << "SG1" << "SG1-DB1";
    QTest::newRow("database to next") << "SG1-DB1" << "SG1-DB2";
    QTest::newRow("last database to next group") << "SG1-DB2" << "SG2";
    QTest::newRow("group without databases to next group") << "SG2" << "SG3";
    QTest::newRow("last group to its database") << "SG3" << "SG3-DB1";
    // The parent SG3 has no next sibling, and the walk climbs one level and no further. So it ends
    // here although "Other" follows the root.
    QTest::newRow("last database of last group ends") << "SG3-DB1" << "";
    QTest::newRow("top-level item to the next") << "Other" << "";
}

void TestStateCtrls::nextItemInOrder()
{
    QFETCH(QString, from);
    QFETCH(QString, next);
    BackupTree f;
    HTREEITEM item = f.Find(from);
    QVERIFY(item);
    HTREEITEM got = f.tree.GetNextItemInOrder(item);
    // A null result is turned into an empty string to match the table.
    QCOMPARE(got ? f.tree.GetItemText(got) : QString(), next);
}

void TestStateCtrls::deletingTheNextItemEmptiesTheRoot()
{
    // As in the views, the root is the only top-level item.
    BackupTree f;
    // With "Other" still there, the loop below would reach it as the root's next sibling once the
    // root has no children, and delete it too.
    QVERIFY(f.tree.DeleteItem(f.Find(QStringLiteral("Other"))));
    HTREEITEM root = f.tree.GetRootItem();
    int deleted = 0;
    // Asks from the root each time, which gives its first child while there is one. The root
    // itself is not deleted, so it stays a valid starting point although the item just returned is
    // gone.
    while (HTREEITEM next = f.tree.GetNextItemInOrder(root)) {
        QVERIFY(f.tree.DeleteItem(next));
        // Stops the loop if deleting an item does not take it out of the tree.
        QVERIFY(++deleted < 10);
    }
    QCOMPARE(deleted, 2); // "All Servers" and the server node, each with its subtree
    QCOMPARE(f.tree.topLevelItemCount(), 1);
    QCOMPARE(f.tree.GetRootItem(), root);
    QCOMPARE(root->childCount(), 0);
    QVERIFY(!f.tree.DeleteItem(nullptr));

    CStateTreeCtrl other;
    // An item of another tree is refused both for deletion and as a parent, and its own tree keeps
    // it.
    HTREEITEM foreign = other.InsertItem(QStringLiteral("foreign"), -1, -1);
    QVERIFY(!f.tree.DeleteItem(foreign));
    QVERIFY(!f.tree.InsertItem(QStringLiteral("child"), -1, -1, foreign));
    QCOMPARE(other.topLevelItemCount(), 1);
}

void TestStateCtrls::childrenState_data()
{
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("state");
    // Given to the items below the target's children, while state goes to the children themselves.
    // With target "server", 2 and 3, a group gets 2 and its databases 3.
    QTest::addColumn<int>("descendantState"); // -1: SetDescendantsState(target, state)
    // When true, a child that has state 4 is passed over together with what lies below it.
    QTest::addColumn<bool>("keepFour");
    // In the form of GroupTree::States(). The first number stays 1 throughout, because neither
    // method changes the item it is given.
    QTest::addColumn<QString>("expected");

    // Server node: check and uncheck, invalid groups (4) kept.
    QTest::newRow("check server: empty group before invalid")
        << "1() 4(4,4) 1(4,4)" << "server" << 2 << 3 << true << "1: 2() 4(4,4) 2(3,3)";
    // G0 goes from 2 to 1 and has no databases. G1 is 4 and is skipped with both of its databases.
    // G2 goes to 1 and its databases from 3 to 4. An empty group in front must not make the walk
    // stop or slip into the next group.
    QTest::newRow("uncheck server: empty group before invalid")
        << "2() 4(4,4) 2(3,3)" << "server" << 1 << 4 << true << "1: 1() 4(4,4) 1(4,4)";
    QTest::newRow("check server: empty group before empty invalid")
        << "1() 4() 1(4)" << "server" << 2 << 3 << true << "1: 2() 4() 2(3)";
    QTest::newRow("uncheck server: empty group before valid")
        << "2() 2(3,3)" << "server" << 1 << 4 << true << "1: 1() 1(4,4)";
    QTest::newRow("check server: invalid first")
        << "4(4) 1() 1(4)" << "server" << 2 << 3 << true << "1: 4(4) 2() 2(3)";
    // G1 loses its 4 and becomes 1 like the others. Its database gets the 4 passed as the
    // descendant state, which happens to be what it had.
    QTest::newRow("without keepFour an invalid group is set too")
        << "2() 4(4) 2(3)" << "server" << 1 << 4 << false << "1: 1() 1(4) 1(4)";
    // Group rows: their databases only.
    QTest::newRow("check group") << "1() 2(4,4) 1(4)" << "G1" << 3 << 3 << false << "1: 1() 2(3,3) 1(4)";
    QTest::newRow("uncheck group") << "1() 1(3,3) 2(3)" << "G1" << 4 << 4 << false << "1: 1() 1(4,4) 2(3)";
    // The target has nothing below it, so nothing changes, not even its sibling G0D1.
    QTest::newRow("database row has no children") << "1(4,4) 1(4)" << "G0D0" << 2 << 3 << true << "1: 1(4,4) 1(4)";
    // The descendants walk stays in the item's own subtree.
    QTest::newRow("descendants of an empty group") << "1() 4(4) 1(4)" << "G0" << 3 << -1 << false
                                                   << "1: 1() 4(4) 1(4)";
    QTest::newRow("descendants of a group") << "1(4,4) 1(4)" << "G0" << 3 << -1 << false << "1: 1(3,3) 1(4)";
    // One state for groups and databases alike. There is no exception for 4 here: G1 and its
    // database both become 2.
    QTest::newRow("descendants of the server") << "1() 4(4) 2(3)" << "server" << 2 << -1 << false
                                               << "1: 2() 2(2) 2(2)";
}

void TestStateCtrls::childrenState()
{
    QFETCH(QString, groups);
    QFETCH(QString, target);
    QFETCH(int, state);
    QFETCH(int, descendantState);
    QFETCH(bool, keepFour);
    QFETCH(QString, expected);

    GroupTree f(groups);
    HTREEITEM item = f.Find(target);
    QVERIFY(item);
    // A negative descendant state picks the method under test; it is not passed on as a state.
    if (descendantState < 0)
        f.tree.SetDescendantsState(item, state);
    else
        f.tree.SetChildrenState(item, state, descendantState, keepFour);
    QCOMPARE(f.States(), expected);
}

void TestStateCtrls::walksWhileTheOwnerDeletes_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("descendantState"); // -1: SetDescendantsState(target, 2)
    QTest::addColumn<QString>("trigger");      // whose change makes the owner delete
    QTest::addColumn<QString>("victim");
    QTest::addColumn<QString>("expected");

    // The tree starts as "1: 1(4,4) 1(4,4) 1(4)".
    QTest::newRow("descendants: a group still to be walked") << "server" << -1 << "G0" << "G2"
                                                             << "1: 2(2,2) 2(2,2)";
    // G0D0 is set to 2, and its change removes G0D1 before the walk gets there. The walk must then
    // end with G0 and not go on into G1.
    QTest::newRow("descendants: a database still to be walked") << "G0" << -1 << "G0D0" << "G0D1"
                                                                << "1: 1(2) 1(4,4) 1(4)";
    // G0 is already done when the change of G1 removes it, and G1 and G2 move up by one. A walk
    // counting by index would go from 1 to 2 and miss G2, which now has index 1.
    QTest::newRow("children: an earlier group") << "server" << 3 << "G1" << "G0" << "1: 2(3,3) 2(3)";
    // G0D1 is the last item before G1, so a walk that had already stored a pointer to the next
    // group would be left with a deleted item.
    QTest::newRow("children: a later group") << "server" << 3 << "G0D1" << "G1" << "1: 2(3,3) 2(3)";
}

void TestStateCtrls::walksWhileTheOwnerDeletes()
{
    QFETCH(QString, target);
    QFETCH(int, descendantState);
    QFETCH(QString, trigger);
    QFETCH(QString, victim);
    QFETCH(QString, expected);

    // Built before the signal is connected, so the states set during construction cannot set off
    // the deletion.
    GroupTree f(QStringLiteral("1(4,4) 1(4,4) 1(4)"));
    // The deletion must happen once: on a further change of the trigger the victim could no longer
    // be found. The flag is set before DeleteItem, so changes signalled during the deletion do not
    // start it again.
    bool deleted = false;
    QObject::connect(&f.tree, &QTreeWidget::itemChanged, &f.tree, [&](QTreeWidgetItem* item) {
        if (!deleted && item->text(0) == trigger) {
            deleted = true;
            QVERIFY(f.tree.DeleteItem(f.Find(victim)));
        }
    });
    HTREEITEM item = f.Find(target);
    QVERIFY(item);
    if (descendantState < 0)
        f.tree.SetDescendantsState(item, 2);
    else
        f.tree.SetChildrenState(item, 2, descendantState, false);
    // Makes sure the trigger was really reached and the walk did go on in a tree that had changed
    // under it.
    QVERIFY(deleted);
    QCOMPARE(f.States(), expected);
}

void TestStateCtrls::walksLeaveAnotherTreeAlone()
{
    GroupTree mine(QStringLiteral("1(4)"));
    GroupTree other(QStringLiteral("1(4,4) 1(4)"));
    // This group has children and a next sibling in its own tree, so the null results below can
    // come only from the check of which tree the item belongs to.
    HTREEITEM foreign = other.Find(QStringLiteral("G0"));
    QVERIFY(!mine.tree.GetNextItemInOrder(foreign));
    QVERIFY(!mine.tree.GetChildItem(foreign));
    // The calls go through one tree with an item of the other. Neither may change, so the states
    // of both are compared afterwards.
    mine.tree.SetChildrenState(other.server, 2, 3, false);
    mine.tree.SetDescendantsState(other.server, 2);
    QCOMPARE(other.States(), QStringLiteral("1: 1(4,4) 1(4)"));
    QCOMPARE(mine.States(), QStringLiteral("1: 1(4)"));
    // Null items are no items.
    QVERIFY(!mine.tree.GetNextItemInOrder(nullptr));
    mine.tree.SetChildrenState(nullptr, 2, 3, true);
    mine.tree.SetDescendantsState(nullptr, 2);
    QCOMPARE(mine.States(), QStringLiteral("1: 1(4)"));
}

// ---------------------------------------------------------------------------
// The tree's mouse

void TestStateCtrls::treeHitTest_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("spot");
    QTest::addColumn<UINT>("flags");

    // Spots relative to the item's rectangle: L/R = its left/right edge,
    // C = the right edge of the tree's column.
    QTest::newRow("root: no state, icon at once") << "Exchange Servers" << "L+8" << TVHT_ONITEMICON;
    // The item's rectangle starts with its state cell if it has one. The same L+8 is the icon for
    // the root, which has no state.
    QTest::newRow("group state image") << "SG1" << "L+8" << TVHT_ONITEMSTATEICON;
    QTest::newRow("group icon after the state") << "SG1" << "L+26" << TVHT_ONITEMICON;
    QTest::newRow("group label") << "SG1" << "R-3" << TVHT_ONITEMLABEL;
    QTest::newRow("right of the label") << "SG1" << "R+12" << TVHT_ONITEMRIGHT;
    QTest::newRow("right of a short label, inside the column") << "KS1" << "C-3" << TVHT_ONITEMRIGHT;
    // Left of the rectangle lies the indent. It counts as a button where the item has children and
    // as plain indent where it has none, as with SG2 in the next row.
    QTest::newRow("expand button") << "SG1" << "L-6" << TVHT_ONITEMBUTTON;
    QTest::newRow("indent of a childless group") << "SG2" << "L-6" << TVHT_ONITEMINDENT;
    QTest::newRow("database state image") << "SG1-DB2" << "L+2" << TVHT_ONITEMSTATEICON;
    QTest::newRow("below the items") << "Other" << "below" << TVHT_NOWHERE;
}

void TestStateCtrls::treeHitTest()
{
    QFETCH(QString, item);
    QFETCH(QString, spot);
    QFETCH(UINT, flags);

    BackupTree f;
    Show(f.tree, QSize(300, 400));
    HTREEITEM it = f.Find(item);
    QVERIFY(it);
    // In viewport coordinates, without the indent on the left and the blank space after the label
    // on the right.
    const QRect r = f.tree.GetItemRect(it);
    QVERIFY(r.isValid());
    // The y stays in the middle of the row for the spots beside the item and just x is replaced.
    // The letter picks the edge and the rest is read as a signed number: "R-3" gives r.right() -
    // 3. "below" is tested first because it is a word and not an offset.
    QPoint at(r.left(), r.center().y());
    if (spot == QLatin1String("below"))
        at = QPoint(r.left() + 8, r.bottom() + 40);
    else if (spot.startsWith(QLatin1Char('L')))
        at.rx() = r.left() + spot.mid(1).toInt();
    else if (spot.startsWith(QLatin1Char('C')))
        at.rx() = f.tree.header()->sectionViewportPosition(0) + f.tree.header()->sectionSize(0) + spot.mid(1).toInt();
    else
        at.rx() = r.right() + spot.mid(1).toInt();

    UINT got = 0;
    HTREEITEM hit = f.tree.HitTest(at, &got);
    QCOMPARE(got, flags);
    QCOMPARE(hit, flags == TVHT_NOWHERE ? nullptr : it);
}

void TestStateCtrls::treeClickOnStateImageDoesNotSelect()
{
    BackupTree f;
    Show(f.tree, QSize(300, 400));
    QWidget* vp = f.tree.viewport();
    QSignalSpy clicks(&f.tree, &CStateTreeCtrl::nmClick);
    // SG2 gets the selection first, so that a click on SG3 which selects by mistake would show.
    HTREEITEM sg2 = f.Find(QStringLiteral("SG2"));
    HTREEITEM sg3 = f.Find(QStringLiteral("SG3"));

    const QRect r2 = f.tree.GetItemRect(sg2);
    const QPoint label2(r2.right() - 3, r2.center().y());
    QTest::mouseClick(vp, Qt::LeftButton, {}, label2);
    QCOMPARE(f.tree.GetSelectedItem(), sg2);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(clicks.last().at(0).toPoint(), label2);

    const QRect r3 = f.tree.GetItemRect(sg3);
    const QPoint state3(r3.left() + 8, r3.center().y());
    QTest::mouseClick(vp, Qt::LeftButton, {}, state3);
    // The selected and the current item are checked apart, since Qt keeps them separately and the
    // keyboard starts from the current one.
    QCOMPARE(f.tree.GetSelectedItem(), sg2);
    QCOMPARE(f.tree.currentItem(), sg2);
    QCOMPARE(clicks.size(), 2);
    // The signal carries just a point. As an owner would, the test gives it to HitTest to find out
    // which item and which part of it was clicked.
    const QPoint reported = clicks.last().at(0).toPoint();
    QCOMPARE(reported, state3);
    UINT flags = 0;
    QCOMPARE(f.tree.HitTest(reported, &flags), sg3);
    QVERIFY(flags & TVHT_ONITEMSTATEICON);
    QCOMPARE(f.tree.GetItemStateImage(sg3), 1); // the owner decides what a click means

    // Dragging off a state image selects nothing either.
    QTest::mousePress(vp, Qt::LeftButton, {}, state3);
    // Made by hand because the left button must be reported as held during the move; MoveMouse
    // sends a move without buttons.
    QMouseEvent drag(QEvent::MouseMove, QPointF(label2), QPointF(vp->mapToGlobal(label2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drag);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, label2);
    QCOMPARE(f.tree.GetSelectedItem(), sg2);
    // A press on the state image and a release elsewhere add one click to the two before.
    QCOMPARE(clicks.size(), 3);

    // The label of the other group selects it.
    const QPoint label3(r3.right() - 3, r3.center().y());
    QTest::mouseClick(vp, Qt::LeftButton, {}, label3);
    QCOMPARE(f.tree.GetSelectedItem(), sg3);
    QCOMPARE(clicks.size(), 4);
}

void TestStateCtrls::treeDoubleClickOnStateImage()
{
    BackupTree f;
    Show(f.tree, QSize(300, 400));
    QWidget* vp = f.tree.viewport();
    QSignalSpy clicks(&f.tree, &CStateTreeCtrl::nmClick);
    QSignalSpy doubleClicks(&f.tree, &QTreeWidget::itemDoubleClicked);
    HTREEITEM sg1 = f.Find(QStringLiteral("SG1"));
    // The fixture expands everything. The test needs the group open, since a double click on it
    // would fold it.
    QVERIFY(sg1->isExpanded());
    const QRect r = f.tree.GetItemRect(sg1);
    const QPoint label(r.right() - 3, r.center().y());

    // The group was pressed last, so the view would take the second click
    // on its check box for a double click on the group.
    QTest::mouseClick(vp, Qt::LeftButton, {}, label);
    QCOMPARE(f.tree.GetSelectedItem(), sg1);
    DoubleClick(vp, QPoint(r.left() + 8, r.center().y()));
    // One click on the label and two on the check box. The group has not been folded and the view
    // has signalled no double click.
    QCOMPARE(clicks.size(), 3);
    QVERIFY(sg1->isExpanded());
    QCOMPARE(doubleClicks.size(), 0);

    // On the label the double click is the tree's own: it folds the group.
    DoubleClick(vp, label);
    // On the label too both halves are reported as clicks, so an owner sees two of them besides
    // the tree's own double click.
    QCOMPARE(clicks.size(), 5);
    QVERIFY(!sg1->isExpanded());
    QCOMPARE(doubleClicks.size(), 1);
    QCOMPARE(f.tree.GetSelectedItem(), sg1);

    // Other buttons report no click.
    QTest::mouseClick(vp, Qt::RightButton, {}, label);
    QTest::mouseClick(vp, Qt::RightButton, {}, QPoint(r.left() + 8, r.center().y()));
    QCOMPARE(clicks.size(), 5);
}

void TestStateCtrls::treeHandCursor()
{
    BackupTree f;
    Show(f.tree, QSize(300, 400));
    QWidget* vp = f.tree.viewport();
    // The rectangles are taken once for all steps; moving the mouse neither scrolls nor folds the
    // tree.
    const QRect root = f.tree.GetItemRect(f.tree.GetRootItem());
    const QRect sg1 = f.tree.GetItemRect(f.Find(QStringLiteral("SG1")));
    const QRect db = f.tree.GetItemRect(f.Find(QStringLiteral("SG3-DB1")));

    struct Step {
        QPoint at;
        bool hand;
    };
    // Unlike the list, the tree shows no hand at the left end of an item without a state. The last
    // step returns to a state image so that the leave event has a hand to remove.
    const Step steps[] = {
        {QPoint(sg1.left() + 8, sg1.center().y()), true},
        {QPoint(sg1.right() - 3, sg1.center().y()), false},
        {QPoint(db.left() + 8, db.center().y()), true},
        {QPoint(db.left() + 26, db.center().y()), false},   // icon
        {QPoint(root.left() + 8, root.center().y()), false}, // no state image
        {QPoint(db.left() + 8, db.bottom() + 60), false},    // below the items
        {QPoint(sg1.left() + 8, sg1.center().y()), true},
    };
    for (const Step& s : steps) {
        MoveMouse(vp, s.at);
        QCOMPARE(vp->cursor().shape() == Qt::PointingHandCursor, s.hand);
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vp, &leave);
    QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);
}

void TestStateCtrls::treeBoldKeepsTheTreeFont()
{
    CStateTreeCtrl tree;
    // A size given explicitly, so that a bold font built from some default and not from the tree's
    // font is noticed.
    QFont font(QStringLiteral("Sans"), 15);
    tree.setFont(font);
    HTREEITEM item = tree.InsertItem(QStringLiteral("root"), -1, -1);
    QVERIFY(!tree.IsItemBold(item));
    tree.SetItemBold(item, true);
    QVERIFY(tree.IsItemBold(item));
    QCOMPARE(item->font(0).pointSize(), 15);
    QCOMPARE(item->font(0).family(), font.family());
    tree.SetItemBold(item, false);
    QVERIFY(!tree.IsItemBold(item));
}

void TestStateCtrls::treeLongNamesAreNotCut()
{
    BackupTree f;
    // Narrower than the long name below, so the name fits only if the column grows beyond the
    // viewport.
    Show(f.tree, QSize(160, 300));
    HTREEITEM sg2 = f.Find(QStringLiteral("SG2"));
    f.tree.SetItemText(sg2, QStringLiteral("SG2 (a very long description of the volumes it lies on)"));
    f.tree.SetItemStateImage(f.Find(QStringLiteral("KS1")), 2); // gains a state cell after the fact
    // The column may get its new width only when events are handled, so the check is repeated for
    // a while and not made once.
    QTRY_VERIFY(f.tree.header()->sectionSize(0) > f.tree.viewport()->width());
    // SG2 covers a text that grew and KS1 a state cell that was added later. Both changes must be
    // counted in the item's width.
    for (HTREEITEM item : {sg2, f.Find(QStringLiteral("KS1"))}) {
        const QRect r = f.tree.GetItemRect(item);
        const int textWidth = f.tree.fontMetrics().horizontalAdvance(item->text(0));
        // Room for the text and 16 pixels for the state cell. This is a lower limit, as an icon
        // needs space as well.
        QVERIFY2(r.width() >= textWidth + 16, qPrintable(item->text(0)));
        // The item must also end inside the column, or its right end would be cut off even with a
        // rectangle that is wide enough.
        QVERIFY(r.right() < f.tree.header()->sectionViewportPosition(0) + f.tree.header()->sectionSize(0));
    }
}

// A server's group name with a right-to-left override must not turn the
// program's own text after it around: the row looks like the same name with
// the control written out.
void TestStateCtrls::treeShowsDirectionControls()
{
    BackupTree f;
    Show(f.tree, QSize(400, 300));
    HTREEITEM sg2 = f.Find(QStringLiteral("SG2"));
    // Uses the same item for both pictures, so that position, icon and state are equal and just
    // the text can make a difference. The rectangle is asked for after the text is set.
    auto grab = [&](const QString& text) {
        f.tree.SetItemText(sg2, text);
        return f.tree.viewport()->grab(f.tree.visualItemRect(sg2)).toImage();
    };
    // The reference: here the control is ordinary visible text, so nothing is turned around.
    const QImage shown = grab(QStringLiteral("SG2<U+202E> (LUN 3)"));
    QCOMPARE(grab(QStringLiteral("SG2\u202E (LUN 3)")), shown);
    QCOMPARE(f.tree.GetItemText(sg2), QStringLiteral("SG2\u202E (LUN 3)")); // the name itself is kept
}

// ---------------------------------------------------------------------------
// Pictures

void TestStateCtrls::stateCellsAsDrawn()
{
    // A tree item with state n shows cell n; a list row with state n shows
    // cell n - 1.
    BackupTree t;
    // SG1 keeps state 1 from the fixture, so the three groups show three different cells.
    HTREEITEM sg[3] = {t.Find(QStringLiteral("SG1")), t.Find(QStringLiteral("SG2")), t.Find(QStringLiteral("SG3"))};
    t.tree.SetItemStateImage(sg[1], 2);
    t.tree.SetItemStateImage(sg[2], 3);
    Show(t.tree, QSize(300, 400));
    // By the n - 1 rule these rows show cells 1, 2 and 3, the same ones as the three groups.
    StateList l({2, 3, 4});
    Show(l.list, QSize(400, 200));
    const QImage treeShot = t.tree.viewport()->grab().toImage();
    const QImage listShot = l.list.viewport()->grab().toImage();
    const QColor treeBase = t.tree.palette().color(QPalette::Base);
    const QColor listBase = l.list.palette().color(QPalette::Base);
    const qreal dpr = t.tree.viewport()->devicePixelRatioF();
    // ShowsCell compares pixel by pixel, which holds only when one logical pixel is one pixel in
    // the grabbed picture.
    QCOMPARE(dpr, 1.0);

    const int treeStates[] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        const QRect r = t.tree.GetItemRect(sg[i]);
        // Each cell is looked for, not just the expected one, so a row that showed two of them
        // would fail. Cell 0 is left out: it is fully transparent and would be found on any empty
        // background.
        for (int cell = 1; cell < 5; ++cell)
            QCOMPARE(ShowsCell(treeShot, r, t.states.Cell(cell), treeBase), cell == treeStates[i]);
    }
    for (int row = 0; row < 3; ++row) {
        const QRect rr = l.RowRect(row);
        // The strip starts at the column and not at the row's rectangle. ShowsCell uses its left,
        // top and height.
        const QRect r(l.ColumnLeft(0), rr.top(), 20, rr.height());
        for (int cell = 1; cell < 5; ++cell)
            QCOMPARE(ShowsCell(listShot, r, l.states.Cell(cell), listBase), cell == l.list.GetStateImage(row) - 1);
    }
}

void TestStateCtrls::treeItemPictures()
{
    KvrImageList list;
    // An unknown id fails and leaves the list empty, and the same object can then be filled with a
    // known one.
    QVERIFY(!list.Create(999));
    QCOMPARE(list.GetImageCount(), 0);
    QVERIFY(list.Create(KvrBitmap::TreeItems));
    QCOMPARE(list.GetImageCount(), 34);

    // The positions that hold a picture. The others must exist as blank cells, because items name
    // their picture by position and a gap closed up would shift the later ones.
    const QList<int> fixed = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 23, 25, 27, 28, 29, 30, 31, 32, 33};
    for (int i = 0; i < 34; ++i) {
        const QPixmap pm = list.Cell(i);
        QVERIFY(!pm.isNull());
        // The size is compared in logical pixels, so it holds on a scaled screen too.
        QCOMPARE(pm.deviceIndependentSize().toSize(), QSize(16, 16));
        if (fixed.contains(i)) {
            QVERIFY2(OpaquePixels(pm) > 30, qPrintable(QString::number(i)));
            QVERIFY(!list.Icon(i).isNull());
        } else {
            // Blank means fully transparent but not null: the position is valid and simply draws
            // nothing.
            QVERIFY2(OpaquePixels(pm) == 0, qPrintable(QString::number(i)));
        }
    }
    // Every picture is its own: the six volume colours, the cylinders and
    // the servers can all be told apart.
    for (int a : fixed)
        for (int b : fixed)
            if (a < b)
                QVERIFY2(list.Cell(a).toImage() != list.Cell(b).toImage(), qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
    QVERIFY(list.Cell(-1).isNull());
    // 33 is the last position, so 34 is the first one outside. Both ends give a null pixmap and
    // not a blank cell.
    QVERIFY(list.Cell(34).isNull());
    QVERIFY(list.Icon(34).isNull());
}

void TestStateCtrls::stateImagePictures()
{
    QWidget source;
    KvrImageList list;
    QVERIFY(list.Create(KvrBitmap::StateImages, &source));
    QCOMPARE(list.GetImageCount(), 5);
    // Cell 0 is the empty picture, so the comparisons start at 1 and cover the six pairs of the
    // other four.
    QCOMPARE(OpaquePixels(list.Cell(0)), 0);
    for (int a = 1; a < 5; ++a) {
        QVERIFY(OpaquePixels(list.Cell(a)) > 20);
        for (int b = a + 1; b < 5; ++b)
            QVERIFY2(list.Cell(a).toImage() != list.Cell(b).toImage(), qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
    }
    // Without a widget the application's style draws them.
    KvrImageList plain;
    QVERIFY(plain.Create(KvrBitmap::StateImages));
    // The plain source widget has no style of its own, so it draws with the application's style as
    // well and the two pictures must be equal.
    QCOMPARE(plain.Cell(2).toImage(), list.Cell(2).toImage());
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots of the class. As
// the Q_OBJECT class is declared in a source file, its moc output has to be included after it.
QTEST_MAIN(TestStateCtrls)
#include "tst_statectrls.moc"
