// Starts the program on the simulated world: the lab is wired in here and
// nowhere else in the program.

#include "app/kovarinapp.h"
#include "app/mainframe.h"
#include "app/quitsignal.h"
#include "connection/clientsettings.h"
#include "platform/win/messagebox.h"
#include "sim/lab.h"
#include "sim/simworld.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {
// Off unless asked for (QT_LOGGING_RULES="kovarin.app.info=true"): the
// smoke test and a user's bug report read when the program was ready.
Q_LOGGING_CATEGORY(lcApp, "kovarin.app", QtWarningMsg)

// The lab the program runs on: $KOVARIN_LAB, else the user's copy of the
// demo world, made on first start.
std::shared_ptr<Lab> OpenDefaultLab(QString* problem)
{
    const QString target = Lab::defaultLocation();
    QString demo = qEnvironmentVariable("KOVARIN_DEMO_DIR");
    if (demo.isEmpty())
        demo = QStringLiteral(KVR_DEMO_DIR);
    if (!Lab::installDefault(demo + QStringLiteral("/lab"), target, problem))
        return nullptr;
    return Lab::open(target, problem);
}

// What the product's installer leaves on this computer: the folder of the
// command-line backup program that scheduled jobs start. A folder the user
// has set stays.
void InstallProgramFolder(const Lab& lab)
{
    const QString relative =
        lab.topValue(QStringLiteral("thisComputer")).toObject().value(QStringLiteral("programFolder")).toString();
    if (relative.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QDir(lab.root()).filePath(relative));
    QString current;
    if (!QDir(folder).exists() || (GetSetClientString(current, 0, QStringLiteral("SchedExePath")) && !current.isEmpty()))
        return;
    QString value = folder;
    GetSetClientString(value, TRUE_, QStringLiteral("SchedExePath"));
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication qtApp(argc, argv);
    Q_INIT_RESOURCE(kovarin);
    QApplication::setApplicationName(QStringLiteral("Kovarin"));
    QApplication::setOrganizationName(QStringLiteral("Brevane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kovarin.png")));
    SetKvrAppTitle(QStringLiteral("Kovarin"));

    QString problem;
    auto lab = OpenDefaultLab(&problem);
    if (!lab) {
        KvrMessageBox(problem, MB_OK | MB_ICONERROR);
        return 1;
    }
    RegisterSimWorld(lab);
    InstallProgramFolder(*lab);

    CKovarinApp app;
    if (!app.InitInstance(QApplication::arguments())) {
        app.ExitInstance();
        return 1;
    }
    if (QWidget* frame = AfxGetMainFrame()) {
        CloseOnQuitSignals(frame);
        qCInfo(lcApp).noquote() << "ready:" << frame->windowTitle();
    }
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
