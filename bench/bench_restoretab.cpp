// How fast the restore tab lists a large catalogue: 5,000 backups over 8
// storage groups, asked of the sim's server, listed in the real view until
// the tab has painted. The baseline inserts the same rows into a bare
// QTreeWidget and paints it, in the same run.

#include "connection/serverconnection.h"
#include "restore/restoreview.h"
#include "sim/lab.h"
#include "sim/simkvrserver.h"

#include "benchmain.h"
#include "loopwatch.h"
#include "pairedrun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kGroups = 8;
constexpr int kBackups = 5000;
const QString kServer = QStringLiteral("EXCH01");

// Backup 61 falls in group index 5 and gives exchsnap__EXCH01_6-6-2026_10.01.00. Day and minute
// repeat together every 420 backups, so the name alone is not unique; Hosts adds b to it.
QString SnapshotName(int g, int b)
{
    return QStringLiteral("exchsnap__EXCH01_%1-%2-2026_10.%3.00")
        .arg(g + 1)
        .arg(b % 28 + 1)
        .arg(b % 60, 2, 10, QLatin1Char('0'));
}

std::vector<LabHost> Hosts()
{
    LabHost h;
    h.name = kServer;
    h.drives = QStringLiteral("CM");
    KVR_EXCHANGE_INFO info;
    info.serverName = kServer;
    for (int g = 0; g < kGroups; ++g) {
        KVR_STORAGE_GROUP sg;
        sg.name = QStringLiteral("SG%1").arg(g + 1);
        info.storageGroups.push_back(sg);
        LabCatalogueGroup cg;
        cg.name = sg.name;
        // Each group takes every eighth backup starting at its own index, so 5,000 backups split
        // evenly into 625 per group.
        for (int b = g; b < kBackups; b += kGroups) {
            LabBackup backup;
            // The states and management groups cycle through 0 to 2 and 0 to 3, so the view has
            // mixed rows to show.
            backup.entry.dbVerifyState = quint32(b % 3);
            backup.entry.logVerifyState = KVR_VERIFY_PASSED;
            backup.entry.managementGroup = quint32(b % 4);
            backup.entry.snapshotName = SnapshotName(g, b) + QString::number(b);
            backup.entry.drevlinFile = QStringLiteral("M:\\Drevlin\\%1\\Drevlin__%2.xml").arg(sg.name).arg(b);
            cg.backups.push_back(backup);
        }
        h.catalogue.push_back(cg);
    }
    // The Exchange configuration lists the same group names as the catalogue.
    h.exchange = info;
    return {h};
}

// Runs `work` inside the event loop and until the window has painted.
BenchRun Measure(QWidget* window, const std::function<void()>& work)
{
    QEventLoop loop;
    LoopWatch watch;
    watch.start();
    const auto begin = std::chrono::steady_clock::now();
    // The zero timer fires once exec() is running, so quit() reaches a running loop and the watch
    // is active during the work.
    QTimer::singleShot(0, [&] {
        work();
        // repaint() paints before it returns, so the paint is inside the measured time. With
        // update() the loop could end before the paint event came.
        window->repaint();
        loop.quit();
    });
    loop.exec();
    const auto finish = std::chrono::steady_clock::now();
    // stop() takes one last tick. The work holds the loop right up to quit(), so without that tick
    // the longest gap could be missed.
    watch.stop();
    return {std::chrono::duration<double>(finish - begin).count(), watch.maxGapMs()};
}

// The lab is declared after the folder and so is released before the folder is deleted.
struct World {
    QTemporaryDir dir;
    std::shared_ptr<Lab> lab;
    World()
    {
        QString error;
        lab = Lab::create(dir.path(), Hosts(), &error);
        if (!lab)
            fprintf(stderr, "the lab cannot be made: %s\n", qPrintable(error));
    }
};

World& TheWorld()
{
    // One lab serves all iterations. RunView asks for it before Measure, so making it is not
    // timed.
    static World world;
    return world;
}

BenchRun RunBaseline()
{
    // The rows the view shows, as a bare tree holds them.
    const std::vector<LabHost> hosts = Hosts();
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.resize(800, 560);
    tree.show();
    return Measure(&tree, [&] {
        auto* server = new QTreeWidgetItem(QStringList{kServer});
        tree.addTopLevelItem(server);
        for (const LabCatalogueGroup& g : hosts.front().catalogue) {
            auto* group = new QTreeWidgetItem(QStringList{g.name});
            server->addChild(group);
            for (const LabBackup& b : g.backups)
                group->addChild(new QTreeWidgetItem(QStringList{b.entry.snapshotName}));
        }
        // The server row is opened but the groups stay closed, so the rows painted are the server
        // and its eight groups.
        server->setExpanded(true);
    });
}

BenchRun RunView()
{
    World& world = TheWorld();
    CServerConnection connection;
    CConnectionState state;
    state.m_pServer = ComPtr<IKvrServer>::attach(new SimKvrServer(world.lab, kServer));
    state.m_strServerName = kServer;
    state.m_bVssMode = true;
    // The connection is filled before the view is built on it, so the view starts out with a
    // server to ask.
    connection.Accept(state);
    CRestoreView view(&connection);
    view.resize(1000, 700);
    view.OnInitialUpdate();
    view.show();
    view.m_strLoadServer = kServer;
    // The events of the first showing are worked off here, so that Measure times only the refresh
    // and its paint.
    QCoreApplication::processEvents();
    const BenchRun run = Measure(&view, [&] { view.Refresh(); });
    // A tree without a root item counts as nothing listed, so Items() is not asked for in that
    // case.
    const int listed = view.m_treeGroups->GetRootItem() ? view.Items().Size() : 0;
    if (listed != kBackups)
        fprintf(stderr, "the view listed %d backups, not %d\n", listed, kBackups);
    return run;
}

void BM_RestoreTab(benchmark::State& state)
{
    RunAgainstBaseline(state, RunBaseline, RunView, kBackups, "backups_per_s");
}

} // namespace

// A fixed count of five pairs, with only the view's own seconds reported as the time.
BENCHMARK(BM_RestoreTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv); }
