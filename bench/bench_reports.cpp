// How fast the Reports tab lists a busy report share: 10,000 reports in 7
// category folders of a lab host's share, read through the share and
// shown in the report tree. The baseline lists the same folders with QDir
// and inserts the names into a bare QTreeWidget, in the same run.

#include "connection/serverconnection.h"
#include "reports/doctreeview.h"
#include "sim/lab.h"
#include "sim/simkvrserver.h"
#include "sim/simworld.h"

#include "benchmain.h"
#include "loopwatch.h"
#include "pairedrun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>

namespace {

constexpr int kReports = 10000;
const char* const kFolders[] = {"Backup",      "Restore",       "Config", "Delete Snapshot",
                                "Run Command", "Miscellaneous", "Debug"};
constexpr int kFolderCount = int(std::size(kFolders));

// Members are destroyed from the last to the first, so the lab is let go before its temporary
// folder is deleted.
struct Share {
    QTemporaryDir dir;
    std::shared_ptr<Lab> lab;
    QString local; // the share's folder here
};

Share& TheShare()
{
    // Built on the first call and shared by both sides and all iterations. Callers ask for it
    // before Timed starts the clock, so writing the files is never measured.
    static Share share = [] {
        Share s;
        LabHost host;
        host.name = QStringLiteral("EXCH01");
        host.drives = QStringLiteral("CD");
        LabShare reports;
        reports.name = QStringLiteral("KovarinReport$");
        reports.path = QStringLiteral("D:\\Reports");
        host.shares.push_back(reports);
        QString error;
        s.lab = Lab::create(s.dir.path(), {host}, &error);
        if (!s.lab) {
            fprintf(stderr, "%s\n", qPrintable(error));
            std::abort();
        }
        RegisterSimWorld(s.lab);
        const QString drive = s.lab->localPathFor(host.name, QStringLiteral("D:\\"));
        s.local = drive + QStringLiteral("/Reports");
        // The length is given because the text holds zero bytes: 2 for the byte order mark and 8
        // UTF-16 characters of 2 bytes make 18. The literal is split so that the B is not read as
        // another hex digit of \xFE.
        const QByteArray text("\xFF\xFE" "B\0a\0c\0k\0u\0p\0\r\0\n\0", 18);
        for (int i = 0; i < kReports; ++i) {
            // Reports are dealt out in turn. 10,000 is 7 * 1428 + 4, so the first four folders get
            // 1429 files and the other three 1428.
            const QString folder =
                s.local + QLatin1Char('/') + QString::fromLatin1(kFolders[i % kFolderCount]) + QStringLiteral(" [EXCH01]");
            // The first seven reports fall in seven different folders, so each folder is made just
            // before its first file.
            if (i < kFolderCount)
                QDir().mkpath(folder);
            // Steps of an hour and seven seconds give each report its own name: report 1 is
            // 01-01-2026_01.00.07.txt. A repeated name would overwrite a file and spoil the count
            // in RunReportTree.
            const QDateTime at = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 3607);
            QFile file(folder + QLatin1Char('/') + at.toString(QStringLiteral("MM-dd-yyyy_HH.mm.ss")) +
                       QStringLiteral(".txt"));
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
        return s;
    }();
    return share;
}

// Runs `load` from the event loop with the input probe watching, then lets
// the loop paint what it made.
BenchRun Timed(QWidget& shown, const std::function<void()>& load)
{
    shown.resize(300, 600);
    shown.show();
    // The first layout and paint of the empty widget are done here, before the clock starts.
    QCoreApplication::processEvents();
    InputLatencyProbe watch;
    QEventLoop loop;
    watch.start();
    const auto begin = std::chrono::steady_clock::now();
    // The load runs inside exec() so that the probe sees it hold the loop. The quit is queued
    // behind it rather than called, so the loop comes round again after the load.
    QTimer::singleShot(0, &shown, [&] {
        load();
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
    // Paint events the load left behind are handled here and count towards the time.
    QCoreApplication::processEvents();
    const auto finish = std::chrono::steady_clock::now();
    watch.stop();
    // The -1 says that no queue wait was measured, and RunAgainstBaseline then leaves that counter
    // out.
    return {std::chrono::duration<double>(finish - begin).count(), watch.maxWaitMs(), -1};
}

BenchRun RunBaseline()
{
    const Share& share = TheShare();
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    return Timed(tree, [&] {
        auto* root = new QTreeWidgetItem({QStringLiteral("Kovarin Report")});
        tree.addTopLevelItem(root);
        const QDir top(share.local);
        for (const QString& name : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            auto* folder = new QTreeWidgetItem(root, {name});
            const QDir dir(top.filePath(name));
            // A folder's items are gathered first and added in one call, which spares the tree an
            // insertion per file.
            QList<QTreeWidgetItem*> files;
            for (const QString& file : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
                files << new QTreeWidgetItem({file.chopped(4)});
            folder->addChildren(files);
        }
        // Only the root is opened. The folders stay closed, so the paint covers the folder rows
        // and not the 10,000 files.
        root->setExpanded(true);
    });
}

BenchRun RunReportTree()
{
    TheShare();
    CServerConnection conn;
    CConnectionState state;
    state.m_pServer = ComPtr<IKvrServer>::attach(new SimKvrServer(TheShare().lab, QStringLiteral("EXCH01")));
    state.m_strServerName = QStringLiteral("EXCH01");
    state.m_strServerComputer = QStringLiteral("EXCH01");
    state.m_strReportShare = QStringLiteral("\\\\EXCH01\\KovarinReport$\\");
    conn.Accept(std::move(state));
    CDocTreeView tree(&conn);
    // Only LoadTree is timed; the server, the connection and the view are made beforehand.
    BenchRun run = Timed(tree, [&] { tree.LoadTree(); });
    int listed = 0;
    for (int f = 0; f < tree.RootItem()->childCount(); ++f)
        listed += tree.RootItem()->child(f)->childCount();
    // A tree that listed too little would look fast, so the count is checked after the clock has
    // stopped. A mismatch is printed and the run is still reported.
    if (listed != kReports)
        fprintf(stderr, "the tree lists %d reports, not %d\n", listed, kReports);
    return run;
}

void BM_ReportTree(benchmark::State& state)
{
    RunAgainstBaseline(state, RunBaseline, RunReportTree, kReports, "reports_per_s");
}

} // namespace

// Five iterations are fixed, each a baseline run followed by a tree run.
BENCHMARK(BM_ReportTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv); }
