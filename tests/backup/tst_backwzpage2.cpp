// The backup wizard's selection page against a lab: the tree it loads, the
// check rules with the volume-set rule, the details, Next's refusals in
// their order, the Farlink flags and the selection the later pages read.

#include "backup/backwzids.h"
#include "backup/backwzpage2.h"
#include "connection/serverconnection.h"
#include "connectionedit.h"
#include "platform/win/messagebox.h"
#include "support/exchangefixture.h"
#include "support/msgresponder.h"
#include "support/simconnection.h"
#include "ui/statectrls.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kServer = QStringLiteral("EXCH01");
const QString kNoRecord = QStringLiteral("Invalid Exchange database structure.");
// This and kLoadFailed are matched only by how the box begins, through expectPrefix, so the page
// may add details after them. A change to the wording here has to follow the page's text exactly.
const QString kNotInitialised = QStringLiteral("Kovarin server is not initialized!");
const QString kLoadFailed = QStringLiteral("Failed to get Exchange structure.");
const QString kMismatch = QStringLiteral("Data does not match!");
const QString kNothingChecked = QStringLiteral("Please select Storage Groups to backup.");
const QString kNothingChecked55 = QStringLiteral("Please select Databases to backup.");

// What a VLD refusal says after naming what lies on the disk.
const QString kOnVld = QStringLiteral(" is located on VLD type virtual disk.\nVLD type virtual disks are not supported "
                                      "with this version of Kovarin For Exchange.");

// The question before a group leaves its volume set: %1 the kind in the
// plural, %2 in the singular, %3 the group.
const QString kKeepSetTogether = QStringLiteral(
    "It is recommended to backup all %1 which reside in the same volume at the same time.\n\nClick 'YES' to proceed "
    "with your selection.\n\nClick 'NO' to unselect all %1 in the same volume as the %2 %3.");

// The three-argument arg() fills all placeholders in one pass, so both places of %1 get the plural
// and a group name that contains a percent sign is not expanded again. With "SG2" and exchange55
// false the text ends in "as the storage group SG2."
QString VolumeQuestion(const QString& name, bool exchange55)
{
    return exchange55 ? kKeepSetTogether.arg(QStringLiteral("databases"), QStringLiteral("database"), name)
                      : kKeepSetTogether.arg(QStringLiteral("storage groups"), QStringLiteral("storage group"), name);
}

// SG1, SG2 and SG3 form one volume set (SG1 on vol 1, SG2 on vols 1 and 2,
// SG3 on vol 2); SG4 stands alone on vol 3.
KVR_EXCHANGE_INFO VolumeSets(bool exchange55 = false)
{
    // SG1 and SG3 share no volume; only SG2, which lies on both, ties them together. A test that
    // touches SG1 therefore shows whether the page follows the chain to SG3 and not just direct
    // neighbours. Tests change SG4 through storageGroups[3], so the order of the groups matters.
    // Groups given no databases here still show one database row in the expected states.
    ExchangeBuilder e(kServer);
    e.exchange55(exchange55);
    e.group(QStringLiteral("SG1")).volumes({1}).databases({QStringLiteral("Mailbox 1"), QStringLiteral("Public 1")});
    e.group(QStringLiteral("SG2")).volumes({1, 2});
    e.group(QStringLiteral("SG3")).volumes({2});
    e.group(QStringLiteral("SG4")).volumes({3});
    return e.build();
}

// Two selectable groups on volumes of their own around one with an invalid
// layout and one on a local disk.
KVR_EXCHANGE_INFO MixedGroups()
{
    // The two groups that can't be checked sit between A and C on purpose: C has index 3 in the
    // record but is only the second selectable one, so code that counts selectable groups instead
    // of record positions would be caught.
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("A")).volumes({1}).databases({QStringLiteral("A1"), QStringLiteral("A2")});
    e.group(QStringLiteral("Bad")).invalid().databases({QStringLiteral("B1")});
    e.group(QStringLiteral("Local")).localDisk().databases({QStringLiteral("L1")});
    e.group(QStringLiteral("C")).volumes({3}).databases({QStringLiteral("C1")});
    return e.build();
}

} // namespace

// Each test runs once per row of its _data function, with init and cleanup around every row, so no
// page, lab or expected box carries over. A test builds a record, lets open() make the page on a
// simulated connection, drives it through act() or direct calls, then compares the tree as one
// string from groupStates() and reads the page's own members. Message boxes are answered by the
// responder, so an expected one has to be registered before the call that raises it.
class TestBackWzPage2 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void treeOfTheServer_data();
    void treeOfTheServer();
    void loadFailures_data();
    void loadFailures();
    void toggling_data();
    void toggling();
    void volumeSetRule_data();
    void volumeSetRule();
    void details_data();
    void details();
    void contextMenu_data();
    void contextMenu();
    void nextRefusals_data();
    void nextRefusals();
    void farlinkFlags_data();
    void farlinkFlags();
    void selectionInRecordOrder();
    void destroyFreesTheRecord();

