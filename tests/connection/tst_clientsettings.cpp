// The accessors of the client settings key.

#include "connection/clientsettings.h"
#include "msgresponder.h"
#include "scratchregistry.h"
#include "platform/win/messagebox.h"
#include "platform/registry/aregkey.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An open that fails gives an empty array, just as an empty file does, so the bytes alone don't
// tell the two apart.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a value of either kind into text; a failed read leaves "preset"
// ("77" for a number).
bool read(const QString& kind, const QString& name, QString* out)
{
    if (kind == QLatin1String("string")) {
        QString value = QStringLiteral("preset");
        const bool ok = GetSetClientString(value, 0, name);
        *out = value;
        return ok;
    }
    DWORD value = 77;
    const bool ok = GetSetClientDword(&value, 0, name);
    *out = QString::number(value);
    return ok;
}

// The accessors take the value by reference or pointer even when they store it, so the text is
// first copied or converted into a local that can be handed over.
bool write(const QString& kind, const QString& name, const QString& text)
{
    if (kind == QLatin1String("string")) {
        QString value = text;
        return GetSetClientString(value, TRUE_, name);
    }
    // The base-ten conversion covers the whole DWORD range, so "4294967295" arrives unchanged.
    // Text that isn't a number becomes 0.
    DWORD value = text.toUInt();
    return GetSetClientDword(&value, TRUE_, name);
}

} // namespace

class TestClientSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchRegistry> m_dir;
    // The hive is a plain file here, which lets readOnlyHive replace its content and take away
    // write access without going through the registry calls.
    QString hive() const { return RegistryHiveFile(HKEY_LOCAL_MACHINE); }
    QString clientKey() const { return QString::fromLatin1(kClientKey); }

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row, not just around each function, so no row
    // sees values stored by the one before.
    void init()
    {
        m_dir = std::make_unique<ScratchRegistry>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        m_dir.reset();
    }

    // The names and kinds are paired freely, and the long path is 3 characters of "C:\" plus 997
    // letters, 1000 in all.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");

        QTest::newRow("server") << "string" << "ConnectedExchServer" << "EXCH01";
        QTest::newRow("199 characters") << "string" << "EsefileComputer" << QString(199, QLatin1Char('x'));
        // Longer than the wrapper's own buffer: the accessor reads it whole.
        QTest::newRow("1000 characters") << "string" << "SchedExePath" << "C:\\" + QString(997, QLatin1Char('p'));
        // A stored empty string has to read back as a success with "", which is different from a
        // missing value, where the read fails and leaves "preset".
        QTest::newRow("empty string") << "string" << "RunCmdComputer" << "";
        // The digits are stored as a string. The later read as a number must fail, so the type
        // comes from the accessor used and not from what the text looks like.
        QTest::newRow("days as text") << "string" << "KeepLastNSnapshotOlder" << "7";
        QTest::newRow("dword") << "dword" << "VerifyLastNSnapshot" << "5";
        QTest::newRow("dword zero") << "dword" << "UseRecent" << "0";
        // The largest 32-bit value; a detour through a signed integer would bring it back as -1.
        QTest::newRow("dword maximum") << "dword" << "WarnSnapshotAutoDeleteInHours" << "4294967295";
    }
    void roundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, value);
        MsgResponder responder;

        QVERIFY(write(kind, name, value));
        QString back;
        QVERIFY(read(kind, name, &back));
        QCOMPARE(back, value);
        // Stored with its own type: read as the other kind it is not there.
        const QString other = kind == QLatin1String("string") ? QStringLiteral("dword") : QStringLiteral("string");
        // A "string" row is read here as a dword and must give false with 77 untouched; a "dword"
        // row must leave "preset".
        QVERIFY(!read(other, name, &back));
        QCOMPARE(back, other == QLatin1String("string") ? QStringLiteral("preset") : QStringLiteral("77"));
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    }

    // A fresh machine: the first read makes the empty key and finds nothing.
    void missing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("preset");
        QTest::newRow("string") << "string" << "preset";
        QTest::newRow("dword") << "dword" << "77";
    }
    void missing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, preset);
        MsgResponder responder;
        QString value;
        QVERIFY(!read(kind, QStringLiteral("ConnectedExchServer"), &value));
        QCOMPARE(value, preset);
        // Open is used rather than Create, so success points to the key that the failed read left
        // behind.
        CARegKey key;
        QCOMPARE(key.Open(HKEY_LOCAL_MACHINE, clientKey()), ERROR_SUCCESS);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    }

    // A null value pointer is refused with false in both directions, and without a message box.
    void nullDwordPointer()
    {
        MsgResponder responder;
        QVERIFY(!GetSetClientDword(nullptr, 0, QStringLiteral("UseRecent")));
        QVERIFY(!GetSetClientDword(nullptr, TRUE_, QStringLiteral("UseRecent")));
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    }

    void readOnlyHive_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<bool>("keyExists");
        QTest::newRow("read string") << "string" << false << true;
        QTest::newRow("write string") << "string" << true << true;
        QTest::newRow("read dword") << "dword" << false << true;
        QTest::newRow("write dword") << "dword" << true << true;
        QTest::newRow("read string, no key yet") << "string" << false << false;
    }
    void readOnlyHive()
    {
        QFETCH(QString, kind);
        QFETCH(bool, writing);
        QFETCH(bool, keyExists);
        const QString name = QStringLiteral("Value");
        {
            // The inner scope closes the key before the hive file is rewritten or made read-only
            // below.
            CARegKey setup;
            QCOMPARE(setup.Create(HKEY_LOCAL_MACHINE, keyExists ? clientKey() : QStringLiteral("SOFTWARE")),
                     ERROR_SUCCESS);
            if (keyExists)
                QCOMPARE(kind == QLatin1String("string") ? setup.SetStringValue(name, QStringLiteral("stored"))
                                                         : setup.SetDWORDValue(name, 9),
                         ERROR_SUCCESS);
        }
        if (!keyExists) {
            // An earlier start made the key.
            QFile f(hive());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(R"({"keys": {"SOFTWARE": {}}})");
        }
        // This has to follow the whole setup, since the steps above still need to write to the
        // hive.
        QVERIFY(QFile::setPermissions(hive(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = readAll(hive());
        MsgResponder responder;
        // A box is due in three of the five rows: both writes, and the read that would first have
        // to create the key.
        if (writing || !keyExists)
            responder.expectPrefix(QStringLiteral("Failed to create/open the registry key.\n\nError Code: 0x5\nAccess "
                                                  "is denied.\r\n"));

        QString value;
        if (writing) {
            // "5" is valid as text and as a number, so the refusal comes from the hive and not
            // from the conversion.
            QVERIFY(!write(kind, name, QStringLiteral("5")));
        } else if (keyExists) {
            // Reading needs no write access.
            QVERIFY(read(kind, name, &value));
            QCOMPARE(value, kind == QLatin1String("string") ? QStringLiteral("stored") : QStringLiteral("9"));
        } else {
            // The missing key cannot be made.
            QVERIFY(!read(kind, name, &value));
            QCOMPARE(value, QStringLiteral("preset"));
        }
        // Neither a plain read nor a refused write may change a byte of the hive.
        QCOMPARE(readAll(hive()), before);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    }
};

// The .moc file is included after the class because Q_OBJECT is used in a source file, and the
// generated code needs the class definition above it.
QTEST_MAIN(TestClientSettings)
#include "tst_clientsettings.moc"
