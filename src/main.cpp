// Starts the program on the simulated world: the lab is wired in here and
// nowhere else in the program.

#include "app/kovarinapp.h"
#include "platform/win/messagebox.h"
#include "sim/lab.h"
#include "sim/simworld.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[])
{
    QApplication qtApp(argc, argv);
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

    CKovarinApp app;
    if (!app.InitInstance(QApplication::arguments())) {
        app.ExitInstance();
        return 1;
    }
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