private:
    // EXCH01 holding the record, connected, and the page made and shown.
    void open(const KVR_EXCHANGE_INFO& info, bool exchange55 = false,
              const std::function<void(HostBuilder&)>& extra = {});
    // Reads the page's pointer anew at each call. OnDestroyPage() sets it to null, so the helpers
    // built on this one can't be used after that.
    CStateTreeCtrl* tree() const { return m_page->m_treeGroups; }
    HTREEITEM serverNode() const;
    // "server", "root", a group's name, or "group/n" for its n-th database.
    HTREEITEM find(const QString& key) const;
    // "A=2[3,3] Bad=4[4] ...": every group row with its databases.
    QString groupStates() const;
    // "select:KEY", "deselect:KEY", "click:KEY" (its state image),
    // "clickText:KEY", "doubleClick:KEY" (its text).
    void act(const QString& action);
    QStringList detailRows() const;

    // Members are destroyed in reverse order, so the page goes before the connection it was built
    // on, even without cleanup(). Keep m_page last.
    std::unique_ptr<SimConnection> m_sim;
    std::unique_ptr<MsgResponder> m_boxes;
    std::unique_ptr<CBackWzPage2> m_page;
};

void TestBackWzPage2::init()
{
    // The page itself is not made here, because each test first has to shape the record and the
    // connection it will load from.
    m_sim = std::make_unique<SimConnection>();
    QVERIFY(m_sim->registry().isValid());
    m_boxes = std::make_unique<MsgResponder>();
}

void TestBackWzPage2::cleanup()
{
    // The problems are copied out before the responder is destroyed, and checked only after
    // everything is torn down. QVERIFY2 returns from the function when it fails, so an earlier
    // check would leave the page and the lab alive for the next row.
    const QString problems = m_boxes->problems();
    m_page.reset();
    m_sim.reset();
    m_boxes.reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void TestBackWzPage2::open(const KVR_EXCHANGE_INFO& info, bool exchange55,
                           const std::function<void(HostBuilder&)>& extra)
{
    // The lab host has to hold the record before connect() and before the page is made, as
    // OnInitDialog() loads the tree.
    HostBuilder& host = m_sim->host(kServer).drives(QStringLiteral("CDEFGH")).exchange(info);
    if (extra)
        extra(host);
    // The 5.5 flag lives in the connection state as well as in the record. Callers pass the same
    // value to VolumeSets() and here, or the two would disagree.
    QVERIFY2(m_sim->connect(kServer, [&](CConnectionState& st) { st.m_bExchange55 = exchange55; }),
             qPrintable(m_sim->error()));
    m_page = std::make_unique<CBackWzPage2>(m_sim->connection());
    m_page->resize(600, 420);
    // A failed QVERIFY in a helper leaves only the helper, not the test. That is why each caller
    // asks currentTestFailed() straight after open() and returns.
    QVERIFY(m_page->OnInitDialog());
    m_page->show();
    // Later steps need real row rectangles and screen positions for mouse events and the menu, so
    // the helper waits until the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

HTREEITEM TestBackWzPage2::serverNode() const
{
    // The server is recognised by its item data and not by its text, so a change of caption does
    // not break the lookup. With no root, or with a root that has no children after a failed load,
    // the result is null.
    HTREEITEM root = tree()->GetRootItem();
    for (HTREEITEM c = root ? tree()->GetChildItem(root) : nullptr; c; c = tree()->GetNextSiblingItem(c))
        if (tree()->GetItemData(c) == KVR_SERVER_NODE_DATA)
            return c;
    return nullptr;
}

HTREEITEM TestBackWzPage2::find(const QString& key) const
{
    // "root" and "server" are taken before any group name, so a fixture group can't use either as
    // its name.
    if (key == QLatin1String("root"))
        return tree()->GetRootItem();
    if (key == QLatin1String("server"))
        return serverNode();
    const QString name = key.section(QLatin1Char('/'), 0, 0);
    HTREEITEM server = serverNode();
    // The name has to be followed by a space and an opening bracket, as group rows carry more text
    // after the name. This keeps "SG1" from matching a row such as "SG10 (...".
    for (HTREEITEM g = server ? tree()->GetChildItem(server) : nullptr; g; g = tree()->GetNextSiblingItem(g)) {
        if (!tree()->GetItemText(g).startsWith(name + QStringLiteral(" (")))
            continue;
        if (!key.contains(QLatin1Char('/')))
            return g;
        // The number after the slash counts from zero: "SG1/1" is "Public 1", the second database.
        // A number past the last child gives null, which act() and details() report as a failure.
        const int n = key.section(QLatin1Char('/'), 1).toInt();
        return n < g->childCount() ? g->child(n) : nullptr;
    }
    return nullptr;
}

QString TestBackWzPage2::groupStates() const
{
    // In the result 1 is an unchecked group and 2 a checked one, 3 a database under a checked
    // group and 4 a dimmed row. "SG1=2[3,3]" is thus a checked SG1 with two databases. Without a
    // server node the string is empty, which no expected state matches.
    QStringList out;
    HTREEITEM server = serverNode();
    for (HTREEITEM g = server ? tree()->GetChildItem(server) : nullptr; g; g = tree()->GetNextSiblingItem(g)) {
        QStringList dbs;
        for (HTREEITEM d = tree()->GetChildItem(g); d; d = tree()->GetNextSiblingItem(d))
            dbs << QString::number(tree()->GetItemStateImage(d));
        // The row text is cut at its first space to leave the bare name, so fixture groups need
        // names without spaces.
        out << tree()->GetItemText(g).section(QLatin1Char(' '), 0, 0) + QLatin1Char('=')
                   + QString::number(tree()->GetItemStateImage(g)) + QLatin1Char('[') + dbs.join(QLatin1Char(','))
                   + QLatin1Char(']');
    }
    return out.join(QLatin1Char(' '));
}

void TestBackWzPage2::act(const QString& action)
{
    // The verb is the part before the first colon and the rest is the key for find(). An unknown
    // key fails here, before anything is clicked.
    const QString what = action.section(QLatin1Char(':'), 0, 0);
    HTREEITEM item = find(action.section(QLatin1Char(':'), 1));
    QVERIFY2(item, qPrintable(action));
    if (what == QLatin1String("select") || what == QLatin1String("deselect")) {
        // The page's two commands take no item and work on the tree's current selection, so the
        // row has to be selected first. These actions need no geometry and return before the mouse
        // part.
        tree()->SelectItem(item);
        if (what == QLatin1String("select"))
            m_page->OnSelectItem();
        else
            m_page->OnDeselectItem();
        return;
    }
    // A row scrolled out of view has no usable rectangle and a click would miss it, so it is
    // brought into view before its rectangle is read.
    tree()->scrollToItem(item);
    const QRect r = tree()->GetItemRect(item);
    QVERIFY2(r.isValid(), qPrintable(action));
    // The two points are the targets of the mouse actions: 8 pixels in from the left edge falls on
    // the state image, 4 pixels short of the right edge falls on the text.
    const QPoint onState(r.left() + 8, r.center().y());
    const QPoint onText(r.right() - 4, r.center().y());
    UINT flags = 0;
    // Proves that the computed point really hits the state image of this row. Without it, a layout
    // change could make "click" land elsewhere, and the rows that expect no change would pass for
    // the wrong reason.
    QCOMPARE(tree()->HitTest(onState, &flags), item);
    QVERIFY(flags & TVHT_ONITEMSTATEICON);
    if (what == QLatin1String("click"))
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, onState);
    else if (what == QLatin1String("clickText"))
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, onText);
    else if (what == QLatin1String("doubleClick")) {
        // What a double click brings the viewport: press, release, double
        // click, release.
        const QPointF global = tree()->viewport()->mapToGlobal(QPointF(onText));
        // The events are sent one by one, so the page also sees the first press and release before
        // the double click. A page that toggled on both would end up where it started, and the
        // test would show it.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            // The last-but-one argument of a mouse event is the set of buttons still held: the
            // left one during a press or double click, none after a release.
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent e(type, QPointF(onText), global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(tree()->viewport(), &e);
        }
    }
    else
        QFAIL(qPrintable(action));
}

