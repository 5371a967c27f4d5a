/*
 * Tests CARegKey against a registry hive kept in a file, checking status codes, stored types and
 * sizes, and the message boxes that failures raise. Each test function and data row gets its own
 * ScratchRegistry, then drives CARegKey on the HKEY_LOCAL_MACHINE hive. Results are checked from
 * several sides: the status returned, the caller's variable, the hive file and the boxes, which go
 * to a MsgResponder or to a hook. Steps within a test build on the state left by earlier ones, so
 * their order matters.
 */
#include "platform/registry/aregkey.h"
#include "support/scratchregistry.h"

#include "support/msgresponder.h"
#include "platform/win/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/resource.h>

namespace {
const QString kClientKey = QStringLiteral("SOFTWARE\\Brevane\\Kovarin for Exchange\\Client");

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives an empty array, which a caller cannot tell from an empty
    // file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stored type and byte size of a value, bypassing the wrapper.
bool storedSize(const QString& name, DWORD* type, DWORD* size)
{
    // Builds its own RegistryHive on the hive's file and passes no data buffer, so only type and
    // size come back. A false result means that the query did not succeed, which values() takes to
    // mean that nothing is stored.
    RegistryHive hive(RegistryHiveFile(HKEY_LOCAL_MACHINE));
    return hive.queryValue(kClientKey, name, type, nullptr, size) == ERROR_SUCCESS;
}
} // namespace

class TestARegKey : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScratchRegistry> m_dir;
    QString hklmFile() const { return RegistryHiveFile(HKEY_LOCAL_MACHINE); }
    // What follows the system's text in every failure box.
    QString where(const QString& key) const
    {
        // The text put before this ends in "\r\n", so the leading newline leaves a blank line
        // ahead of the key. The path is given with native separators and must match the box
        // character for character.
        return QStringLiteral("\nRegistry key: HKEY_LOCAL_MACHINE\\") + key + QStringLiteral("\nFile: ")
             + QDir::toNativeSeparators(hklmFile());
    }

