#include "app/aboutdlg.h"
#include "app/mainframe.h"
#include "ui/aregkey.h"
#include "ui/urllink.h"

#include "support/scratchregistry.h"
#include "platform/shell/shellexec.h"

#include <QFile>
#include <QtTest>

class TestAboutDlg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { SetOpenUrlHook(nullptr); }
    void linkOpensTheWebSiteSetting_data();
    void linkOpensTheWebSiteSetting();
};

void TestAboutDlg::linkOpensTheWebSiteSetting_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("opened");

    const QString fallback = QString::fromLatin1(CAboutDlg::kDefaultWebSite);
    QTest::newRow("no setting") << false << QString() << fallback;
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

QTEST_MAIN(TestAboutDlg)
#include "tst_aboutdlg.moc"