QStringList TestBackWzPage2::detailRows() const
{
    // Each row becomes "first column=second column", so a whole details list can be compared in
    // one step, its order included.
    QStringList rows;
    for (int r = 0; r < m_page->m_listDetails->GetItemCount(); ++r)
        rows << m_page->m_listDetails->GetItemText(r, 0) + QLatin1Char('=') + m_page->m_listDetails->GetItemText(r, 1);
    return rows;
}

// --- the tree -----------------------------------------------------------------

void TestBackWzPage2::treeOfTheServer_data()
{
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("instruction");
    // The page text depends on the version flag alone; both rows load the same groups, and the
    // tree checks that follow must hold for either version.
    QTest::newRow("Exchange 2000/2003") << false
                                        << "Select the storage groups of the Exchange server to back up or verify."
                                        << "&Check the check boxes for the storage groups that you want to back up "
                                           "or verify.";
    QTest::newRow("Exchange 5.5") << true
                                  << "Select the databases in a Directory or Information Store to back up or verify. "
                                  << "&Check the check boxes for the Directory or Information Store that you want "
                                     "to back up or verify.";
}

void TestBackWzPage2::treeOfTheServer()
{
    QFETCH(bool, exchange55);
    QFETCH(QString, subtitle);
    QFETCH(QString, instruction);
    open(MixedGroups(), exchange55);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("static1026"))->text(),
             QStringLiteral("Databases to Back Up or Verify"));
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("static1030"))->text(), subtitle);
    QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("static1249"))->text(), instruction);
    // Finding the controls by object name and comparing them with the page's pointers proves that
    // the members refer to the controls in the window and not to others of the same type.
    QCOMPARE(m_page->findChild<CStateTreeCtrl*>(QStringLiteral("tree1000")), tree());
    QCOMPARE(m_page->findChild<CStateListCtrl*>(QStringLiteral("list1001")), m_page->m_listDetails);

    HTREEITEM root = tree()->GetRootItem();
    QCOMPARE(tree()->topLevelItemCount(), 1);
    QCOMPARE(tree()->GetItemText(root), QStringLiteral("Microsoft Exchange Servers"));
    QVERIFY(tree()->IsItemBold(root));
    QCOMPARE(tree()->GetItemImage(root), 23);
    // State image 0 means no state image at all, so the root offers nothing to click, while the
    // server below starts with 1, unchecked.
    QCOMPARE(tree()->GetItemStateImage(root), 0);
    QVERIFY(root->isExpanded());
    // The server alone under the root: no known servers on this page.
    QCOMPARE(root->childCount(), 1);
    HTREEITEM server = serverNode();
    QVERIFY(server);
    QCOMPARE(tree()->GetItemText(server), kServer);
    QCOMPARE(tree()->GetItemImage(server), 13);
    QCOMPARE(tree()->GetItemStateImage(server), 1);
    QVERIFY(server->isExpanded());

    // Invalid and local groups are dimmed and lose the selectable marker;
    // databases are dimmed under every group.
    QCOMPARE(groupStates(), QStringLiteral("A=1[4,4] Bad=4[4] Local=4[4] C=1[4]"));
    // The index of a group in the record sits in the second lowest byte: 00 for A, 01 for Bad, 02
    // for Local, 03 for C. The leading digits are FFF for groups that can be checked and EEE for
    // the others, and the lowest byte is FF on a group row.
    const DWORD markers[] = {0xFFF000FF, 0xEEE001FF, 0xEEE002FF, 0xFFF003FF};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(tree()->GetItemData(server->child(i)), markers[i]);
    // On a database row the lowest byte holds the database's own index in place of FF: A/1 is
    // group 00, database 01.
    QCOMPARE(tree()->GetItemData(find(QStringLiteral("A/1"))), DWORD(0xFFF00001));
    // The selection is filled by OnWizardNext() and not by loading, so it has to be empty here.
    QVERIFY(m_page->m_pSelected.empty());

    QCOMPARE(m_page->m_listDetails->GetColumnCount(), 2);
    QCOMPARE(m_page->m_listDetails->headerItem()->text(0), QStringLiteral("Item"));
    QCOMPARE(m_page->m_listDetails->headerItem()->text(1), QStringLiteral("Detail"));
}

