// One lab file shared by several programs (two program instances with
// their own runtime folders, a test and the demo): saves under the lab's
// lock lose no update, the lock of a program killed during a save is taken
// over at once, and what a cut save left behind is tidied away.
//
// The other programs are this executable started again in a child role.

#include "sim/lab.h"
#include "support/labbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

const QString kHost = QStringLiteral("EXCH01");

// A command run recorded as one writer's n-th update.
void AddRun(LabHost& h, const QString& writer, int n)
{
    LabCommandRun run;
    run.server = writer;
    run.reportName = QString::number(n);
    h.commandRuns.push_back(run);
}

// The child roles (KVR_LAB_CHILD), on the lab in KVR_LAB_DIR:
//   write  adds KVR_LAB_COUNT command runs of writer KVR_LAB_TAG, one save each;
//   hold   starts a save, says "saving" and waits there to be killed.
int RunChild(const QString& role)
{
    QString error;
    auto lab = Lab::open(qEnvironmentVariable("KVR_LAB_DIR"), &error);
    if (!lab) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    if (role == QLatin1String("write")) {
        const QString tag = qEnvironmentVariable("KVR_LAB_TAG");
        const int count = qEnvironmentVariableIntValue("KVR_LAB_COUNT");
        for (int n = 0; n < count; ++n) {
            if (!lab->updateHost(kHost, [&](LabHost& h) { AddRun(h, tag, n); }, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 3;
            }
        }
        return 0;
    }
    if (role == QLatin1String("hold")) {
        lab->updateHost(kHost, [](LabHost&) {
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
            QThread::sleep(120);
        }, &error);
        return 0;
    }
    return 4;
}

std::unique_ptr<QProcess> StartChild(const QString& role, const QString& dir, const QString& tag = QString(), int count = 0)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVR_LAB_CHILD"), role);
    env.insert(QStringLiteral("KVR_LAB_DIR"), dir);
    env.insert(QStringLiteral("KVR_LAB_TAG"), tag);
    env.insert(QStringLiteral("KVR_LAB_COUNT"), QString::number(count));
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(), QStringList());
    return child;
}

// Starts a child that holds the lab's lock in the middle of a save.
std::unique_ptr<QProcess> StartHolder(const QString& dir)
{
    auto child = StartChild(QStringLiteral("hold"), dir);
    if (!child->waitForStarted(10000))
        return nullptr;
    QByteArray said;
    while (!said.contains("saving") && child->waitForReadyRead(20000))
        said += child->readAllStandardOutput();
    return said.contains("saving") ? std::move(child) : nullptr;
}

void Kill(QProcess& child)
{
    child.kill();
    child.waitForFinished(10000);
}

} // namespace

class TestLabFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void programsSavingAtOnceLoseNoUpdate();
    void lockOfAProgramKilledWhileSavingIsTakenOver();
    void leftoversOfACutSaveAreRemoved();
};

void TestLabFile::programsSavingAtOnceLoseNoUpdate()
{
    LabBuilder b;
    b.host(kHost);
    QVERIFY2(b.build(), qPrintable(b.error()));
    constexpr int kCount = 40;
    auto first = StartChild(QStringLiteral("write"), b.dir(), QStringLiteral("first"), kCount);
    auto second = StartChild(QStringLiteral("write"), b.dir(), QStringLiteral("second"), kCount);
    // This program is the third.
    QString error;
    auto mine = Lab::open(b.dir(), &error);
    QVERIFY2(mine, qPrintable(error));
    for (int n = 0; n < kCount; ++n)
        QVERIFY2(mine->updateHost(kHost, [&](LabHost& h) { AddRun(h, QStringLiteral("third"), n); }, &error),
                 qPrintable(error));
    for (QProcess* child : {first.get(), second.get()}) {
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }

    auto after = Lab::open(b.dir(), &error);
    QVERIFY2(after, qPrintable(error));
    QHash<QString, QStringList> runs;
    const LabHost host = *after->host(kHost);
    for (const LabCommandRun& run : host.commandRuns)
        runs[run.server] << run.reportName;
    QStringList all;
    for (int n = 0; n < kCount; ++n)
        all << QString::number(n);
    for (const char* writer : {"first", "second", "third"})
        QCOMPARE(runs.value(QLatin1String(writer)), all);
}

void TestLabFile::lockOfAProgramKilledWhileSavingIsTakenOver()
{
    LabBuilder b;
    b.host(kHost);
    QVERIFY2(b.build(), qPrintable(b.error()));
    QString error;
    auto lab = Lab::open(b.dir(), &error);
    QVERIFY2(lab, qPrintable(error));
    auto holder = StartHolder(b.dir());
    QVERIFY(holder);

    // While the other program saves, this one waits for it.
    std::atomic<bool> done{false};
    bool saved = false;
    QString saveError;
    std::unique_ptr<QThread> save(QThread::create([&] {
        saved = lab->updateHost(kHost, [](LabHost& h) { AddRun(h, QStringLiteral("after"), 0); }, &saveError);
        done = true;
    }));
    save->start();
    QTest::qWait(500);
    QVERIFY(!done);

    // Killed there, it leaves its lock behind; its owner is gone, so the
    // waiting save goes on at once rather than after the lock grows stale.
    QElapsedTimer sinceKill;
    sinceKill.start();
    Kill(*holder);
    QVERIFY(save->wait(20000));
    QVERIFY2(saved, qPrintable(saveError));
    QVERIFY2(sinceKill.elapsed() < 5000, qPrintable(QString::number(sinceKill.elapsed())));
    QCOMPARE(Lab::open(b.dir(), &error)->host(kHost)->commandRuns.size(), size_t(1));
}

void TestLabFile::leftoversOfACutSaveAreRemoved()
{
    LabBuilder b;
    b.host(kHost);
    QVERIFY2(b.build(), qPrintable(b.error()));
    const QDir dir(b.dir());
    // Another program in the middle of a save, when this one starts.
    auto holder = StartHolder(b.dir());
    QVERIFY(holder);
    for (const char* name : {"lab.json.Ab12Cd", "lab.json.bak", "lab.json.Ab12Cd7", "notes.txt"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"version\": 1, \"hos");
    }
    const QByteArray content = [&] {
        QFile f(dir.filePath("lab.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // While it saves, such a file may be its save in progress.
    QString error;
    QVERIFY2(Lab::open(b.dir(), &error), qPrintable(error));
    QVERIFY(dir.exists("lab.json.Ab12Cd"));
    Kill(*holder);

    QVERIFY2(Lab::open(b.dir(), &error), qPrintable(error));
    QVERIFY(!dir.exists("lab.json.Ab12Cd"));
    for (const char* kept : {"lab.json.bak", "lab.json.Ab12Cd7", "notes.txt"})
        QVERIFY2(dir.exists(QLatin1String(kept)), kept);
    QFile f(dir.filePath("lab.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString role = qEnvironmentVariable("KVR_LAB_CHILD");
    if (!role.isEmpty())
        return RunChild(role);
    TestLabFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_labfile.moc"