private Q_SLOTS:
    void init()
    {
        // Runs before every test function and every data row, so no row sees values, permissions
        // or a broken hive left by the one before. openNeverCreates depends on this, as it needs
        // to start without a hive file.
        m_dir = std::make_unique<ScratchRegistry>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        m_dir.reset();
    }

    void values_data()
    {
        QTest::addColumn<QString>("stored");   // "dword", "string" or "none"
        QTest::addColumn<QString>("text");     // the string stored
        QTest::addColumn<QString>("read");     // "dword", "string" or "long string"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // what the caller's variable holds after
        QTest::addColumn<int>("bytes");        // stored size; -1 when nothing is stored

        // These lengths sit on both sides of the limit for a normal string read. Strings are
        // stored as UTF-16 with a closing null, so 199 characters take (199 + 1) * 2 = 400 bytes
        // and are read, while 200 take 402 and give ERROR_MORE_DATA.
        const QString s199(199, QLatin1Char('x'));
        const QString s200(200, QLatin1Char('y'));
        const QString s1000(1000, QLatin1Char('z'));
        QTest::newRow("dword") << "dword" << QString() << "dword" << 0 << "1234" << 4;
        QTest::newRow("199 characters read whole") << "string" << s199 << "string" << 0 << s199 << 400;
        QTest::newRow("200 characters too long") << "string" << s200 << "string" << int(ERROR_MORE_DATA) << "default" << 402;
        QTest::newRow("1000 characters, unlimited") << "string" << s1000 << "long string" << 0 << s1000 << 2002;
        QTest::newRow("empty string is one null") << "string" << QString() << "string" << 0 << QString() << 2;
        // The write keeps all five characters, (5 + 1) * 2 = 12 bytes, but the read ends at the
        // embedded null and returns "ab".
        QTest::newRow("text with a null stops there") << "string" << QStringView(u"ab\0cd", 5).toString() << "string" << 0 << "ab" << 12;
        QTest::newRow("missing dword keeps default") << "none" << QString() << "dword" << int(ERROR_FILE_NOT_FOUND) << "77" << -1;
        QTest::newRow("missing string keeps default") << "none" << QString() << "string" << int(ERROR_FILE_NOT_FOUND) << "default" << -1;
        // "7" and its null take 4 bytes, exactly the size of a DWORD, so only the stored type can
        // tell them apart. The next row covers a string whose size differs too: (6 + 1) * 2 = 14
        // bytes.
        QTest::newRow("string digits are not a dword") << "string" << "7" << "dword" << int(ERROR_INVALID_DATA) << "77" << 4;
        QTest::newRow("long string is not a dword") << "string" << "123456" << "dword" << int(ERROR_INVALID_DATA) << "77" << 14;
        QTest::newRow("dword is not a string") << "dword" << QString() << "string" << int(ERROR_INVALID_DATA) << "default" << 4;
    }
    // Writes one value through CARegKey, looks at its raw type and size in the hive, then reads it
    // back through the same key. On any failed read the caller's variable must keep its preset, 77
    // or "default", and no box may appear.
    void values()
    {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QFETCH(QString, read);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QFETCH(int, bytes);
        MsgResponder boxes;
        const QString name = QStringLiteral("Value");

        CARegKey key;
        QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
        if (stored == QLatin1String("dword"))
            QCOMPARE(key.SetDWORDValue(name, 1234), ERROR_SUCCESS);
        else if (stored == QLatin1String("string"))
            QCOMPARE(key.SetStringValue(name, text), ERROR_SUCCESS);

        DWORD type = REG_NONE;
        DWORD size = 0;
        // Checked while the key is still open, so the write must be visible in the hive without
        // closing the key first. With bytes at -1 the lookup itself has to fail.
        QCOMPARE(storedSize(name, &type, &size), bytes >= 0);
        if (bytes >= 0) {
            QCOMPARE(size, DWORD(bytes));
            QCOMPARE(type, stored == QLatin1String("dword") ? REG_DWORD : REG_SZ);
        }

        if (read == QLatin1String("dword")) {
            DWORD value = 77;
            QCOMPARE(key.QueryDWORDValue(name, &value), LONG(status));
            QCOMPARE(QString::number(value), expected);
        } else {
            QString value = QStringLiteral("default");
            // The last argument lifts the length limit: the 1000-character row is read whole with
            // it, while the 200-character row is refused without it.
            QCOMPARE(key.QueryStringValue(name, value, read == QLatin1String("long string")), LONG(status));
            QCOMPARE(value, expected);
        }
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }

    void noKeyOrName_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("no open key") << false;
        QTest::newRow("open key, empty name") << true;
    }
    // Without an open key, or with an empty name, each of the five value calls returns 1, leaves
    // the output variables alone and shows no box.
    void noKeyOrName()
    {
        QFETCH(bool, open);
        MsgResponder boxes;
        CARegKey key;
        if (open)
            QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
        // Only one condition is broken per row: the closed key gets a usable name, and the open
        // key gets the empty one.
        const QString name = open ? QString() : QStringLiteral("Value");
        DWORD number = 5;
        QString text = QStringLiteral("default");
        QCOMPARE(key.SetDWORDValue(name, 1), LONG(1));
        QCOMPARE(key.SetStringValue(name, QStringLiteral("x")), LONG(1));
        QCOMPARE(key.QueryDWORDValue(name, &number), LONG(1));
        QCOMPARE(key.QueryStringValue(name, text), LONG(1));
        QCOMPARE(key.DeleteValue(name), LONG(1));
        QCOMPARE(number, DWORD(5));
        QCOMPARE(text, QStringLiteral("default"));
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }

    void deleteValue()
    {
        CARegKey key;
        QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
        QCOMPARE(key.SetDWORDValue(QStringLiteral("NoWarnOnPartialFarlink"), 1), ERROR_SUCCESS);
        QCOMPARE(key.DeleteValue(QStringLiteral("NoWarnOnPartialFarlink")), ERROR_SUCCESS);
        // Deleting a value that is already gone is reported as ERROR_FILE_NOT_FOUND, not as
        // success.
        QCOMPARE(key.DeleteValue(QStringLiteral("NoWarnOnPartialFarlink")), ERROR_FILE_NOT_FOUND);
        DWORD value = 0;
        QCOMPARE(key.QueryDWORDValue(QStringLiteral("NoWarnOnPartialFarlink"), &value), ERROR_FILE_NOT_FOUND);
    }

    // The client settings' first read on a fresh machine: Create makes the
    // empty key, the read finds nothing.
    void createMakesTheKey()
    {
        MsgResponder boxes;
        {
            CARegKey key;
            QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
            QVERIFY(key.IsOpen());
            QCOMPARE(key.KeyPath(), kClientKey);
            QString server = QStringLiteral("none");
            QCOMPARE(key.QueryStringValue(QStringLiteral("ConnectedExchServer"), server), ERROR_FILE_NOT_FOUND);
            QCOMPARE(server, QStringLiteral("none"));
        }
        // The first key went out of scope above, so this Open finds a key that outlived the object
        // that made it, although no value was ever stored in it.
        CARegKey again;
        QCOMPARE(again.Open(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
        QVERIFY(boxes.problems().isEmpty());
    }

    void openNeverCreates()
    {
        MsgResponder boxes;
        CARegKey key;
        QCOMPARE(key.Open(HKEY_LOCAL_MACHINE, kClientKey), ERROR_FILE_NOT_FOUND);
        QVERIFY(!key.IsOpen());
        // A failed Open must not leave a hive file behind either.
        QVERIFY(!QFile::exists(hklmFile()));
        DWORD value = 3;
        // The result is 1, for no open key, and not ERROR_FILE_NOT_FOUND, which would mean an open
        // key without that value.
        QCOMPARE(key.QueryDWORDValue(QStringLiteral("UseRecent"), &value), LONG(1));

        // Opened for reading, the key reads but does not write, silently.
        {
            CARegKey writer;
            QCOMPARE(writer.Create(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
            QCOMPARE(writer.SetDWORDValue(QStringLiteral("UseRecent"), 0), ERROR_SUCCESS);
        }
        // The same object can be opened again after a failed Open. The stored 0 differs from the 3
        // held in value, so the read has to write the variable.
        QCOMPARE(key.Open(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
        QCOMPARE(key.QueryDWORDValue(QStringLiteral("UseRecent"), &value), ERROR_SUCCESS);
        QCOMPARE(value, DWORD(0));
        QCOMPARE(key.SetDWORDValue(QStringLiteral("UseRecent"), 1), ERROR_ACCESS_DENIED);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }

    // Create needs write access even when the key already exists, so both read-only rows expect
    // the same denial.
    void createFailure_data()
    {
        QTest::addColumn<QString>("hive"); // "read-only" or "corrupt"
        QTest::addColumn<bool>("keyExists");
        QTest::addColumn<QString>("message");
        const QString denied = QStringLiteral("Failed to create/open the registry key.\n\nError Code: 0x5\nAccess is denied.\r\n");
        QTest::newRow("read-only hive, key missing") << "read-only" << false << denied;
        QTest::newRow("read-only hive, key exists") << "read-only" << true << denied;
        QTest::newRow("corrupt hive")
            << "corrupt" << false
            << QStringLiteral("Failed to create/open the registry key.\n\nError Code: 0xd\nThe data is invalid.\r\n");
    }
    void createFailure()
    {
        QFETCH(QString, hive);
        QFETCH(bool, keyExists);
        QFETCH(QString, message);
        if (hive == QLatin1String("corrupt")) {
            // The JSON is cut off in the middle. The file object ends with this block, which
            // flushes the text to disk before it is read below.
            QFile f(hklmFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"keys\": {\"SOFTWARE\": ");
        } else {
            CARegKey setup;
            // SOFTWARE exists in both read-only rows, so the Open below succeeds and the failing
            // Create has an open key to close. The hive must be written before its permissions are
            // taken away.
            QCOMPARE(setup.Create(HKEY_LOCAL_MACHINE, keyExists ? kClientKey : QStringLiteral("SOFTWARE")), ERROR_SUCCESS);
            QVERIFY(QFile::setPermissions(hklmFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        const QByteArray before = readAll(hklmFile());

        MsgResponder boxes;
        boxes.expect(message + where(kClientKey));
        CARegKey key;
        // Open reports a corrupt hive through its status alone; the single expected box belongs to
        // the Create that follows.
        QCOMPARE(key.Open(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE")),
                 hive == QLatin1String("corrupt") ? ERROR_INVALID_DATA : ERROR_SUCCESS);
        const LONG expected = hive == QLatin1String("corrupt") ? ERROR_INVALID_DATA : ERROR_ACCESS_DENIED;
        QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, kClientKey), expected);
        QVERIFY(!key.IsOpen()); // the key opened before is closed, none is open
        DWORD value = 9;
        QCOMPARE(key.QueryDWORDValue(QStringLiteral("UseRecent"), &value), LONG(1));
        // A failed Create must leave the file byte for byte as it was, even when its content is
        // corrupt.
        QCOMPARE(readAll(hklmFile()), before);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }

    // The box gives the system's cause of a failed write, the key and the
    // file; DWORD writes fail silently.
    void failureBoxForm_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("read-only hive") << "read-only" << int(ERROR_ACCESS_DENIED)
                                        << "Error Code: 0x5\nAccess is denied.\r\n";
        QTest::newRow("file size limit")
            << "size limit" << int(ERROR_FILE_TOO_LARGE)
            << "Error Code: 0xdf\nThe file size exceeds the limit allowed and cannot be saved.\r\n";
    }
    void failureBoxForm()
    {
        QFETCH(QString, cause);
        QFETCH(int, status);
        QFETCH(QString, said);
        QString caption;
        unsigned flags = 0;
        QStringList texts;
        // A hook is used here in place of MsgResponder because the caption and flags are checked
        // too. It captures locals by reference, so the guard below must remove it before they go,
        // also when a check returns early.
        SetMessageBoxHook([&](const QString& text, const QString& cap, unsigned f) {
            texts << text;
            caption = cap;
            flags = f;
            return IDOK;
        });
        auto unhook = qScopeGuard([] { SetMessageBoxHook({}); });
        // The box is expected to be captioned "Kovarin" even so, which shows that the caption does
        // not follow the application title.
        SetKvrAppTitle(QStringLiteral("Some other title"));
        auto retitle = qScopeGuard([] { SetKvrAppTitle(QStringLiteral("Kovarin")); });

        CARegKey key;
        QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, kClientKey), ERROR_SUCCESS);
        const QString value(2000, QLatin1Char('s'));
        LONG rc = 0;
        if (cause == QLatin1String("read-only")) {
            // Permissions change only after Create has succeeded, so it is the write that fails
            // and not the opening.
            QVERIFY(QFile::setPermissions(hklmFile(), QFile::ReadOwner));
            QCOMPARE(key.SetDWORDValue(QStringLiteral("UseRecent"), 1), ERROR_ACCESS_DENIED);
            QVERIFY(texts.isEmpty());
            rc = key.SetStringValue(QStringLiteral("ConnectedExchServer"), value);
        } else {
            // As on a full disk: the new copy of the file cannot be written.
            rlimit saved{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Passing the file size limit raises SIGXFSZ, which ends the process by default. With
            // the signal ignored, the write call returns an error instead.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            // Only the soft limit drops, so it can be raised again without privileges. The
            // 2000-character value cannot fit in 1024 bytes.
            small.rlim_cur = 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            rc = key.SetStringValue(QStringLiteral("ConnectedExchServer"), value);
            // Limit and handler are restored before rc is checked, since a failing QCOMPARE
            // returns at once and would leave later file writes limited.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        }
        QCOMPARE(rc, LONG(status));
        QCOMPARE(texts,
                 QStringList{QStringLiteral("Failed to set registry entry value\n\n") + said + where(kClientKey)});
        QCOMPARE(caption, QStringLiteral("Kovarin"));
        QCOMPARE(flags, MB_ICONEXCLAMATION);
        QVERIFY(key.IsOpen()); // a failed write leaves the key as it was
    }
};

// The test class is declared in a .cpp file, so its moc code has to be included here, after the
// class.
QTEST_MAIN(TestARegKey)
#include "tst_aregkey.moc"