void TestBackWzPage2::loadFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("box"); // compared by its start
    QTest::newRow("no server") << "noServer" << kNotInitialised;
    QTest::newRow("the record cannot be read") << "exchangeInfo" << kLoadFailed;
}

void TestBackWzPage2::loadFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, box);
    // open() is not used, since the fault has to be in place, or the connection state changed,
    // between the steps it would run in one go.
    m_sim->host(kServer).exchange(VolumeSets());
    if (failure == QLatin1String("exchangeInfo"))
        m_sim->host(kServer).fault(QStringLiteral("GetExchangeInfo"), E_FAIL, QStringLiteral("The store is offline."));
    QVERIFY2(m_sim->connect(kServer), qPrintable(m_sim->error()));
    // The server pointer is cleared only after a successful connect, so the page meets a
    // connection that looks made but has no server behind it.
    if (failure == QLatin1String("noServer"))
        EditState(*m_sim->connection(), [](CConnectionState& st) { st.m_pServer = nullptr; });

    // Loading happens inside OnInitDialog(), so the box has to be expected before the page is
    // started. The dialog still returns true: a failed load leaves an empty page, not a failed
    // window.
    m_boxes->expectPrefix(box);
    m_page = std::make_unique<CBackWzPage2>(m_sim->connection());
    QVERIFY(m_page->OnInitDialog());
    // Checked here and not left to cleanup(), so that the box is known to have come from loading
    // and not from the Next further down.
    QVERIFY2(m_boxes->problems().isEmpty(), qPrintable(m_boxes->problems()));
    // The server's own error description must reach the user after the general message, which the
    // comparison by prefix does not cover.
    if (failure == QLatin1String("exchangeInfo"))
        QVERIFY2(m_boxes->shown().last().contains(QLatin1String("The store is offline.")),
                 qPrintable(m_boxes->shown().last()));

    // Only the root, and nothing to go on with.
    QVERIFY(!m_page->m_pExchangeInfo);
    QCOMPARE(tree()->topLevelItemCount(), 1);
    QCOMPARE(tree()->GetRootItem()->childCount(), 0);
    // The missing record is reported ahead of the empty selection: nothing is checked here either,
    // yet the box is not the one asking to select groups.
    m_boxes->expect(kNoRecord);
    QCOMPARE(m_page->OnWizardNext(), LRESULT(-1));
    QVERIFY(m_page->m_pSelected.empty());
}

// --- checking -------------------------------------------------------------------

