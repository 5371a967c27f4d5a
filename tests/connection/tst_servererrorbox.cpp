// The boxes of failed server calls and of the Initialize answers.

#include "connection/serverconnection.h"
#include "interfaces/kvrcodes.h"
#include "msgresponder.h"
#include "platform/win/messagebox.h"

#include <QtTest>

// Checks the message boxes that CServerConnection puts up for failing HRESULTs, and whether
// ShowVerifyServerError lets the caller keep the server object. In both tests the expected text is
// handed to MsgResponder first, then the call runs, and an empty problems() afterwards is the
// verdict. The error description set with SetErrorInfo lives outside the connection, so it is set
// or cleared before the call that reads it.
class TestServerErrorBox : public QObject {
    Q_OBJECT
private slots:
    void showServerErrorUsesOnlyTheFailingCallsDescription();
    void verifyServerError_data();
    void verifyServerError();
};

void TestServerErrorBox::showServerErrorUsesOnlyTheFailingCallsDescription()
{
    CServerConnection conn;
    MsgResponder boxes;
    // The description becomes the last paragraph of the box, in the place where the system's text
    // for the code stands when there is no description.
    SetErrorInfo(QStringLiteral("first failure"));
    boxes.expect(QStringLiteral("Text\n\nError Code: 0x80004005\n\nfirst failure"));
    conn.ShowServerError(QStringLiteral("Text"), E_FAIL);
    // The description was handed over with the first box; a second failure
    // without one shows the system text, not the stale description.
    boxes.expect(QStringLiteral("Text\n\nError Code: 0x80004005\n\nUnspecified error\r\n"));
    conn.ShowServerError(QStringLiteral("Text"), E_FAIL);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestServerErrorBox::verifyServerError_data()
{
    QTest::addColumn<quint32>("hr");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    const QString failed = QStringLiteral("Failed to verify the Exchange server");
    // An empty message stands for no box: success is accepted in silence.
    QTest::newRow("S_OK") << 0u << true << QString();
    // Accepting and showing a box are independent: this code is reported and the object is still
    // kept, while the four rows after it are refused.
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
    // This text ends in the code and a pointer to the logs, without the system text that the last
    // two rows expect.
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
    // E_ACCESSDENIED is 0x80070005 and has no sentence of its own here, so the general one is
    // followed by the code and the system's description.
    QTest::newRow("any other") << quint32(E_ACCESSDENIED) << true
                               << failed + "\n\nError Code: 0x80070005\n\nAccess is denied.\r\n";
}

void TestServerErrorBox::verifyServerError()
{
    QFETCH(quint32, hr);
    QFETCH(bool, accepted);
    QFETCH(QString, message);

    CServerConnection conn;
    MsgResponder boxes;
    if (!message.isEmpty())
        boxes.expect(message);
    // A description left by an earlier test would take the place of system texts such as "Access
    // is denied.", and the rows would depend on their order.
    ClearErrorInfo();
    // A refusal is the caller's cue to give the object up, so no later call
    // reaches that host.
    const bool result = conn.ShowVerifyServerError(HRESULT(hr), QStringLiteral("EXCH01"));
    QCOMPARE(result, accepted);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

QTEST_MAIN(TestServerErrorBox)
#include "tst_servererrorbox.moc"
