/*
 * Checks the text that decodeServerError makes of a server's HRESULT and an optional description.
 * Each row names a code, says whether a description goes with it and gives the full expected text,
 * so line breaks and the case of the hex digits count too. decode() turns a row into one call and
 * one comparison.
 */
#include "engine/servererror.h"
#include "interfaces/kvrcodes.h"

#include <QtTest>

class TestServerError : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
};

void TestServerError::decode_data()
{
    // Held unsigned so that the codes can be written as hex literals; decode() casts to HRESULT,
    // which is signed, so 0x80070005 becomes negative there.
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
    // 0x10000000 is the bit that marks an NTSTATUS wrapped in an HRESULT; clearing it turns
    // 0xD0000022 into the 0xc0000022 shown.
    QTest::newRow("wrapped status") << 0xD0000022u << false
                                    << "\n\nError code 0xc0000022, please check Kovarin report and event logs for "
                                       "Corvath related operation information.\n";
    QTest::newRow("rpc unavailable") << 0x800706BAu << false
                                     << "\n\nError Code: 0x800706ba\n\nThe RPC server is unavailable.\r\n";
    QTest::newRow("plain com code") << 0x80004005u << false << "\n\nError Code: 0x80004005\n\nUnspecified error\r\n";
    QTest::newRow("unknown code") << 0x8123ABCDu << false
                                  << "\n\nError code 0x8123abcd, please check Kovarin report and event logs for "
                                     "details.\n";
    // Same code as the storage range row, but the given description replaces the general advice
    // about reports and logs.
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
    // Left without a value, not set to an empty string, when the row has no description.
    std::optional<QString> description;
    if (hasDescription)
        description = QStringLiteral("The LUN is offline.");
    QCOMPARE(decodeServerError(HRESULT(hr), description), expected);
}

QTEST_MAIN(TestServerError)
#include "tst_servererror.moc"