void TestBackWzPage2::toggling_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("states");

    // The state right after loading. Rows that expect it show either an action that is refused or
    // a pair of actions that cancel out.
    const QString none = QStringLiteral("A=1[4,4] Bad=4[4] Local=4[4] C=1[4]");
    QTest::newRow("select a group") << QStringList{"select:A"} << "A=2[3,3] Bad=4[4] Local=4[4] C=1[4]";
    QTest::newRow("select, then deselect") << QStringList{"select:A", "deselect:A"} << none;
    // Select sets the check and does not flip it; a toggle would leave C unchecked after the
    // second call.
    QTest::newRow("select twice stays checked")
        << QStringList{"select:C", "select:C"} << "A=1[4,4] Bad=4[4] Local=4[4] C=2[3]";
    QTest::newRow("deselect an unchecked group") << QStringList{"deselect:A"} << none;
    // All three ways to check a group are tried in one row: the command, the state image and the
    // double click. Each has to refuse a group that lacks the selectable marker, or the final
    // state differs.
    QTest::newRow("invalid group") << QStringList{"select:Bad", "click:Bad", "doubleClick:Bad"} << none;
    QTest::newRow("local group") << QStringList{"select:Local", "click:Local", "doubleClick:Local"} << none;
    QTest::newRow("database row") << QStringList{"select:A/0", "click:A/1", "doubleClick:A/0"} << none;
    // Database rows only mirror their group. Neither deselecting A/0 nor clicking A/1 may touch
    // the check on A.
    QTest::newRow("database of a checked group")
        << QStringList{"select:A", "deselect:A/0", "click:A/1"} << "A=2[3,3] Bad=4[4] Local=4[4] C=1[4]";
    QTest::newRow("server node checks every selectable group")
        << QStringList{"select:server"} << "A=2[3,3] Bad=4[4] Local=4[4] C=2[3]";
    // C is checked first, so the server command starts from a mixed state. Its Select must leave C
    // checked, and its Deselect must clear both groups.
    QTest::newRow("server node unchecks them all")
        << QStringList{"select:C", "select:server", "deselect:server"} << none;
    // A is clicked twice and C once, so A ends where it began and C stays checked; each click
    // affects just its own row.
    QTest::newRow("a click on the state image toggles")
        << QStringList{"click:A", "click:C", "click:A"} << "A=1[4,4] Bad=4[4] Local=4[4] C=2[3]";
    QTest::newRow("a click on the text does not") << QStringList{"clickText:A"} << none;
    QTest::newRow("a double click on the text toggles")
        << QStringList{"doubleClick:C"} << "A=1[4,4] Bad=4[4] Local=4[4] C=2[3]";
}

void TestBackWzPage2::toggling()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, states);
    open(MixedGroups());
    if (QTest::currentTestFailed())
        return;
    // Mouse events are handled before act() returns, so each action starts from the state the one
    // before it left. A failure inside act() has to be asked for here, as it ends only the helper.
    for (const QString& action : actions) {
        act(action);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(groupStates(), states);
    // The server node follows nothing of its own: only its own toggles.
    QVERIFY(m_boxes->shown().isEmpty());
}

void TestBackWzPage2::volumeSetRule_data()
{
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("questions"); // "NAME=yes|no": the group each question names, and the answer
    QTest::addColumn<QString>("states");

    const QString none = QStringLiteral("SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]");
    // The rule is the same for both versions and only the words of the question change, so the
    // basic rows run twice with the version added to their names.
    for (bool ex55 : {false, true}) {
        const QByteArray version = ex55 ? ", Exchange 5.5" : "";
        // SG2 lies on volumes 1 and 2, so checking it pulls in SG1 through volume 1 and SG3
        // through volume 2. SG4 on volume 3 stays out.
        QTest::newRow("checking one checks its set" + version)
            << ex55 << QStringList{"select:SG2"} << QStringList{} << "SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]";
        QTest::newRow("unchecking asks once, Yes keeps the others" + version)
            << ex55 << QStringList{"select:SG1", "deselect:SG2"} << QStringList{"SG2=yes"}
            << "SG1=2[3,3] SG2=1[4] SG3=2[3] SG4=1[4]";
        // Checking SG1 checks SG2 and SG3 as well. Clicking SG3 then asks about SG3, and No takes
        // the whole set with it, including SG1, which shares no volume with SG3 directly.
        QTest::newRow("unchecking asks once, No unchecks the set" + version)
            << ex55 << QStringList{"select:SG1", "click:SG3"} << QStringList{"SG3=no"} << none;
    }
    // After SG2 leaves, SG1 and SG3 are still checked, so removing SG3 asks again although SG2,
    // the link between them, is now unchecked. The set comes from the volumes in the record, not
    // from the current checks. SG1 goes last and has no checked partner left to ask about.
    QTest::newRow("the last one checked of its set goes without a question")
        << false << QStringList{"select:SG1", "deselect:SG2", "deselect:SG3", "deselect:SG1"}
        << QStringList{"SG2=yes", "SG3=yes"} << none;
    // The question depends on checked groups of the same set and not on checked groups in general:
    // SG1 to SG3 are checked when SG4 leaves, and still nothing is asked.
    QTest::newRow("a group alone on its volume neither pulls nor asks")
        << false << QStringList{"select:SG4", "select:SG1", "deselect:SG4"} << QStringList{}
        << "SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]";
    QTest::newRow("the server node asks nothing")
        << false << QStringList{"select:server", "deselect:server"} << QStringList{} << none;
}

void TestBackWzPage2::volumeSetRule()
{
    QFETCH(bool, exchange55);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, questions);
    QFETCH(QString, states);
    open(VolumeSets(exchange55), exchange55);
    if (QTest::currentTestFailed())
        return;
    // The answers are registered before the first action because the question comes up inside
    // act(). They stand in the order in which the actions raise them.
    for (const QString& q : questions)
        m_boxes->expect(VolumeQuestion(q.section(QLatin1Char('='), 0, 0), exchange55),
                        q.endsWith(QLatin1String("=yes")) ? IDYES : IDNO);
    for (const QString& action : actions) {
        act(action);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(groupStates(), states);
    // The count catches both a question that never came and one that came too often.
    QCOMPARE(m_boxes->shown().size(), questions.size());
}

// --- details --------------------------------------------------------------------

