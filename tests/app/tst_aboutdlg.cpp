/*
 * Checks where the About dialog's web link and its System Info button lead, with hooks recording
 * what would have been opened. A test prepares the surroundings first (a scratch registry, and for
 * the button a PATH folder and a desktop name), installs its hook, and only then builds the dialog
 * and clicks. The record is compared with the data row's expectation. The hooks capture locals of
 * the test function by reference, so they must not stay installed after it returns.
 */
#include "app/aboutdlg.h"
#include "app/mainframe.h"
#include "connection/clientsettings.h"
#include "platform/registry/aregkey.h"
#include "ui/urllink.h"

#include "support/msgresponder.h"
#include "support/scratchregistry.h"
#include "platform/shell/shellexec.h"
#include "platform/win/messagebox.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestAboutDlg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each data row, also after one that failed and returned early, which
    // is why the hooks are cleared here and not at the end of the tests.
    void cleanup()
    {
        SetOpenUrlHook(nullptr);
        SetShellExecuteHook(nullptr);
    }
    void linkOpensTheWebSiteSetting_data();
    void linkOpensTheWebSiteSetting();
    void systemInfoOpensTheDesktopsTool_data();
    void systemInfoOpensTheDesktopsTool();
};

namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        // Read before the overwrite below. Together with m_had it lets the destructor tell a
        // variable that was unset from one that was set to nothing.
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

void TestAboutDlg::linkOpensTheWebSiteSetting_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("opened");

    const QString fallback = QString::fromLatin1(CAboutDlg::kDefaultWebSite);
    QTest::newRow("no setting") << false << QString() << fallback;
    // Spaces alone count as no setting; in the next row the spaces around a real address are
    // dropped.
    QTest::newRow("blank setting") << true << QStringLiteral("   ") << fallback;
    QTest::newRow("setting") << true << QStringLiteral(" https://support.brevane.example/kovarin ")
                             << QStringLiteral("https://support.brevane.example/kovarin");
}

void TestAboutDlg::linkOpensTheWebSiteSetting()
{
    QFETCH(bool, stored);
    QFETCH(QString, setting);
    QFETCH(QString, opened);

    ScratchRegistry registry;
    QVERIFY(registry.isValid());
    // Only these rows may create the key: the others check at the end that no hive file came into
    // being.
    if (stored) {
        CARegKey key;
        QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)), ERROR_SUCCESS);
        QCOMPARE(key.SetStringValue(QStringLiteral("WebSiteAddress"), setting), ERROR_SUCCESS);
    }
    QStringList asked;
    SetOpenUrlHook([&](const QUrl& url) {
        asked << url.toString();
        return true;
    });

    CAboutDlg dlg;
    QVERIFY(dlg.Link());
    QCOMPARE(dlg.Link()->text(), opened);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(dlg.Link(), Qt::LeftButton);
    QCOMPARE(asked, QStringList{opened});
    QVERIFY(dlg.Link()->IsVisited());
    // Reading the setting never creates the key.
    if (!stored)
        QVERIFY(!QFile::exists(RegistryHiveFile(HKEY_LOCAL_MACHINE)));
}

void TestAboutDlg::systemInfoOpensTheDesktopsTool_data()
{
    QTest::addColumn<QString>("desktop");     // XDG_CURRENT_DESKTOP
    QTest::addColumn<QStringList>("installed"); // programs on PATH
    QTest::addColumn<bool>("starts");           // what the launch answers
    QTest::addColumn<QString>("launched");      // "program arg..."; empty: none

    const QStringList all{"kinfocenter", "gnome-control-center", "xfce4-about", "hardinfo"};
    // XDG_CURRENT_DESKTOP is a colon-separated list, so the desktop has to be found among its
    // entries and not by comparing the whole value.
    QTest::newRow("GNOME") << "ubuntu:GNOME" << all << true << "gnome-control-center info-overview";
    QTest::newRow("KDE") << "KDE" << all << true << "kinfocenter";
    QTest::newRow("Xfce") << "XFCE" << all << true << "xfce4-about";
    // kinfocenter is installed but belongs to another desktop, so it is passed over for the
    // general tool.
    QTest::newRow("GNOME without its settings") << "GNOME" << QStringList{"kinfocenter", "hardinfo"} << true
                                                << "hardinfo";
    QTest::newRow("another desktop") << "LXQt" << all << true << "hardinfo";
    // With no desktop named, gnome-control-center is not considered, and hardinfo2 is preferred to
    // hardinfo.
    QTest::newRow("no desktop named") << "" << QStringList{"gnome-control-center", "hardinfo2", "hardinfo"} << true
                                      << "hardinfo2";
    QTest::newRow("nothing installed") << "GNOME" << QStringList{} << true << "";
    // The launch is still attempted and recorded; its failure then brings the same message box as
    // finding no tool.
    QTest::newRow("the tool does not start") << "KDE" << QStringList{"kinfocenter"} << false << "kinfocenter";
}

void TestAboutDlg::systemInfoOpensTheDesktopsTool()
{
    QFETCH(QString, desktop);
    QFETCH(QStringList, installed);
    QFETCH(bool, starts);
    QFETCH(QString, launched);

    ScratchRegistry registry;
    QVERIFY(registry.isValid());
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // The scripts are never run, since the hook takes the launch. They only have to exist and
    // carry the executable bit.
    for (const QString& name : installed) {
        QFile f(bin.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // A file that is not executable is no program.
    QFile plain(bin.filePath(QStringLiteral("hardinfo2")));
    // Rows that do not install hardinfo2 get it as a plain file, so a row expecting hardinfo also
    // shows that the lookup checks the executable bit.
    if (!installed.contains(QStringLiteral("hardinfo2"))) {
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
    }
    // PATH holds nothing but the temporary folder, so tools installed on the test machine cannot
    // change the result.
    const ScopedEnv path("PATH", bin.path().toLocal8Bit());
    const ScopedEnv session("XDG_CURRENT_DESKTOP", desktop.toLocal8Bit());

    QStringList asked;
    SetShellExecuteHook([&](const QString& program, const QStringList& args) {
        // trimmed() removes the space that join leaves behind a program without arguments:
        // "kinfocenter " becomes "kinfocenter".
        asked << QStringList{program, args.join(QLatin1Char(' '))}.join(QLatin1Char(' ')).trimmed();
        return starts;
    });
    MsgResponder boxes;
    if (launched.isEmpty() || !starts)
        boxes.expect(QStringLiteral("Unable to display system information"));

    CAboutDlg dlg;
    QPushButton* button = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("System Info..."))
            button = b;
    QVERIFY(button);
    button->click();

    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    if (launched.isEmpty()) {
        QVERIFY(asked.isEmpty());
        return;
    }
    // Started by its full path, with an argument vector.
    QCOMPARE(asked, QStringList{bin.filePath(launched)});
}

QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
