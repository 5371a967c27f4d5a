/*
 * Exercises a registry kept in JSON files, one file per root key, through the Win32-style calls,
 * the profile functions and the hive class beneath them. Before each test a new scratch registry
 * is set up, and it is dropped afterwards, so no test sees another's values. Results are often
 * checked a second way, through a separate hive object or by reading the file itself, because a
 * handle alone could not show what reached the disk. The tests also cover damaged and read-only
 * files, competing writers, failed writes and leftover locks. Some of them change process-wide
 * state such as environment variables, the registry root or the file size limit.
 */
#include "platform/registry/profile.h"
#include "platform/registry/registry.h"
#include "platform/win/lockfile.h"
#include "scratchregistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Three levels deep and absent at the start of a test, so creating it also creates its two
// parents.
const QString kKey = QStringLiteral("Software\\Brevane\\Test");

// Gives empty bytes both for an empty file and for one that cannot be opened; tests that care
// about the difference ask QFile::exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
    // carries on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void makeReadOnly(const QString& path)
{
    // Removes the owner's write permission too, which is the one that counts for the user running
    // the test.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
}

// Closes on scope exit so a failed check does not leak handles.
struct Key {
    // Stays null until an open or create succeeds. Use one Key per successful call: a second
    // handle written here would overwrite the first, which would then never be closed. Do not copy
    // a Key, or both copies would close the same handle.
    HKEY h = nullptr;
    ~Key()
    {
        if (h)
            RegCloseKey(h);
    }
};
} // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, if there is one. Helpers therefore sit in the plain private section, where they are not
// taken for tests.
class TestRegistry : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScratchRegistry> m_dir;
    // Worked out anew on each call, so it follows a change of the registry root in the middle of a
    // test.
    QString hkcuFile() const { return RegistryHiveFile(HKEY_CURRENT_USER); }
    // Creates the key if need be and returns the first error met, whether from the create or from
    // the set. The handle is closed on return, so later steps start with no key open.
    LONG setString(const QString& path, const QString& name, const QString& value)
    {
        Key k;
        const LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &k.h);
        return rc != ERROR_SUCCESS ? rc : RegSetValueEx(k.h, name, REG_SZ, RegData(value));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<ScratchRegistry>();
        QVERIFY(m_dir->isValid());
    }
    // Qt Test calls this after a failed test as well, so a scratch registry does not leak into the
    // next one.
    void cleanup() { m_dir.reset(); }

    void roundTrip_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("number");
        QTest::addColumn<uint>("size");
        // Sizes are in bytes of UTF-16 with the closing null: "exch01" has 6 characters, so (6 +
        // 1) * 2 = 14.
        QTest::newRow("string") << uint(REG_SZ) << QStringLiteral("exch01") << 0u << 14u;
        QTest::newRow("empty string is one null") << uint(REG_SZ) << QString() << 0u << 2u;
        // Seven letters, a space and one Chinese character make 9 UTF-16 units, so (9 + 1) * 2 =
        // 20. The UTF-8 length in the file plays no part.
        QTest::newRow("non-latin string") << uint(REG_SZ) << QStringLiteral("Ünïcødé \u4e2d") << 0u << 20u;
        // Counted and returned as written, without replacing %TEMP%: 8 characters and the null
        // make 18 bytes.
        QTest::newRow("expand string") << uint(REG_EXPAND_SZ) << QStringLiteral("%TEMP%\\x") << 0u << 18u;
        QTest::newRow("dword zero") << uint(REG_DWORD) << QString() << 0u << 4u;
        // Needs all 32 bits, so it would come back changed if the value passed through a signed
        // 32-bit number on its way to or from the file.
        QTest::newRow("dword max") << uint(REG_DWORD) << QString() << 0xFFFFFFFFu << 4u;
    }
    void roundTrip()
    {
        QFETCH(uint, type);
        QFETCH(QString, text);
        QFETCH(uint, number);
        QFETCH(uint, size);
        const RegData value = type == REG_DWORD ? RegData(DWORD(number)) : RegData(text);
        {
            // The inner scope closes the writing handle before anything is read back.
            Key k;
            QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, &k.h),
                     ERROR_SUCCESS);
            QCOMPARE(RegSetValueEx(k.h, QStringLiteral("Value"), type, value), ERROR_SUCCESS);
        }
        // Read back through a new handle and through a separate hive object,
        // as another process would.
        Key k;
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &k.h), ERROR_SUCCESS);
        DWORD gotType = REG_NONE;
        DWORD gotSize = 0;
        // With no data pointer the call succeeds and reports the type and the size needed, so a
        // caller can ask first and read afterwards.
        QCOMPARE(RegQueryValueEx(k.h, QStringLiteral("Value"), &gotType, nullptr, &gotSize), ERROR_SUCCESS);
        QCOMPARE(gotType, DWORD(type));
        QCOMPARE(gotSize, DWORD(size));
        RegData got;
        DWORD buf = size;
        QCOMPARE(RegQueryValueEx(k.h, QStringLiteral("Value"), nullptr, &got, &buf), ERROR_SUCCESS);
        QVERIFY(got == value);

        RegistryHive other(hkcuFile());
        // Emptied so that the comparison below cannot pass on the value left from the first read.
        got = RegData();
        buf = size;
        QCOMPARE(other.queryValue(kKey, QStringLiteral("Value"), &gotType, &got, &buf), ERROR_SUCCESS);
        QVERIFY(got == value);

        QJsonParseError err{};
        QJsonDocument::fromJson(readAll(hkcuFile()), &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
    }

    void typeMustMatchData_data()
    {
        QTest::addColumn<uint>("type");
        QTest::addColumn<bool>("stringData");
        QTest::newRow("dword given text") << uint(REG_DWORD) << true;
        QTest::newRow("string given number") << uint(REG_SZ) << false;
        QTest::newRow("unsupported type") << 3u << true;
    }
    void typeMustMatchData()
    {
        QFETCH(uint, type);
        QFETCH(bool, stringData);
        Key k;
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
        const RegData data = stringData ? RegData(QStringLiteral("7")) : RegData(DWORD(7));
        // The type and the kind of data are checked before anything is stored, as the query on the
        // next line confirms: the value does not exist.
        QCOMPARE(RegSetValueEx(k.h, QStringLiteral("V"), type, data), ERROR_INVALID_PARAMETER);
        QCOMPARE(RegQueryValueEx(k.h, QStringLiteral("V"), nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    }

    void namesIgnoreCase_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("upper path, upper name") << QStringLiteral("SOFTWARE\\BREVANE\\TEST") << QStringLiteral("USERECENT");
        QTest::newRow("lower path, lower name") << QStringLiteral("software\\brevane\\test") << QStringLiteral("userecent");
        // Leading, doubled and trailing backslashes are dropped, so this still names the same
        // three-level key.
        QTest::newRow("stray backslashes") << QStringLiteral("\\Software\\\\Brevane\\Test\\") << QStringLiteral("UseRecent");
    }
    void namesIgnoreCase()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        {
            Key k;
            QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
            QCOMPARE(RegSetValueEx(k.h, QStringLiteral("UseRecent"), REG_DWORD, RegData(DWORD(1))), ERROR_SUCCESS);
        }
        Key k;
        DWORD disposition = 0;
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &k.h, &disposition), ERROR_SUCCESS);
        // Opening rather than creating is the proof that the other spelling was recognized as the
        // same key.
        QCOMPARE(disposition, REG_OPENED_EXISTING_KEY);
        RegData got;
        DWORD size = 4;
        QCOMPARE(RegQueryValueEx(k.h, name, nullptr, &got, &size), ERROR_SUCCESS);
        QCOMPARE(std::get<DWORD>(got), DWORD(1));
        // Writing under the other spelling replaces the value; the stored
        // names keep the case they were created with.
        QCOMPARE(RegSetValueEx(k.h, name, REG_DWORD, RegData(DWORD(2))), ERROR_SUCCESS);
        // The file is read directly because the calls ignore case and could not tell which
        // spelling was stored.
        const QJsonObject keys = QJsonDocument::fromJson(readAll(hkcuFile())).object().value("keys").toObject();
        QCOMPARE(keys.size(), 3); // Software, Software\Brevane, Software\Brevane\Test
        const QJsonObject values = keys.value(kKey).toObject();
        // A single entry shows that the write replaced UseRecent and did not add a second name
        // beside it.
        QCOMPARE(values.keys(), QStringList{QStringLiteral("UseRecent")});
        QCOMPARE(values.value("UseRecent").toObject().value("data").toInt(), 2);
    }

    void createAndOpen()
    {
        Key missing;
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &missing.h), ERROR_FILE_NOT_FOUND);
        QVERIFY(!missing.h);
        QVERIFY(!QFile::exists(hkcuFile())); // opening never writes

        Key k;
        DWORD disposition = 0;
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k.h, &disposition), ERROR_SUCCESS);
        QCOMPARE(disposition, REG_CREATED_NEW_KEY);
        Key parent;
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Brevane"), KEY_READ, &parent.h), ERROR_SUCCESS);

        // A sub key relative to an open key; a read-only parent may not create.
        Key sub;
        // The parent was opened with KEY_READ, and creating a sub key needs write access on the
        // handle it is created through, whatever access is asked for the new key.
        QCOMPARE(RegCreateKeyEx(parent.h, QStringLiteral("Sub"), 0, KEY_ALL_ACCESS, &sub.h), ERROR_ACCESS_DENIED);
        QCOMPARE(RegCreateKeyEx(k.h, QStringLiteral("Sub"), 0, KEY_ALL_ACCESS, &sub.h, &disposition), ERROR_SUCCESS);
        QCOMPARE(disposition, REG_CREATED_NEW_KEY);
        QCOMPARE(RegSetValueEx(sub.h, QStringLiteral("X"), REG_SZ, RegData(QStringLiteral("y"))), ERROR_SUCCESS);
        RegistryHive hive(hkcuFile());
        // Looks up "sub" and "x" although "Sub" and "X" were created, so the hive class ignores
        // case by itself, without the calls above it.
        QCOMPARE(hive.queryValue(kKey + QStringLiteral("\\sub"), QStringLiteral("x"), nullptr, nullptr, nullptr),
                 ERROR_SUCCESS);

        // Other hives live in their own files.
        Key lm;
        // The same path exists under HKEY_CURRENT_USER by now, so finding it here would mean that
        // the two roots share their data.
        QCOMPARE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, KEY_READ, &lm.h), ERROR_FILE_NOT_FOUND);
        // The address of a local variable is no open key, and closing it must give an error status
        // instead of being followed as if it were one.
        QCOMPARE(RegCloseKey(reinterpret_cast<HKEY>(&disposition)), LONG(6));
    }

    void bufferSizes_data()
    {
        QTest::addColumn<bool>("isString");
        QTest::addColumn<uint>("buffer");
        QTest::addColumn<int>("status");
        // The size reported back is the size needed, on success as well as on ERROR_MORE_DATA, so
        // a caller can retry with a buffer that fits.
        QTest::addColumn<uint>("sizeAfter");
        // "abc" takes 8 bytes with its null.
        QTest::newRow("string, exact buffer") << true << 8u << int(ERROR_SUCCESS) << 8u;
        QTest::newRow("string, large buffer") << true << 400u << int(ERROR_SUCCESS) << 8u;
        // 7 is less than the 8 bytes needed, and there is no partial copy: the value arrives whole
        // or not at all.
        QTest::newRow("string, one byte short") << true << 7u << int(ERROR_MORE_DATA) << 8u;
        QTest::newRow("string, no buffer") << true << 0u << int(ERROR_MORE_DATA) << 8u;
        QTest::newRow("dword, exact") << false << 4u << int(ERROR_SUCCESS) << 4u;
        QTest::newRow("dword, short") << false << 3u << int(ERROR_MORE_DATA) << 4u;
    }
    void bufferSizes()
    {
        QFETCH(bool, isString);
        QFETCH(uint, buffer);
        QFETCH(int, status);
        QFETCH(uint, sizeAfter);
        Key k;
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
        const RegData stored = isString ? RegData(QStringLiteral("abc")) : RegData(DWORD(42));
        QCOMPARE(RegSetValueEx(k.h, QStringLiteral("V"), isString ? REG_SZ : REG_DWORD, stored), ERROR_SUCCESS);
        // A recognizable value placed in the output beforehand, to show that a call which fails
        // for lack of room leaves it alone.
        const RegData sentinel = QStringLiteral("untouched");
        RegData got = sentinel;
        DWORD size = buffer;
        DWORD type = REG_NONE;
        QCOMPARE(RegQueryValueEx(k.h, QStringLiteral("V"), &type, &got, &size), LONG(status));
        QCOMPARE(size, DWORD(sizeAfter));
        // The type is reported even when the data does not fit.
        QCOMPARE(type, isString ? REG_SZ : REG_DWORD);
        QVERIFY(got == (status == ERROR_SUCCESS ? stored : sentinel));
    }

    void deleteValue()
    {
        Key k;
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
        QCOMPARE(RegSetValueEx(k.h, QStringLiteral("Gone"), REG_SZ, RegData(QStringLiteral("x"))), ERROR_SUCCESS);
        QCOMPARE(RegSetValueEx(k.h, QStringLiteral("Kept"), REG_SZ, RegData(QStringLiteral("y"))), ERROR_SUCCESS);
        // Deletes under another spelling. The second delete below then finds nothing and says so,
        // and the neighbouring value is still there.
        QCOMPARE(RegDeleteValue(k.h, QStringLiteral("GONE")), ERROR_SUCCESS);
        QCOMPARE(RegQueryValueEx(k.h, QStringLiteral("Gone"), nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
        QCOMPARE(RegDeleteValue(k.h, QStringLiteral("Gone")), ERROR_FILE_NOT_FOUND);
        QCOMPARE(RegQueryValueEx(k.h, QStringLiteral("Kept"), nullptr, nullptr, nullptr), ERROR_SUCCESS);
    }

    void accessRights_data()
    {
        QTest::addColumn<uint>("access");
        QTest::addColumn<QString>("op");
        QTest::newRow("read-only key, set") << uint(KEY_READ) << QStringLiteral("set");
        QTest::newRow("read-only key, delete") << uint(KEY_READ) << QStringLiteral("delete");
        QTest::newRow("write-only key, query") << uint(KEY_WRITE) << QStringLiteral("query");
    }
    void accessRights()
    {
        QFETCH(uint, access);
        QFETCH(QString, op);
        // The value has to exist, or a refused query or delete could not be told from one that
        // found nothing.
        QCOMPARE(setString(kKey, QStringLiteral("V"), QStringLiteral("old")), ERROR_SUCCESS);
        const QByteArray before = readAll(hkcuFile());
        Key k;
        // Opening with limited access succeeds; the missing right shows only when an operation
        // needs it.
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, access, &k.h), ERROR_SUCCESS);
        LONG rc = 0;
        if (op == QLatin1String("set"))
            rc = RegSetValueEx(k.h, QStringLiteral("V"), REG_SZ, RegData(QStringLiteral("new")));
        else if (op == QLatin1String("delete"))
            rc = RegDeleteValue(k.h, QStringLiteral("V"));
        else
            rc = RegQueryValueEx(k.h, QStringLiteral("V"), nullptr, nullptr, nullptr);
        QCOMPARE(rc, ERROR_ACCESS_DENIED);
        // Comparing all the bytes shows that a refused call changed nothing in the file, not
        // merely that the value is the same.
        QCOMPARE(readAll(hkcuFile()), before);
    }

    // Two hive objects on one file stand for two processes: each write is
    // made on the file as it is now, so neither loses the other's values.
    void secondWriterIsSeen()
    {
        // Both objects are made before the first write, so neither can have picked up the other's
        // values when it was constructed.
        RegistryHive a(hkcuFile());
        RegistryHive b(hkcuFile());
        QCOMPARE(a.setValue(kKey, QStringLiteral("FromA"), REG_SZ, RegData(QStringLiteral("a"))), ERROR_SUCCESS);
        QCOMPARE(b.setValue(kKey, QStringLiteral("FromB"), REG_DWORD, RegData(DWORD(2))), ERROR_SUCCESS);
        // This is the write that would drop FromB if a saved its own earlier picture of the file
        // instead of starting from the current one.
        QCOMPARE(a.setValue(kKey, QStringLiteral("FromA2"), REG_SZ, RegData(QStringLiteral("a2"))), ERROR_SUCCESS);
        RegData got;
        DWORD size = 4;
        QCOMPARE(a.queryValue(kKey, QStringLiteral("FromB"), nullptr, &got, &size), ERROR_SUCCESS);
        QCOMPARE(std::get<DWORD>(got), DWORD(2));
        QCOMPARE(b.queryValue(kKey, QStringLiteral("FromA"), nullptr, nullptr, nullptr), ERROR_SUCCESS);
        QCOMPARE(b.queryValue(kKey, QStringLiteral("FromA2"), nullptr, nullptr, nullptr), ERROR_SUCCESS);
    }

    void concurrentWritersLoseNothing()
    {
        constexpr int kThreads = 4;
        constexpr int kWrites = 20;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value, since the loop goes on changing t while the
            // threads run.
            threads.emplace_back(QThread::create([t] {
                // A hive object per thread, like a process of its own.
                RegistryHive hive(RegistryHiveFile(HKEY_CURRENT_USER));
                // Results are not checked inside the threads. The names T0_0 to T3_19 are all
                // different, so a failed or overwritten write shows up as fewer values in the
                // final count.
                for (int i = 0; i < kWrites; ++i)
                    hive.setValue(kKey, QStringLiteral("T%1_%2").arg(t).arg(i), REG_DWORD, RegData(DWORD(i)));
            }));
            threads.back()->start();
        }
        for (auto& th : threads)
            QVERIFY(th->wait(60000));
        const QByteArray bytes = readAll(hkcuFile());
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        // 4 threads with 20 writes each must leave 80 values.
        QCOMPARE(doc.object().value("keys").toObject().value(kKey).toObject().size(), kThreads * kWrites);
        // Neither temporary files nor the lock are left behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("HKEY_CURRENT_USER.json")});
    }

    void keepsMembersItDoesNotKnow()
    {
        // A top-level member the registry has no use for must survive a write, although writing
        // replaces the contents of the file.
        writeAll(hkcuFile(), R"({"comment": "hand edited", "keys": {}})");
        QCOMPARE(setString(kKey, QStringLiteral("V"), QStringLiteral("x")), ERROR_SUCCESS);
        const QJsonObject top = QJsonDocument::fromJson(readAll(hkcuFile())).object();
        QCOMPARE(top.value("comment").toString(), QStringLiteral("hand edited"));
    }

    void readOnlyHive_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("set string") << QStringLiteral("setString");
        QTest::newRow("set dword") << QStringLiteral("setDword");
        QTest::newRow("delete value") << QStringLiteral("delete");
        QTest::newRow("create missing key, read access") << QStringLiteral("createMissingRead");
        QTest::newRow("create existing key, write access") << QStringLiteral("createExistingWrite");
        QTest::newRow("open existing key, write access") << QStringLiteral("openExistingWrite");
        QTest::newRow("set through a key opened before") << QStringLiteral("setThroughOldHandle");
    }
    void readOnlyHive()
    {
        QFETCH(QString, op);
        // The value has to be stored first, because nothing can be written once the file is
        // read-only.
        QCOMPARE(setString(kKey, QStringLiteral("V"), QStringLiteral("old")), ERROR_SUCCESS);
        Key old;
        // Opened while the file can still be written, so this handle has full rights and a later
        // refusal must come from checking the file at the time of the write.
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &old.h), ERROR_SUCCESS);
        makeReadOnly(hkcuFile());
        const QByteArray before = readAll(hkcuFile());

        Key k;
        LONG rc = 0;
        if (op == QLatin1String("setThroughOldHandle")) {
            rc = RegSetValueEx(old.h, QStringLiteral("V"), REG_SZ, RegData(QStringLiteral("new")));
        } else if (op == QLatin1String("createMissingRead")) {
            // Read access is enough for an existing key, but this one is missing, and creating it
            // would mean writing the file.
            rc = RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Other"), 0, KEY_READ, &k.h);
        } else if (op == QLatin1String("createExistingWrite")) {
            // Nothing would need to be written to open this key, yet asking for write access is
            // refused at once and not at the first set.
            rc = RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ | KEY_WRITE, &k.h);
        } else if (op == QLatin1String("openExistingWrite")) {
            rc = RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_WRITE, &k.h);
        } else {
            // The root handle carries every right; only the file says no.
            if (op == QLatin1String("setString"))
                rc = RegSetValueEx(HKEY_CURRENT_USER, QStringLiteral("V"), REG_SZ, RegData(QStringLiteral("x")));
            else if (op == QLatin1String("setDword"))
                rc = RegSetValueEx(HKEY_CURRENT_USER, QStringLiteral("V"), REG_DWORD, RegData(DWORD(1)));
            else
                rc = RegDeleteValue(old.h, QStringLiteral("V"));
        }
        QCOMPARE(rc, ERROR_ACCESS_DENIED);
        // A refused open or create must leave the handle null; the cases that work through other
        // handles never touch it.
        QVERIFY(!k.h);
        QCOMPARE(readAll(hkcuFile()), before);
        // Replacing a file by renaming another over it needs rights on the folder only, so a hive
        // could be replaced despite being read-only. The permission is checked to show that this
        // did not happen.
        QVERIFY(!(QFile::permissions(hkcuFile()) & QFile::WriteOwner));
        // Reading still works, and a read-only hive is normal, not a problem.
        Key r;
        // With read access, create on an existing key amounts to an open, so it works even though
        // the file cannot be written.
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &r.h), ERROR_SUCCESS);
        RegData got;
        DWORD size = 400;
        QCOMPARE(RegQueryValueEx(r.h, QStringLiteral("V"), nullptr, &got, &size), ERROR_SUCCESS);
        QCOMPARE(std::get<QString>(got), QStringLiteral("old"));
        QCOMPARE(RegistryProblem(), QString());
    }

    void corruptHive_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");
        const QByteArray good = R"({"keys": {"Software\\Brevane\\Test": {"V": {"type": "REG_SZ", "data": "x"}}}})";
        // The last 7 characters are "x" with its quotes and the four closing braces, so the text
        // breaks off where the value should start.
        QTest::newRow("truncated") << good.left(good.size() - 7) << QStringLiteral("not valid JSON");
        // The length is given because the data begins with a null byte, at which a plain C string
        // would end: 2 bytes and 7 letters make 9.
        QTest::newRow("garbage") << QByteArray("\x00\x01garbage", 9) << QStringLiteral("not valid JSON");
        // A file with no content counts as damaged, unlike a missing file, which simply holds no
        // keys.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("empty");
        QTest::newRow("array") << QByteArray("[1,2]") << QStringLiteral("JSON object");
        QTest::newRow("dword as text")
            << QByteArray(R"({"keys": {"A": {"V": {"type": "REG_DWORD", "data": "7"}}}})")
            << QStringLiteral("not a number");
        // 4294967296 is one more than the largest 32-bit value, and is refused rather than cut
        // down to 0.
        QTest::newRow("dword out of range")
            << QByteArray(R"({"keys": {"A": {"V": {"type": "REG_DWORD", "data": 4294967296}}}})")
            << QStringLiteral("not a number");
        QTest::newRow("unknown type")
            << QByteArray(R"({"keys": {"A": {"V": {"type": "REG_QWORD", "data": 1}}}})")
            << QStringLiteral("unknown type \"REG_QWORD\"");
        // Lookups ignore case, so a request for either key would match both.
        QTest::newRow("keys differing in case") << QByteArray(R"({"keys": {"A": {}, "a": {}}})")
                                                << QStringLiteral("differ only in case");
    }
    void corruptHive()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        writeAll(hkcuFile(), content);

        Key k;
        // The same Key can serve both calls because both must fail and leave no handle behind.
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("A"), KEY_READ, &k.h), ERROR_INVALID_DATA);
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, QStringLiteral("New"), 0, KEY_ALL_ACCESS, &k.h), ERROR_INVALID_DATA);
        // Only key A is damaged in some rows, yet a value on the root is refused too: one bad
        // entry makes the whole hive unusable.
        QCOMPARE(RegSetValueEx(HKEY_CURRENT_USER, QStringLiteral("V"), REG_DWORD, RegData(DWORD(1))), ERROR_INVALID_DATA);
        QCOMPARE(RegQueryValueEx(HKEY_CURRENT_USER, QStringLiteral("V"), nullptr, nullptr, nullptr), ERROR_INVALID_DATA);
        // The damaged content is kept as it is, so whoever repairs the file still has everything
        // that was in it.
        QCOMPARE(readAll(hkcuFile()), content);

        const QString problem = RegistryProblem();
        QVERIFY2(problem.contains(QDir::toNativeSeparators(hkcuFile())), qPrintable(problem));
        QVERIFY2(problem.contains(cause), qPrintable(problem));
        // The program shows it once, not once per call.
        QCOMPARE(TakeRegistryProblem(), problem);
        // Fails for the same reason as before, and a problem already taken must not be reported
        // anew by the repeat.
        RegQueryValueEx(HKEY_CURRENT_USER, QStringLiteral("V"), nullptr, nullptr, nullptr);
        QCOMPARE(TakeRegistryProblem(), QString());

        // Once the file is repaired, the hive works and the problem is gone.
        writeAll(hkcuFile(), R"({"keys": {}})");
        QCOMPARE(RegSetValueEx(HKEY_CURRENT_USER, QStringLiteral("V"), REG_DWORD, RegData(DWORD(1))), ERROR_SUCCESS);
        QCOMPARE(RegistryProblem(), QString());
    }

    void rootFolder_data()
    {
        QTest::addColumn<QString>("explicitRoot");
        QTest::addColumn<QString>("envDir");
        QTest::addColumn<QString>("stateHome");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        // The rows go down the order of precedence: an explicit root, then KOVARIN_REGISTRY_DIR,
        // then XDG_STATE_HOME, then a folder under the home directory.
        QTest::newRow("setting wins") << "/srv/reg" << "/env/reg" << "/state" << "/srv/reg";
        QTest::newRow("environment") << QString() << "/env/reg" << "/state" << "/env/reg";
        QTest::newRow("xdg state home") << QString() << QString() << "/state" << "/state/kovarin/registry";
        // A relative path would depend on the current directory, so "state" is passed over and the
        // default below the home folder applies.
        QTest::newRow("relative state home ignored")
            << QString() << QString() << "state" << home + "/.local/state/kovarin/registry";
        QTest::newRow("default") << QString() << QString() << QString() << home + "/.local/state/kovarin/registry";
    }
    void rootFolder()
    {
        QFETCH(QString, explicitRoot);
        QFETCH(QString, envDir);
        QFETCH(QString, stateHome);
        QFETCH(QString, expected);
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        // Recorded separately because an unset variable and an empty one both read as empty bytes,
        // and must be put back differently.
        const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        // A failed QCOMPARE returns from the test at once, so the restoring is left to a guard
        // that runs on that path too.
        auto restore = qScopeGuard([&] {
            SetRegistryRoot(QString());
            if (hadState)
                qputenv("XDG_STATE_HOME", savedState);
            else
                qunsetenv("XDG_STATE_HOME");
        });
        SetRegistryRoot(explicitRoot);
        if (envDir.isEmpty())
            qunsetenv("KOVARIN_REGISTRY_DIR");
        else
            qputenv("KOVARIN_REGISTRY_DIR", envDir.toLocal8Bit());
        if (stateHome.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", stateHome.toLocal8Bit());
        QCOMPARE(RegistryRoot(), expected);
        // The other root lives in the same folder, under a file name made from the name of the
        // root key.
        QCOMPARE(RegistryHiveFile(HKEY_LOCAL_MACHINE), expected + "/HKEY_LOCAL_MACHINE.json");
    }

    void profile_data()
    {
        QTest::addColumn<QString>("written"); // "string", "int" or "" for nothing
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string") << "string" << "string" << "/tmp/relumen";
        // Negative numbers must keep their sign: -1 may not come back as 4294967295.
        QTest::newRow("int") << "int" << "int" << "-1";
        QTest::newRow("missing string gives default") << "" << "string" << "default";
        QTest::newRow("missing int gives default") << "" << "int" << "99";
        // An entry of the other type counts as missing. Nothing is converted, so the number -1 is
        // not read as the text "-1" in the next row either.
        QTest::newRow("string read as int gives default") << "string" << "int" << "99";
        QTest::newRow("int read as string gives default") << "int" << "string" << "default";
    }
    void profile()
    {
        QFETCH(QString, written);
        QFETCH(QString, read);
        QFETCH(QString, expected);
        const QString section = QStringLiteral("Relumen");
        const QString entry = QStringLiteral("Temp folder");
        if (written == QLatin1String("string"))
            QVERIFY(WriteProfileString(section, entry, QStringLiteral("/tmp/relumen")));
        else if (written == QLatin1String("int"))
            QVERIFY(WriteProfileInt(section, entry, -1));
        else
            QVERIFY(!QFile::exists(hkcuFile()));
        // Numbers are turned into text so that one expected column can serve both kinds of read.
        const QString got = read == QLatin1String("string")
                                ? GetProfileString(section, entry, QStringLiteral("default"))
                                : QString::number(GetProfileInt(section, entry, 99));
        QCOMPARE(got, expected);
        // Reading never creates the section.
        QCOMPARE(QFile::exists(hkcuFile()), !written.isEmpty());
        if (!written.isEmpty()) {
            RegistryHive hive(hkcuFile());
            // Shows where a section ends up: as a sub key named after it, below the program's own
            // key.
            QCOMPARE(hive.queryValue(QStringLiteral("Software\\Brevane\\Kovarin\\Relumen"), entry, nullptr, nullptr, nullptr),
                     ERROR_SUCCESS);
            QVERIFY(DeleteProfileEntry(section, entry));
            // Once deleted, the entry behaves like one that never existed and the caller's default
            // is returned.
            QCOMPARE(GetProfileString(section, entry, QStringLiteral("gone")), QStringLiteral("gone"));
        }
    }

    // A write the system refuses reports what the system said, not a
    // refusal of access, and leaves the file as it was.
    void writeFailureNamesItsCause_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // The expected wording is taken from the system for the same error code, so the check does
        // not depend on the language of its messages.
        QTest::newRow("file size limit") << "size limit" << int(ERROR_FILE_TOO_LARGE) << qt_error_string(EFBIG);
        QTest::newRow("registry folder under a file")
            << "folder under a file" << int(ERROR_PATH_NOT_FOUND) << qt_error_string(ENOTDIR);
    }
    void writeFailureNamesItsCause()
    {
        QFETCH(QString, cause);
        QFETCH(int, status);
        QFETCH(QString, said);
        QCOMPARE(setString(kKey, QStringLiteral("V"), QStringLiteral("old")), ERROR_SUCCESS);
        const QByteArray before = readAll(hkcuFile());
        // 4000 characters cannot fit within the 512 bytes allowed below, so the write is certain
        // to hit the limit.
        const QString big(4000, QLatin1Char('x'));

        LONG rc = ERROR_SUCCESS;
        QString file = hkcuFile();
        if (cause == QLatin1String("size limit")) {
            // As on a full disk: the temporary copy cannot be written out.
            rlimit saved{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
            // signal ignored the write fails with EFBIG instead, which is the error under test.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            // Only the soft limit is lowered. The hard limit stays as it was, so the old value can
            // be set again without special rights.
            small.rlim_cur = 512;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            rc = setString(kKey, QStringLiteral("V"), big);
            // Put back before any result is checked: a failed check would leave the test with the
            // limit still in force, and it applies to every file the process writes.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        } else {
            // A plain file stands where a folder is needed, so the registry folder below it cannot
            // be created and the system answers ENOTDIR.
            writeAll(m_dir->path() + QStringLiteral("/plain"), "x");
            SetRegistryRoot(m_dir->path() + QStringLiteral("/plain/registry"));
            // Taken while the changed root is in force, because the message must name the file
            // that could not be written and not the one in the scratch folder.
            file = hkcuFile();
            rc = setString(kKey, QStringLiteral("V"), big);
            SetRegistryRoot(QString());
        }
        QCOMPARE(rc, LONG(status));
        // The root has been reset by now, so in both cases this reads the original hive again,
        // with its old value.
        QCOMPARE(readAll(hkcuFile()), before);
        const QString problem = RegistryProblem();
        QVERIFY2(problem.contains(QDir::toNativeSeparators(file)), qPrintable(problem));
        QVERIFY2(problem.contains(said), qPrintable(problem));
        // Nothing of the failed write is left beside the hive.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("HKEY_CURRENT_USER*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("HKEY_CURRENT_USER.json")});
    }

    // A lock file that names no live writer does not hold writes up.
    void deadWritersLockIsTakenAtOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02 not a lock\n");
        // Follows the layout QLockFile writes: process id, program name and host name, one per
        // line. The id is far above any that Linux hands out. The host must be this machine, since
        // a process id says nothing about processes on another one.
        QTest::newRow("process that has ended")
            << QByteArray("2147483000\ntst_registry\n") + QSysInfo::machineHostName().toUtf8() + "\n";
    }
    void deadWritersLockIsTakenAtOnce()
    {
        QFETCH(QByteArray, content);
        QCOMPARE(setString(kKey, QStringLiteral("V"), QStringLiteral("old")), ERROR_SUCCESS);
        // The lock sits beside the hive, under the same name with .lock added. A different name
        // here would leave the planted file unnoticed and the test without meaning.
        const QString lock = hkcuFile() + QStringLiteral(".lock");
        writeAll(lock, content);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(setString(kKey, QStringLiteral("V"), QStringLiteral("new")), ERROR_SUCCESS);
        // Success alone is not enough, since waiting for the old lock to expire would also end in
        // success; the time limit tells the two apart.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFile::exists(lock));
        RegData got;
        DWORD size = 400;
        // Read through a new hive object, so the value must have come from the file.
        QCOMPARE(RegistryHive(hkcuFile()).queryValue(kKey, QStringLiteral("V"), nullptr, &got, &size), ERROR_SUCCESS);
        QCOMPARE(std::get<QString>(got), QStringLiteral("new"));
    }

    // A writer still making its lock file holds it: an empty file it holds
    // is not taken from it.
    void heldLockIsNotTaken()
    {
        const QString lock = m_dir->path() + QStringLiteral("/held.lock");
        writeAll(lock, QByteArray());
        const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // An flock belongs to the opened file and not to the process, so this descriptor blocks
        // another opening of the same file even within one process. That lets the test play both
        // writers.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QVERIFY(!RemoveOwnerlessLockFile(lock));
        QVERIFY(QFile::exists(lock));
        QLockFile other(lock);
        // Waits up to 50 ms and must give up, because the lock is held throughout.
        QVERIFY(!TryLockFile(other, lock, 50));
        QCOMPARE(other.error(), QLockFile::LockFailedError);
        // The descriptor is closed by hand next, which also releases the flock. Without the
        // dismissal the guard would close the same number again at the end, when it might belong
        // to another file.
        closeFd.dismiss();
        ::close(fd);
        // Taken once it is too old to be a writer's file between its
        // creation and its first write.
        QVERIFY(TryLockFile(other, lock, 1000));
    }

    void profileOnReadOnlyHive()
    {
        QVERIFY(WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("N"), 1));
        makeReadOnly(hkcuFile());
        // Changing an existing entry and adding one in a new section must both report failure, and
        // the old number must still be readable.
        QVERIFY(!WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("N"), 2));
        QVERIFY(!WriteProfileString(QStringLiteral("Other"), QStringLiteral("S"), QStringLiteral("x")));
        QCOMPARE(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("N"), 0), 1);
    }
};

// Nothing here uses widgets, so the tests run with a plain QCoreApplication and need no display.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