void TestBackWzPage2::details_data()
{
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("rows"); // after "Name"

    // The number in each label counts from one in record order, while the groups themselves are
    // indexed from zero.
    QTest::newRow("server node") << false << "server"
                                 << QStringList{"Storage Group -1=SG1", "Storage Group -2=SG2", "Storage Group -3=SG3",
                                                "Storage Group -4=SG4"};
    QTest::newRow("server node, Exchange 5.5")
        << true << "server" << QStringList{"Database -1=SG1", "Database -2=SG2", "Database -3=SG3", "Database -4=SG4"};
    // "Farlink Configured=Yes" depends on the state that details() writes into SG4; the other
    // values come from the fixture as built.
    QTest::newRow("group") << false << "SG4"
                           << QStringList{"LUN Filer -1=FILER01", "LUN Volume -1=vol3", "Farlink Configured=Yes",
                                          "Log Path=G:\\SG4\\Logs", "System Path=G:\\SG4\\Logs",
                                          "Drevlin Directory=G:\\Drevlin\\SG4"};
    QTest::newRow("database") << false << "SG1/1"
                              << QStringList{"EDB File Path=E:\\SG1\\Public 1.edb",
                                             "STM File Path=E:\\SG1\\Public 1.stm"};
    // The same database as in the row above, but under Exchange 5.5 it shows no STM line.
    QTest::newRow("database, Exchange 5.5") << true << "SG1/1" << QStringList{"EDB File Path=E:\\SG1\\Public 1.edb"};
    QTest::newRow("root") << false << "root" << QStringList{};
}

void TestBackWzPage2::details()
{
    QFETCH(bool, exchange55);
    QFETCH(QString, key);
    QFETCH(QStringList, rows);
    KVR_EXCHANGE_INFO info = VolumeSets(exchange55);
    // Index 3 is SG4, the group whose details are compared. The change has to come before open(),
    // which hands the record to the lab.
    info.storageGroups[3].farlinkState = KVR_FARLINK_ALL;
    open(info, exchange55);
    if (QTest::currentTestFailed())
        return;
    HTREEITEM item = find(key);
    QVERIFY(item);
    tree()->SelectItem(item);
    // The "Name" value is the full text of the row, including what follows the name in brackets
    // for a group, so it is read from the tree and not written into the data.
    QCOMPARE(detailRows(), QStringList{QStringLiteral("Name=") + tree()->GetItemText(item)} + rows);
    // Clearing the selection has to empty the list, or it would go on describing a row that is no
    // longer selected.
    tree()->SelectItem(nullptr);
    QCOMPARE(m_page->m_listDetails->GetItemCount(), 0);
}

// --- the context menu -------------------------------------------------------------

void TestBackWzPage2::contextMenu_data()
{
    QTest::addColumn<QString>("where");  // "keyboard", "tree" (on SG4's row), "details"
    QTest::addColumn<QString>("choose"); // the entry triggered
    QTest::addColumn<QString>("states");

    QTest::newRow("keyboard, Select") << "keyboard" << "&Select" << "SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=2[3]";
    // SG4 starts unchecked, so this entry leaves the states as loaded; the Select rows show that a
    // chosen entry reaches the page.
    QTest::newRow("on the row, Deslect") << "tree" << "&Deslect" << "SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]";
    QTest::newRow("on the row, Select") << "tree" << "&Select" << "SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=2[3]";
    QTest::newRow("over the details: no menu") << "details" << "" << "SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]";
}

void TestBackWzPage2::contextMenu()
{
    QFETCH(QString, where);
    QFETCH(QString, choose);
    QFETCH(QString, states);
    open(VolumeSets());
    if (QTest::currentTestFailed())
        return;
    HTREEITEM sg4 = find(QStringLiteral("SG4"));
    tree()->SelectItem(sg4);
    const QPoint centre = tree()->viewport()->mapToGlobal(tree()->GetItemRect(sg4).center());
    // (-1, -1) is what Windows passes for a menu opened from the keyboard, where there is no mouse
    // position. The details point lies just inside that list, outside the tree.
    const QPoint point = where == QLatin1String("keyboard") ? QPoint(-1, -1)
                       : where == QLatin1String("tree")
                           ? centre
                           : m_page->m_listDetails->viewport()->mapToGlobal(QPoint(5, 5));

    QString title;
    QStringList entries;
    QPoint shownAt;
    bool shown = false;
    // ShowContextMenu() does not return while its menu is open, so nothing after the call could
    // reach the menu. A timer set up beforehand fires in the event loop that runs meanwhile and
    // looks for the open popup every 20 ms.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped first, so that an event loop started by the triggered entry can't bring a second
        // tick into this code.
        poll.stop();
        shown = true;
        // Everything the checks need is copied while the menu is open, as the menu may be gone
        // once ShowContextMenu() returns.
        title = menu->title();
        shownAt = menu->pos();
        // The loop runs through all entries even after one was triggered, so the list compared
        // later is complete.
        for (QAction* a : menu->actions()) {
            entries << a->text();
            if (a->text() == choose)
                a->trigger();
        }
        menu->close();
    });
    poll.start();
    m_page->ShowContextMenu(point);
    poll.stop();

    // An empty choice stands for "no menu expected", so this checks both directions: a missing
    // menu on the tree and an unwanted one over the details.
    QCOMPARE(shown, !choose.isEmpty());
    if (shown) {
        QCOMPARE(title, QStringLiteral("Exchange Servers List"));
        QCOMPARE(entries, QStringList({QStringLiteral("&Select"), QStringLiteral("&Deslect")}));
        // From the keyboard the menu opens at the selected row.
        QCOMPARE(shownAt, centre);
    }
    QCOMPARE(groupStates(), states);
}

