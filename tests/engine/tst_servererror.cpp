#include "connection/serverconnection.h"
#include "engine/servererror.h"
#include "interfaces/kvrcodes.h"
#include "msgresponder.h"
#include "nullkvrserver.h"
#include "platform/win/messagebox.h"

#include <QtTest>

class TestServerError : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void showServerErrorUsesOnlyTheFailingCallsDescription();
    void verifyServerError_data();
    void verifyServerError();
};

void TestServerError::decode_data()
{
    QTest::addColumn<quint32>("hr");
    QTest::addColumn<bool>("hasDescription");
    QTest::addColumn<QString>("expected");

    QTest::newRow("win32 access denied") << 0x80070005u << false
                                         << "\n\nError Code: 0x80070005\n\nAccess is denied.\r\n";
    QTest::newRow("storage range") << 0xC0040250u << false
                                   << "\n\nError code 0xc0040250, please check Kovarin report and event logs for "
                                      "Corvath related operation information.\n";
    QTest::newRow("below storage range") << 0xC0040200u << false
                                         << "\n\nError code 0xc0040200, please check Kovarin report and event logs "
                                            "for details.\n";
    QTest::newRow("above storage range") << 0xC0040800u << false
                                         << "\n\nError code 0xc0040800, please check Kovarin report and event logs "
                                            "for details.\n";
    QTest::newRow("wrapped status") << 0xD0000022u << false
                                    << "\n\nError code 0xc0000022, please check Kovarin report and event logs for "
                                       "Corvath related operation information.\n";
    QTest::newRow("rpc unavailable") << 0x800706BAu << false
                                     << "\n\nError Code: 0x800706ba\n\nThe RPC server is unavailable.\r\n";
    QTest::newRow("plain com code") << 0x80004005u << false << "\n\nError Code: 0x80004005\n\nUnspecified error\r\n";
    QTest::newRow("unknown code") << 0x8123ABCDu << false
                                  << "\n\nError code 0x8123abcd, please check Kovarin report and event logs for "
                                     "details.\n";
    QTest::newRow("description wins") << 0xC0040250u << true << "\n\nError Code: 0xc0040250\n\nThe LUN is offline.";
    QTest::newRow("zero adds nothing") << 0u << false << "";
    QTest::newRow("directory rights hint")
        << 0x80072032u << false
        << QString::fromLatin1(kDirectoryRightsHint) + "\n\nError Code: 0x80072032\n\nAn invalid dn syntax has been "
                                                       "specified.\r\n";
}

void TestServerError::decode()
{
    QFETCH(quint32, hr);
    QFETCH(bool, hasDescription);
    QFETCH(QString, expected);
    std::optional<QString> description;
    if (hasDescription)
        description = QStringLiteral("The LUN is offline.");
    QCOMPARE(decodeServerError(HRESULT(hr), description), expected);
}

void TestServerError::showServerErrorUsesOnlyTheFailingCallsDescription()
{
    CServerConnection conn;
    MsgResponder boxes;
    SetErrorInfo(QStringLiteral("first failure"));
    boxes.expect(QStringLiteral("Text\n\nError Code: 0x80004005\n\nfirst failure"));
    conn.ShowServerError(QStringLiteral("Text"), E_FAIL);
    // The description was handed over with the first box; a second failure
    // without one shows the system text, not the stale description.
    boxes.expect(QStringLiteral("Text\n\nError Code: 0x80004005\n\nUnspecified error\r\n"));
    conn.ShowServerError(QStringLiteral("Text"), E_FAIL);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestServerError::verifyServerError_data()
{
    QTest::addColumn<quint32>("hr");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("message");

    const QString failed = QStringLiteral("Failed to verify the Exchange server");
    QTest::newRow("S_OK") << 0u << true << QString();
    QTest::newRow("not installed") << quint32(KVR_E_SERVER_NOT_INSTALLED) << true
                                   << "Kovarin server is not installed on server EXCH01!";
    QTest::newRow("sp2") << quint32(KVR_E_EXCH2000_SP2_UNSUPPORTED) << false
                         << "This version of Kovarin does not support Exchange 2000 Service Pack 2 or later.\n\n"
                            "Please upgrade your Kovarin on EXCH01, or contact customer support.";
    QTest::newRow("55 unsupported") << quint32(KVR_E_EXCH55_UNSUPPORTED) << false << "Exchange 5.5 is not supported.";
    QTest::newRow("vss missing") << quint32(KVR_E_VSS_PROVIDER_MISSING) << false
                                 << "The Data Quellos VSS hardware provider is not installed on computer EXCH01. The "
                                    "Data Quellos VSS hardware provider is required for running Kovarin for Exchange "
                                    "on Windows Server 2003.";
    QTest::newRow("exchange verify") << quint32(KVR_E_EXCHANGE_VERIFY) << false
                                     << failed + "\n\nError code 0xc004147e, please check Kovarin report and event "
                                                 "logs for details.\n";
    QTest::newRow("corvath not installed")
        << quint32(KVR_E_CORVATH_NOT_INSTALLED) << true
        << "Failed to verify Exchange server. Install Corvath on computer EXCH01.\n\nError code 0xc00413af, please "
           "check Kovarin report and event logs for details.\n";
    QTest::newRow("class not registered")
        << quint32(REGDB_E_CLASSNOTREG) << true
        << "Failed to verify Exchange server. Make sure that Exchange is installed correctly, including "
           "CDOExm/CDOEx, on computer EXCH01.\n\nError Code: 0x80040154\n\nClass not registered\r\n";
    QTest::newRow("any other") << quint32(E_ACCESSDENIED) << true
                               << failed + "\n\nError Code: 0x80070005\n\nAccess is denied.\r\n";
}

void TestServerError::verifyServerError()
{
    QFETCH(quint32, hr);
    QFETCH(bool, connected);
    QFETCH(QString, message);

    CServerConnection conn;
    MsgResponder boxes;
    if (!message.isEmpty())
        boxes.expect(message);
    ClearErrorInfo();
    // A refusal is the caller's cue to give the object up, so no later call
    // reaches that host.
    const bool result = conn.ShowVerifyServerError(HRESULT(hr), QStringLiteral("EXCH01"));
    QCOMPARE(result, connected);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

QTEST_MAIN(TestServerError)
#include "tst_servererror.moc"