// --- Next -------------------------------------------------------------------------

void TestBackWzPage2::nextRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("check"); // the groups checked before Next
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QString>("box");       // empty: accepted

    // The box text doubles as the expected outcome: when it is empty, Next must go on to the mode
    // page; otherwise it must stay.
    QTest::newRow("nothing checked") << "plain" << QStringList{} << false << kNothingChecked;
    QTest::newRow("nothing checked, Exchange 5.5") << "plain" << QStringList{} << true << kNothingChecked55;
    QTest::newRow("nothing checked comes before the record's VLD directory")
        << "serverVld" << QStringList{} << false << kNothingChecked;
    // SG4 has no fault of its own here. The directory belongs to the record as a whole, so it
    // blocks Next whichever groups are checked.
    QTest::newRow("the record's Drevlin directory on VLD")
        << "serverVld" << QStringList{"SG4"} << false << QStringLiteral("Drevlin Directory(H:\\Drevlin)") + kOnVld;
    // SG1 brings SG2 and SG3 with it but not SG4, the group that carries the VLD directory. Only
    // checked groups are examined, so Next goes on.
    QTest::newRow("an unchecked group's Drevlin directory on VLD")
        << "drevlinVld" << QStringList{"SG1"} << false << "";
    QTest::newRow("a checked group's Drevlin directory on VLD")
        << "drevlinVld" << QStringList{"SG4"} << false
        << QStringLiteral("Drevlin Directory(G:\\Drevlin\\SG4)") + kOnVld;
    QTest::newRow("an unchecked group on VLD disks") << "groupVld" << QStringList{"SG1"} << false << "";
    // SG1's set is checked too and is fine; the one group on VLD disks is enough to refuse, and
    // the box names that group.
    QTest::newRow("a checked group on VLD disks")
        << "groupVld" << QStringList{"SG1", "SG4"} << false << QStringLiteral("Storage Group 'SG4'") + kOnVld;
    // The record has the 4 groups of the fixture and 252 copies of SG4, 256 in all with indexes 0
    // to 255, while the tree has one row fewer. Next must refuse instead of matching checks to the
    // wrong groups.
    QTest::newRow("more groups than rows") << "tooMany" << QStringList{"SG1"} << false << kMismatch;
    QTest::newRow("accepted") << "plain" << QStringList{"SG4"} << false << "";
}

void TestBackWzPage2::nextRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, check);
    QFETCH(bool, exchange55);
    QFETCH(QString, box);

    // The record is altered before open(), so the page loads it in its final form. Index 3 is SG4
    // in each of the cases below.
    KVR_EXCHANGE_INFO info = VolumeSets(exchange55);
    if (kind == QLatin1String("serverVld")) {
        info.drevlinDir = QStringLiteral("H:\\Drevlin");
        info.drevlinLunType = KVR_LUN_VLD;
    } else if (kind == QLatin1String("drevlinVld")) {
        info.storageGroups[3].drevlinLunType = KVR_LUN_VLD;
    } else if (kind == QLatin1String("groupVld")) {
        info.storageGroups[3].onVldDisks = 1;
    } else if (kind == QLatin1String("tooMany")) {
        // An index is a byte: group 255 has no row.
        for (int i = 4; i <= 255; ++i)
            info.storageGroups.push_back(info.storageGroups[3]);
    }
    open(info, exchange55);
    if (QTest::currentTestFailed())
        return;
    for (const QString& name : check)
        act(QStringLiteral("select:") + name);

    if (!box.isEmpty())
        m_boxes->expect(box);
    const LRESULT next = m_page->OnWizardNext();
    // Looked at before the return value, so that a wrong or missing box is reported with its text
    // and not just as a wrong page number.
    QVERIFY2(m_boxes->problems().isEmpty(), qPrintable(m_boxes->problems()));
    QCOMPARE(next, box.isEmpty() ? LRESULT(BackWzTemplate::Mode) : LRESULT(-1));
    // A refused Next hands nothing on.
    QCOMPARE(m_page->m_pSelected.empty(), !box.isEmpty());
    // Back depends on neither the checks nor the outcome of Next, so it is tried after refusals
    // and accepted rows alike.
    QCOMPARE(m_page->OnWizardBack(), LRESULT(BackWzTemplate::Welcome));
}

void TestBackWzPage2::farlinkFlags_data()
{
    QTest::addColumn<int>("sg1State");
    QTest::addColumn<int>("sg2State");
    QTest::addColumn<int>("drevlinOnFarlink");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("warningSg1"); // after Next with SG1 checked
    QTest::addColumn<bool>("warningSg2"); // after the next Next, with SG2 checked instead

    // The expected values follow two rules. Farlink is present if the Drevlin directory or some
    // group uses it, checked or not. The warning comes when it is present and either the Drevlin
    // directory or a checked group is not fully replicated.
    const int all = KVR_FARLINK_ALL, partial = KVR_FARLINK_PARTIAL, none = KVR_FARLINK_NONE;
    QTest::newRow("no Farlink anywhere") << none << none << 0 << false << false << false;
    QTest::newRow("only the Drevlin directory") << none << none << 1 << true << true << true;
    QTest::newRow("a checked group partly replicated") << partial << none << 1 << true << true << true;
    // With SG1 checked the warning comes, as SG1 is not replicated at all. With SG2 checked
    // instead, both SG2 and the Drevlin directory are covered and it goes away.
    QTest::newRow("a fully replicated group, Drevlin directory too") << none << all << 1 << true << true << false;
    QTest::newRow("an unchecked group does not count") << all << partial << 1 << true << false << true;
    // Both groups are fully replicated, so the Drevlin directory alone causes the warning,
    // whichever group is checked.
    QTest::newRow("all checked replicated, Drevlin directory not") << all << all << 0 << true << true << true;
}

void TestBackWzPage2::farlinkFlags()
{
    QFETCH(int, sg1State);
    QFETCH(int, sg2State);
    QFETCH(int, drevlinOnFarlink);
    QFETCH(bool, present);
    QFETCH(bool, warningSg1);
    QFETCH(bool, warningSg2);
    ExchangeBuilder e(kServer);
    // The two groups lie on different volumes, so checking one does not pull in the other and
    // unchecking SG1 raises no question. The states travel as int columns and are cast back to the
    // enum here.
    e.group(QStringLiteral("SG1")).volumes({1}).farlink(KVR_FARLINK_STATE(sg1State));
    e.group(QStringLiteral("SG2")).volumes({2}).farlink(KVR_FARLINK_STATE(sg2State));
    KVR_EXCHANGE_INFO info = e.build();
    info.drevlinOnFarlink = drevlinOnFarlink;
    open(info);
    if (QTest::currentTestFailed())
        return;
    // Presence is settled when the record is loaded, whereas the warning needs a selection and
    // stays false until Next.
    QCOMPARE(m_page->m_bFarlinkPresent, present);
    QVERIFY(!m_page->m_bFarlinkWarning);

    act(QStringLiteral("select:SG1"));
    QCOMPARE(m_page->OnWizardNext(), LRESULT(BackWzTemplate::Mode));
    QCOMPARE(m_page->m_bFarlinkWarning, warningSg1);
    // Every Next decides again.
    act(QStringLiteral("deselect:SG1"));
    // The same page is used again with the other group checked. A warning that was only ever set
    // and never cleared would fail in the rows where SG1 warns and SG2 does not.
    act(QStringLiteral("select:SG2"));
    QCOMPARE(m_page->OnWizardNext(), LRESULT(BackWzTemplate::Mode));
    QCOMPARE(m_page->m_bFarlinkWarning, warningSg2);
    QCOMPARE(m_page->m_bFarlinkPresent, present);
}

void TestBackWzPage2::selectionInRecordOrder()
{
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("A")).volumes({1});
    e.group(QStringLiteral("Bad")).invalid();
    e.group(QStringLiteral("Local")).localDisk();
    e.group(QStringLiteral("C")).volumes({3});
    e.group(QStringLiteral("D")).volumes({4});
    open(e.build());
    if (QTest::currentTestFailed())
        return;
    // C is checked before A to show that the order of the clicks leaves no trace in the result.
    act(QStringLiteral("select:C"));
    act(QStringLiteral("select:A"));
    QCOMPARE(m_page->OnWizardNext(), LRESULT(BackWzTemplate::Mode));
    // One entry per group in the record, 1 for a checked one. Bad and Local can't be checked but
    // keep their places with 0, so C is at index 3 and later pages can use the same index for the
    // record and the selection.
    QCOMPARE(m_page->m_pSelected, (std::vector<DWORD>{1, 0, 0, 1, 0}));

    // Each Next hands on the checks of the moment.
    act(QStringLiteral("deselect:A"));
    act(QStringLiteral("select:D"));
    QCOMPARE(m_page->OnWizardNext(), LRESULT(BackWzTemplate::Mode));
    // The vector is built afresh: A at index 0 drops back to 0, and D at index 4 is added. Entries
    // kept from the first Next would leave A set.
    QCOMPARE(m_page->m_pSelected, (std::vector<DWORD>{0, 0, 0, 1, 1}));
}

void TestBackWzPage2::destroyFreesTheRecord()
{
    open(VolumeSets());
    if (QTest::currentTestFailed())
        return;
    // An accepted Next comes first, so there is a filled selection for OnDestroyPage() to clear,
    // not just an empty one.
    act(QStringLiteral("select:SG4"));
    QCOMPARE(m_page->OnWizardNext(), LRESULT(BackWzTemplate::Mode));
    // Next leaves the record in place; it is OnDestroyPage() that gives it up, together with the
    // selection and the pointer to the tree.
    QVERIFY(m_page->m_pExchangeInfo);
    m_page->OnDestroyPage();
    QVERIFY(!m_page->m_pExchangeInfo);
    QVERIFY(m_page->m_pSelected.empty());
    QVERIFY(!m_page->m_treeGroups);
    // Without its window Next refuses rather than read anything.
    m_boxes->expect(kNoRecord);
    // The tree pointer is null by now, so Next has to test for the record before it looks at any
    // row.
    QCOMPARE(m_page->OnWizardNext(), LRESULT(-1));
}

// QTEST_MAIN supplies main() and the application object that the widgets need. The .moc file has
// to be included after it because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(TestBackWzPage2)
#include "tst_backwzpage2.moc"
