/*
 * Turns the bytes of a JSON lab file into LabHost records, and a LabHost back into a JSON object.
 * ParseLab checks the top level and passes the host entries in turn to readHost, with one shared
 * Reader that hands out defaults after a problem, so reading can go on until ParseLab looks at
 * failed(). Many nested records go through a Fields table, walked by FieldReader on the way in and
 * by FieldWriter on the way out, so both directions use the same keys. The loaded objects are kept
 * in the extra members, and WriteLabHost starts from them so that keys unknown here survive a load
 * and a save. The caller's outputs are set only once the last host has passed.
 */
#include "sim/labjson.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace {

// Reads typed values out of lab.json, keeping the first problem met with
// the key it was found under.
class Reader {
public:
    // Empty means no problem so far. It doubles as the failure flag, and a stored message is never
    // empty because it holds at least the quotes around the key.
    QString problem;

    bool failed() const { return !problem.isEmpty(); }
    // Later calls do nothing once a problem is held, so callers may carry on with default values
    // after a failure and the message still points at the first cause. The two-argument arg()
    // fills both places in one pass, so a key from the file that itself contains "%2" is not
    // expanded.
    void fail(const QString& where, const QString& what)
    {
        if (problem.isEmpty())
            problem = QStringLiteral("\"%1\" %2").arg(where, what);
    }

    // A missing, null or wrongly typed value comes back from typed() as undefined, so isBool() is
    // the single test for falling back to def.
    bool boolean(const QJsonObject& o, const QString& key, bool def, const QString& where)
    {
        const QJsonValue v = typed(o, key, QJsonValue::Bool, "must be true or false", where);
        return v.isBool() ? v.toBool() : def;
    }

    // A missing or null key gives a null QString, which callers such as readAce test with isNull()
    // to tell "not given" from a given value.
    QString string(const QJsonObject& o, const QString& key, const QString& where)
    {
        return typed(o, key, QJsonValue::String, "must be a string or null", where).toString();
    }

    // Numbers as JSON numbers or as strings in decimal or "0x" hex; a value
    // with the top bit set may be written unsigned or negative.
    qint64 number(const QJsonValue& v, qint64 def, qint64 min, qint64 max, const QString& where)
    {
        // Missing and null count as "not given" and are no problem, even when def itself lies
        // outside min to max.
        if (v.isUndefined() || v.isNull())
            return def;
        qint64 n = 0;
        // Stays false for booleans, lists and objects, which match neither branch below and so end
        // in the range message.
        bool ok = false;
        if (v.isDouble()) {
            const double d = v.toDouble();
            // Converting a double outside the 64-bit range is undefined.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                // The cast drops a fraction, and comparing back catches it: 1.5 becomes 1, and 1.0
                // differs from 1.5, so the value is refused instead of rounded.
                n = static_cast<qint64>(d);
                ok = static_cast<double>(n) == d;
            }
        } else if (v.isString()) {
            // The prefix is cut off before parsing: "0x80004005" is read as "80004005" in base 16
            // and gives 2147500037. Text without the prefix must be plain decimal, so "1F" fails.
            const QString s = v.toString().trimmed();
            if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                n = s.mid(2).toLongLong(&ok, 16);
            else
                n = s.toLongLong(&ok, 10);
        }
        // One check covers unreadable text, a fraction, a wrong type and a value out of range. The
        // caller gets def, so what it stores still fits its narrower type.
        if (!ok || n < min || n > max) {
            fail(where, QStringLiteral("must be a number from %1 to %2").arg(min).arg(max));
            return def;
        }
        return n;
    }

    // Takes the same path as the overload above, with the key appended to where. That is why where
    // has to be empty or end in a dot.
    qint64 number(const QJsonObject& o, const QString& key, qint64 def, qint64 min, qint64 max,
                  const QString& where)
    {
        return number(o.value(key), def, min, max, where + key);
    }

    // Accepts the signed and the unsigned spelling of the same 32 bits: -2147467259, 2147500037
    // and "0x80004005" give the same HRESULT. The step through uint32_t folds the three together.
    HRESULT hr(const QJsonObject& o, const QString& key, HRESULT def, const QString& where)
    {
        const qint64 n = number(o, key, def, INT32_MIN, UINT32_MAX, where);
        return static_cast<HRESULT>(static_cast<uint32_t>(n));
    }

    // A missing or null key gives an empty list. At the first entry that is not a string the
    // problem is noted and the strings before it are returned.
    QStringList strings(const QJsonObject& o, const QString& key, const QString& where)
    {
        QStringList out;
        for (const QJsonValue& e : typed(o, key, QJsonValue::Array, "must be a list of strings", where).toArray()) {
            if (!e.isString()) {
                fail(where + key, QStringLiteral("must be a list of strings"));
                return out;
            }
            out << e.toString();
        }
        return out;
    }

    // Gives an empty object for a missing or null key, so callers can read the nested fields
    // straight away and get their defaults without a check of their own.
    QJsonObject object(const QJsonObject& o, const QString& key, const QString& where)
    {
        return typed(o, key, QJsonValue::Object, "must be an object", where).toObject();
    }

    // Like object(), gives an empty list when the key is missing, null or of another type; in the
    // last case the problem is already noted.
    QJsonArray array(const QJsonObject& o, const QString& key, const QString& where)
    {
        return typed(o, key, QJsonValue::Array, "must be a list", where).toArray();
    }

    // Hands each entry of the list under key, which must be an object, to
    // read with its place ("key[i]."); the walk ends at the first problem.
    template <class Read>
    void eachObject(const QJsonObject& o, const QString& key, const QString& where, Read read)
    {
        const QJsonArray a = array(o, key, where);
        // Since failed() looks at the whole Reader, a problem noted before this call also keeps
        // the entries from being read, and the caller then sees an empty or shortened list.
        for (int i = 0; i < a.size() && !failed(); ++i) {
            const QString at = where + key + QStringLiteral("[%1]").arg(i);
            if (!a.at(i).isObject()) {
                fail(at, QStringLiteral("must be an object"));
                return;
            }
            // The trailing dot lets read append a key directly, so nested lists build places such
            // as "hosts[0].shares[2].name".
            read(a.at(i).toObject(), at + QLatin1Char('.'));
        }
    }

private:
    // The value under key when it is of that type; undefined for a missing
    // or null one, and for one of another type, whose problem is noted.
    QJsonValue typed(const QJsonObject& o, const QString& key, QJsonValue::Type type, const char* must,
                     const QString& where)
    {
        const QJsonValue v = o.value(key);
        // Null is folded into undefined here so that the callers above need to handle just one
        // "not given" case.
        if (v.isUndefined() || v.isNull())
            return QJsonValue(QJsonValue::Undefined);
        if (v.type() != type) {
            fail(where + key, QString::fromLatin1(must));
            return QJsonValue(QJsonValue::Undefined);
        }
        return v;
    }
};

// Pads to eight digits, so 5 becomes "0x00000005". Upper case is applied to the digits before the
// prefix is joined, which keeps the "x" small; Reader::number reads the result back.
QString hex(uint32_t v) { return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0')); }

// Reads one entry of a share's access list. Nothing is returned only when the value is no object;
// an entry with another problem is still returned, but the Reader has then failed and ParseLab
// drops the host. Here where has no trailing dot, because some messages are about the entry
// itself.
std::optional<LabAce> readAce(Reader& r, const QJsonValue& v, const QString& where)
{
    if (!v.isObject()) {
        r.fail(where, QStringLiteral("must be an object with \"name\" or \"sid\""));
        return std::nullopt;
    }
    const QJsonObject o = v.toObject();
    LabAce ace;
    // Keeps the object as loaded, so that WriteLabHost can hand back keys that are not read here.
    ace.extra = o;
    ace.name = r.string(o, QStringLiteral("name"), where + QLatin1Char('.'));
    ace.sid = r.string(o, QStringLiteral("sid"), where + QLatin1Char('.'));
    // The two flags are equal when both fields are filled or both are empty, so this one
    // comparison refuses both cases.
    if (ace.name.isEmpty() == ace.sid.isEmpty())
        r.fail(where, QStringLiteral("must name exactly one of \"name\" and \"sid\""));
    // The default is what LabAce starts with, not zero.
    ace.access = static_cast<DWORD>(r.number(o, QStringLiteral("access"), ace.access, 0, UINT32_MAX, where + QLatin1Char('.')));
    const QString mode = r.string(o, QStringLiteral("mode"), where + QLatin1Char('.'));
    // A null string means that no mode was given, and the default of LabAce stands. A given mode
    // is compared with case, so "Deny" is refused.
    if (!mode.isNull()) {
        if (mode != QLatin1String("set") && mode != QLatin1String("grant") && mode != QLatin1String("deny"))
            r.fail(where + QStringLiteral(".mode"), QStringLiteral("must be \"set\", \"grant\" or \"deny\""));
        ace.mode = mode;
    }
    return ace;
}

// Reads the old backup sets of a host; writeOldBackups is the counterpart and must use the same
// keys. Drive numbers have to lie between 0 and 25 and are 0 when missing. Groups keep the order
// of the file, which writeOldBackups relies on to find their loaded objects again.
KVR_OLD_BACKUP_INFO readOldBackups(Reader& r, const QJsonObject& o, const QString& where)
{
    KVR_OLD_BACKUP_INFO info;
    info.serverName = r.string(o, QStringLiteral("serverName"), where);
    info.drevlinDrive = static_cast<quint32>(r.number(o, QStringLiteral("drevlinDrive"), 0, 0, 25, where));
    info.drevlinSnapshots = r.strings(o, QStringLiteral("drevlinSnapshots"), where);
    info.restoreDrevlinSnapshots = r.strings(o, QStringLiteral("restoreDrevlinSnapshots"), where);
    r.eachObject(o, QStringLiteral("groups"), where, [&](const QJsonObject& g, const QString& gw) {
        KVR_OLD_BACKUP_SG sg;
        sg.name = r.string(g, QStringLiteral("name"), gw);
        sg.dbDrive = static_cast<quint32>(r.number(g, QStringLiteral("dbDrive"), 0, 0, 25, gw));
        sg.dbSnapshots = r.strings(g, QStringLiteral("dbSnapshots"), gw);
        sg.logDrive = static_cast<quint32>(r.number(g, QStringLiteral("logDrive"), 0, 0, 25, gw));
        sg.logSnapshots = r.strings(g, QStringLiteral("logSnapshots"), gw);
        sg.restoreLogSnapshots = r.strings(g, QStringLiteral("restoreLogSnapshots"), gw);
        info.groups.push_back(sg);
    });
    return info;
}

// The entry of a loaded list that a record was read from: the one at its
// place when that names the same thing (key: the record's naming field,
// empty for records matched by place alone), else the first that does.
QJsonObject LoadedEntry(const QJsonArray& loaded, qsizetype index, const char* key, const QString& name)
{
    // Names are compared without case. A null key makes any object at the asked place count as the
    // same thing.
    auto same = [&](const QJsonValue& v) {
        return v.isObject() &&
            (!key || v.toObject().value(QLatin1String(key)).toString().compare(name, Qt::CaseInsensitive) == 0);
    };
    // The place is tried first so that two entries with the same name each keep their own extra
    // keys. When entry A of [A, B] is deleted, B moves to index 0, does not match A there, and is
    // found by the search below.
    if (index < loaded.size() && same(loaded.at(index)))
        return loaded.at(index).toObject();
    if (key) {
        for (const QJsonValue& v : loaded)
            if (same(v))
                return v.toObject();
    }
    // Reached for a record that was added since loading: it has no unknown keys to keep.
    return QJsonObject();
}

// A loaded object with the keys this version writes taken out: what is
// left goes back unchanged.
QJsonObject Unknown(QJsonObject loaded, std::initializer_list<const char*> known)
{
    // The argument was taken by value, so the caller's object keeps its keys.
    for (const char* key : known)
        loaded.remove(QLatin1String(key));
    return loaded;
}

// Starts from the loaded object and overwrites the keys that readOldBackups reads, so the others
// stay. Unlike writeRecord it leaves no defaults out.
QJsonObject writeOldBackups(const KVR_OLD_BACKUP_INFO& info, const QJsonObject& loaded)
{
    QJsonObject o = loaded;
    o[QStringLiteral("serverName")] = info.serverName;
    // The cast picks one QJsonValue constructor; an unsigned value would fit several equally well
    // and not compile.
    o[QStringLiteral("drevlinDrive")] = static_cast<int>(info.drevlinDrive);
    o[QStringLiteral("drevlinSnapshots")] = QJsonArray::fromStringList(info.drevlinSnapshots);
    o[QStringLiteral("restoreDrevlinSnapshots")] = QJsonArray::fromStringList(info.restoreDrevlinSnapshots);
    // Built anew from info, so groups that were removed do not come back from the loaded list;
    // their unknown keys go with them.
    QJsonArray groups;
    const QJsonArray loadedGroups = loaded.value(QStringLiteral("groups")).toArray();
    for (size_t i = 0; i < info.groups.size(); ++i) {
        const KVR_OLD_BACKUP_SG& sg = info.groups[i];
        QJsonObject g = LoadedEntry(loadedGroups, static_cast<qsizetype>(i), "name", sg.name);
        g[QStringLiteral("name")] = sg.name;
        g[QStringLiteral("dbDrive")] = static_cast<int>(sg.dbDrive);
        g[QStringLiteral("dbSnapshots")] = QJsonArray::fromStringList(sg.dbSnapshots);
        g[QStringLiteral("logDrive")] = static_cast<int>(sg.logDrive);
        g[QStringLiteral("logSnapshots")] = QJsonArray::fromStringList(sg.logSnapshots);
        g[QStringLiteral("restoreLogSnapshots")] = QJsonArray::fromStringList(sg.restoreLogSnapshots);
        groups.append(g);
    }
    o[QStringLiteral("groups")] = groups;
    return o;
}

// The records of the Exchange configuration and the catalogue, field by
// field: one table per record serves both reading and writing. JSON keys
// are the field names. 32-bit values may be written as numbers (negative
// for the top bit set) or "0x" strings.
template <class T>
struct Fields;

// In this table and those below, V is FieldReader or FieldWriter, and S is the record, const when
// writing. A field without a line in its table is neither read nor written, and its key in a file
// is carried along as an unknown one. Changing a key string therefore makes values in existing
// files unread, though they stay in the file.
template <>
struct Fields<KVR_SMTP_VSERVER> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.u32("instance", s.instance);
        v.str("queueDir", s.queueDir);
        v.str("badmailDir", s.badmailDir);
        v.str("pickupDir", s.pickupDir);
        v.str("dropDir", s.dropDir);
        v.u32("queueDiskId", s.queueDiskId);
        v.u32("badmailDiskId", s.badmailDiskId);
        v.u32("pickupDiskId", s.pickupDiskId);
        v.u32("dropDiskId", s.dropDiskId);
        v.str("newDiskRoot", s.newDiskRoot);
    }
};

// The "name" key also serves as this record's naming field, see kNamingField and NameOf; the three
// have to change together.
template <>
struct Fields<KVR_DATABASE> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("reservedStr00", s.reservedStr00);
        v.str("name", s.name);
        v.str("edbPath", s.edbPath);
        v.str("stmPath", s.stmPath);
        v.str("newEdbPath", s.newEdbPath);
        v.str("newStmPath", s.newStmPath);
        v.u32("reserved18", s.reserved18);
        v.u32("reserved1C", s.reserved1C);
        v.u32("reserved20", s.reserved20);
        v.u32("reserved24", s.reserved24);
        v.str("edbRoot", s.edbRoot);
        v.str("stmRoot", s.stmRoot);
        v.i32("changed", s.changed);
        v.u32("reserved34", s.reserved34);
        v.u32("reserved38", s.reserved38);
        v.u32("reserved3C", s.reserved3C);
        v.i32("restoreLunKey", s.restoreLunKey);
        v.u32("reserved44", s.reserved44);
        v.str("reservedStr48", s.reservedStr48);
        v.u32("edbDiskId", s.edbDiskId);
        v.u32("lunNumber", s.lunNumber);
    }
};

// There is no naming field for this type, so a lookup in the loaded list through LoadedEntry goes
// by place alone.
template <>
struct Fields<KVR_SG_LUN> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("filerName", s.filerName);
        v.str("volumeName", s.volumeName);
        v.u32("volumeKey", s.volumeKey);
        v.u32("reserved0C", s.reserved0C);
        v.u32("reserved10", s.reserved10);
        v.u32("lunType", s.lunType);
    }
};

// Holds two nested lists. They run through the same visitor, which walks the table of the element
// type for each entry, so the nesting here is the nesting in the file.
template <>
struct Fields<KVR_STORAGE_GROUP> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("reservedStr00", s.reservedStr00);
        v.str("name", s.name);
        // The entries use the KVR_DATABASE table, which has to be specialised before this visit is
        // instantiated.
        v.list("databases", s.databases);
        v.str("systemPath", s.systemPath);
        v.str("logPath", s.logPath);
        v.str("systemRoot", s.systemRoot);
        v.str("logRoot", s.logRoot);
        v.str("newSystemPath", s.newSystemPath);
        v.str("newLogPath", s.newLogPath);
        v.str("drevlinDir", s.drevlinDir);
        v.str("drevlinRoot", s.drevlinRoot);
        v.str("newDrevlinDir", s.newDrevlinDir);
        v.i32("invalidLayout", s.invalidLayout);
        v.i32("onLocalDisk", s.onLocalDisk);
        v.i32("drevlinOnStorage", s.drevlinOnStorage);
        v.i32("logOnStorage", s.logOnStorage);
        v.i32("systemOnStorage", s.systemOnStorage);
        v.u32("reserved48", s.reserved48);
        v.u32("drevlinDiskId", s.drevlinDiskId);
        v.u32("logDiskId", s.logDiskId);
        v.u32("systemDiskId", s.systemDiskId);
        v.u32("reserved58", s.reserved58);
        v.u32("reserved5C", s.reserved5C);
        v.i32("drevlinInvalid", s.drevlinInvalid);
        v.i32("logInvalid", s.logInvalid);
        v.i32("systemMustShareLogDisk", s.systemMustShareLogDisk);
        v.str("reservedStr6C", s.reservedStr6C);
        v.i32("workMark", s.workMark);
        v.i32("clustered", s.clustered);
        v.u32("drevlinLunType", s.drevlinLunType);
        v.u32("logLunType", s.logLunType);
        v.u32("systemLunType", s.systemLunType);
        v.list("luns", s.luns);
        v.u32("farlinkState", s.farlinkState);
        v.i32("onVldDisks", s.onVldDisks);
    }
};

// The root of the "exchange" object of a host. Storage groups, with their databases and luns, hang
// below it, so one readRecord or writeRecord call covers the whole tree.
template <>
struct Fields<KVR_EXCHANGE_INFO> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("serverName", s.serverName);
        v.str("drevlinDir", s.drevlinDir);
        v.str("drevlinRoot", s.drevlinRoot);
        v.str("mtaDatabasePath", s.mtaDatabasePath);
        v.str("mtaRunDir", s.mtaRunDir);
        v.str("newMtaDatabasePath", s.newMtaDatabasePath);
        v.str("newMtaRunDir", s.newMtaRunDir);
        v.str("mtaDatabaseRoot", s.mtaDatabaseRoot);
        v.str("mtaRunRoot", s.mtaRunRoot);
        v.list("smtpServers", s.smtpServers);
        v.str("reservedStr2C", s.reservedStr2C);
        v.str("reservedStr30", s.reservedStr30);
        v.i32("drevlinOnStorage", s.drevlinOnStorage);
        v.u32("reserved38", s.reserved38);
        v.i32("drevlinOnFarlink", s.drevlinOnFarlink);
        v.i32("iscsiInstalled", s.iscsiInstalled);
        v.i32("iscsiDependency", s.iscsiDependency);
        v.i32("storeRunning", s.storeRunning);
        v.i32("ex55ResourcesOffline", s.ex55ResourcesOffline);
        v.u32("reserved50", s.reserved50);
        v.u32("drevlinLunType", s.drevlinLunType);
        v.list("storageGroups", s.storageGroups);
    }
};

// Entries are matched to the loaded list by "root", so a disk whose root is changed counts as a
// new one unless its place holds the same root.
template <>
struct Fields<KVR_DISK> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("root", s.root);
        v.u32("reserved04", s.reserved04);
        v.u32("reserved08", s.reserved08);
        v.i32("onStorage", s.onStorage);
        v.i32("inUse", s.inUse);
        v.i32("ownerGroup", s.ownerGroup);
        v.i32("farlink", s.farlink);
        v.i32("systemFiles", s.systemFiles);
        v.i32("usableDestination", s.usableDestination);
        v.u32("lunNumber", s.lunNumber);
        v.u32("reserved28", s.reserved28);
        v.u32("reserved2C", s.reserved2C);
        v.u32("reserved30", s.reserved30);
        v.u32("lunType", s.lunType);
        v.str("volumeName", s.volumeName);
        v.str("filerName", s.filerName);
        v.u32("reserved40", s.reserved40);
        v.u32("diskId", s.diskId);
        v.u32("driveNumber", s.driveNumber);
        v.i32("mountPointRoot", s.mountPointRoot);
        v.u32("reserved50", s.reserved50);
    }
};

// Besides serving the record itself, this table is called by the one for LabBackup, so a key added
// here also appears in the catalogue's backups.
template <>
struct Fields<KVR_DREVLIN_BACKUP> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.u32("kind", s.kind);
        v.u32("pointInTimeOnly", s.pointInTimeOnly);
        v.u32("dbVerifyState", s.dbVerifyState);
        v.u32("logVerifyState", s.logVerifyState);
        v.u32("managementGroup", s.managementGroup);
        v.str("snapshotName", s.snapshotName);
        v.str("drevlinFile", s.drevlinFile);
        v.str("edbHeaderPath", s.edbHeaderPath);
    }
};

// Found again in the loaded list by "path". The log names are a plain string list, not records.
template <>
struct Fields<KVR_LOG_FOLDER> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("reservedStr00", s.reservedStr00);
        v.u32("firstTruncated", s.firstTruncated);
        v.u32("lastTruncated", s.lastTruncated);
        v.str("path", s.path);
        v.strings("logNames", s.logNames);
        v.str("reservedStr18", s.reservedStr18);
        v.str("reservedStr1C", s.reservedStr1C);
    }
};

// The fields of entry lie at the same level as the backup's own keys, not in an object of their
// own. A key used in both tables would be read into both fields, and the later write would win, so
// the names must not overlap.
template <>
struct Fields<LabBackup> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        Fields<KVR_DREVLIN_BACKUP>::visit(v, s.entry);
        v.str("backupServer", s.backupServer);
        // This key and the next leave out a level: the lists sit in members of logs and
        // logFolders, while the file holds them directly.
        v.strings("logs", s.logs.paths);
        v.list("logFolders", s.logFolders.folders);
        v.time("taken", s.taken);
    }
};

template <>
struct Fields<LabCatalogueGroup> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        // Here the key differs from the field: the file says "group" for name.
        v.str("group", s.name);
        v.list("backups", s.backups);
    }
};

// Used for the values of the "outcomes" map, where the group's name is the map key and so has no
// line here.
template <>
struct Fields<LabGroupOutcome> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.hr("backupStatus", s.backupStatus);
        v.str("errorText", s.errorText);
        v.str("errorDetail", s.errorDetail);
        v.hr("warning", s.warning);
        v.hr("verifyResult", s.verifyResult);
        v.u32("pendingLogs", s.pendingLogs);
    }
};

template <>
struct Fields<LabRunCommandSettings> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("computer", s.computer);
        v.str("program", s.program);
        v.str("arguments", s.arguments);
    }
};

template <>
struct Fields<LabCommandRun> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("server", s.server);
        v.str("reportName", s.reportName);
        v.str("path", s.path);
        v.str("arguments", s.arguments);
        v.time("at", s.at);
    }
};

// Read from and written to one object under "verification"; the runs below are a separate list.
template <>
struct Fields<LabVerificationSettings> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("eseutilPath", s.eseutilPath);
        v.str("esefilePath", s.esefilePath);
        v.str("host", s.host);
        v.str("mountDir", s.mountDir);
        v.u32("useDriveLetter", s.useDriveLetter);
        v.u32("build", s.build);
        v.u32("throttle", s.throttle);
        v.u32("throttleCount", s.throttleCount);
        v.hr("result", s.result);
    }
};

template <>
struct Fields<LabVerificationRun> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        v.str("server", s.server);
        v.str("storageGroup", s.storageGroup);
        v.strings("snapshots", s.snapshots);
        v.str("mountDir", s.mountDir);
        v.u32("useDriveLetter", s.useDriveLetter);
        v.u32("throttleCount", s.throttleCount);
        v.time("at", s.at);
    }
};

// The addressing that the notification settings and a test e-mail share.
template <class V, class S>
void VisitMailAddressing(V& v, S& s)
{
    // These keys land in the calling record's own object, so neither caller may use one of the
    // four names again.
    v.str("smtpServer", s.smtpServer);
    v.str("from", s.from);
    v.str("to", s.to);
    v.str("subject", s.subject);
}

// Needs VisitMailAddressing declared first. The keys below stand beside the shared ones in the
// same object.
template <>
struct Fields<KVR_NOTIFICATION_SETTINGS> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        VisitMailAddressing(v, s);
        v.i32("sendEmail", s.sendEmail);
        v.u32("verboseResults", s.verboseResults);
        v.i32("attachReport", s.attachReport);
        v.i32("onlyOnFailure", s.onlyOnFailure);
        v.str("exchangeServer", s.exchangeServer);
        v.i32("logToSyslog", s.logToSyslog);
        v.i32("sendVantrel", s.sendVantrel);
        v.i32("vantrelOnFailureOnly", s.vantrelOnFailureOnly);
    }
};

template <>
struct Fields<LabTestMail> {
    template <class V, class S>
    static void visit(V& v, S& s)
    {
        VisitMailAddressing(v, s);
        v.str("body", s.body);
        v.str("attachment", s.attachment);
        v.time("at", s.at);
    }
};

// The records that keep the object they were loaded from themselves; the
// others find theirs in the loaded list by their naming field.
template <class T>
concept KeepsLoaded = requires(T& t) { t.extra = QJsonObject(); };

// Null means "match by place alone" in LoadedEntry. Give a type a name here only together with a
// NameOf overload that returns the same field; otherwise its entries would be compared with an
// empty name.
template <class T>
constexpr const char* kNamingField = nullptr;
template <>
constexpr const char* kNamingField<KVR_STORAGE_GROUP> = "name";
template <>
constexpr const char* kNamingField<KVR_DATABASE> = "name";
template <>
constexpr const char* kNamingField<KVR_DISK> = "root";
template <>
constexpr const char* kNamingField<KVR_LOG_FOLDER> = "path";

// The overloads return the field whose key kNamingField holds for the type. As plain functions
// they win over the template below, which takes the other record types.
QString NameOf(const KVR_STORAGE_GROUP& r) { return r.name; }
QString NameOf(const KVR_DATABASE& r) { return r.name; }
QString NameOf(const KVR_DISK& r) { return r.root; }
QString NameOf(const KVR_LOG_FOLDER& r) { return r.path; }
template <class T>
QString NameOf(const T&)
{
    // LoadedEntry does not look at the name when the key is null, so an empty one will do.
    return QString();
}

// Fills a record from a JSON object; a missing or null key keeps the
// record's default.
class FieldReader {
public:
    // Several FieldReaders share one Reader, so a problem in a deeply nested record shows up in
    // the same failed().
    FieldReader(Reader& r, const QJsonObject& o, const QString& where) : m_r(r), m_o(o), m_where(where) {}

    void str(const char* key, QString& f) { f = m_r.string(m_o, QLatin1String(key), m_where); }
    // The field's present value is passed as the default, so a missing key writes the same value
    // back.
    void u32(const char* key, quint32& f) { f = static_cast<quint32>(word(key, f)); }
    // The default goes in as its unsigned bits and the result comes back through uint32_t, so a
    // default of -1 travels as 4294967295 and ends as -1 again. "0xFFFFFFFF" in a file reads as -1
    // too.
    void i32(const char* key, qint32& f) { f = static_cast<qint32>(static_cast<uint32_t>(word(key, static_cast<uint32_t>(f)))); }
    // Binding by reference needs HRESULT to be the same type as qint32 in this build.
    void hr(const char* key, HRESULT& f) { i32(key, f); }
    void strings(const char* key, QStringList& f) { f = m_r.strings(m_o, QLatin1String(key), m_where); }
    void time(const char* key, QDateTime& f)
    {
        // A missing time leaves the field as it is, while text that is no ISO date and time is a
        // problem. Text without an offset is taken as local time.
        const QString s = m_r.string(m_o, QLatin1String(key), m_where);
        if (s.isNull())
            return;
        f = QDateTime::fromString(s, Qt::ISODate);
        if (!f.isValid())
            m_r.fail(m_where + QLatin1String(key), QStringLiteral("must be a date and time like \"2024-03-01T22:00:00\""));
    }
    template <class T>
    void list(const char* key, std::vector<T>& f)
    {
        // A missing list therefore gives an empty vector, whatever the record's default held.
        f.clear();
        m_r.eachObject(m_o, QLatin1String(key), m_where, [&](const QJsonObject& o, const QString& where) {
            // Starts from the default record, so keys missing from an entry get the type's
            // defaults. The nested reader carries the entry's own place for its messages.
            T item;
            FieldReader sub(m_r, o, where);
            Fields<T>::visit(sub, item);
            // Types without an extra member would not compile the assignment, hence the
            // compile-time test.
            if constexpr (KeepsLoaded<T>)
                item.extra = o;
            f.push_back(std::move(item));
        });
    }

private:
    // Brings both spellings of a 32-bit value to the range 0 to 4294967295: -2 becomes 4294967294.
    // On a problem the default comes back, so the caller's cast keeps the bits.
    qint64 word(const char* key, uint32_t def)
    {
        const qint64 n = m_r.number(m_o, QLatin1String(key), def, INT32_MIN, UINT32_MAX, m_where);
        return static_cast<qint64>(static_cast<uint32_t>(n));
    }

    Reader& m_r;
    // Held by value: callers hand in temporaries (an array element's object).
    const QJsonObject m_o;
    const QString m_where;
};

// Writes every field of a record; write() then leaves out what equals a
// default record, so lab.json stays as short as it was written by hand,
// and adds back the keys of the loaded object that no field has.
class FieldWriter {
public:
    // The default, an empty object, is what writeRecord uses to write out a default record, where
    // nothing loaded may mix in.
    explicit FieldWriter(QJsonObject loaded = QJsonObject()) : m_loaded(std::move(loaded)) {}

    // Open to writeRecord, which takes the default values out again between visiting the fields
    // and keepUnknown().
    QJsonObject o;

    void str(const char* key, const QString& f)
    {
        // Must be noted even when nothing is written: otherwise keepUnknown() would bring back the
        // loaded text of a field that has since become null. The other writers do the same first.
        known(key);
        if (!f.isNull())
            o[QLatin1String(key)] = f;
    }
    void u32(const char* key, quint32 f)
    {
        known(key);
        // Values with the top bit set become hex text, so 0x80000000 is written "0x80000000" while
        // 2147483647 stays a plain number. FieldReader::u32 reads both.
        o[QLatin1String(key)] = f >= 0x80000000u ? QJsonValue(hex(f)) : QJsonValue(static_cast<qint64>(f));
    }
    void i32(const char* key, qint32 f)
    {
        known(key);
        o[QLatin1String(key)] = f;
    }
    void hr(const char* key, HRESULT f)
    {
        known(key);
        // Written as hex whatever the value, so a result of 0 appears as "0x00000000" if it is not
        // the default.
        o[QLatin1String(key)] = hex(static_cast<uint32_t>(f));
    }
    void strings(const char* key, const QStringList& f)
    {
        known(key);
        o[QLatin1String(key)] = QJsonArray::fromStringList(f);
    }
    void time(const char* key, const QDateTime& f)
    {
        known(key);
        // Milliseconds are written only when there are some, so 22:00:00.250 is kept exactly and a
        // full second stays in the short form. An invalid time is left out.
        if (f.isValid())
            o[QLatin1String(key)] = f.toString(f.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
    }
    // Defined further down, because it needs writeRecords, which in turn needs this class
    // complete.
    template <class T>
    void list(const char* key, const std::vector<T>& f);

    void keepUnknown()
    {
        // Has to run after the fields have been visited, as the list of known keys is filled by
        // the visit. Keys removed as defaults remain known, so their old loaded values do not
        // return.
        for (auto it = m_loaded.begin(); it != m_loaded.end(); ++it)
            if (!m_known.contains(it.key()))
                o.insert(it.key(), it.value());
    }

private:
    void known(const char* key) { m_known.insert(QLatin1String(key)); }

    const QJsonObject m_loaded;
    // Keys that the record's table has visited, whether or not a value was written for them.
    QSet<QString> m_known;
};

// The order matters: visit the fields, drop the defaults, then add the unknown keys. Adding those
// first would let an unknown key be mixed up with the record's own values.
template <class T>
QJsonObject writeRecord(const T& record, const QJsonObject& loaded)
{
    FieldWriter w(loaded);
    Fields<T>::visit(w, record);
    // Built once per record type, on first use, by running a default record through the same
    // table. It follows by itself when a default in the record type changes.
    static const QJsonObject defaults = [] {
        FieldWriter d;
        const T empty{};
        Fields<T>::visit(d, empty);
        return d.o;
    }();
    // A key is dropped only when the written JSON value equals the default's. With a default of 0,
    // a field holding 0 is left out and reads back as 0; one holding 3 stays.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (w.o.value(it.key()) == it.value())
            w.o.remove(it.key());
    w.keepUnknown();
    return w.o;
}

// Writes the entries in the order of the vector. For types with an extra member the loaded
// argument goes unused, since the record brings its own object and reordering cannot mismatch
// them.
template <class T>
QJsonArray writeRecords(const std::vector<T>& list, const QJsonArray& loaded)
{
    QJsonArray a;
    for (size_t i = 0; i < list.size(); ++i) {
        const T& item = list[i];
        if constexpr (KeepsLoaded<T>)
            a.append(writeRecord(item, item.extra));
        else
            a.append(writeRecord(item, LoadedEntry(loaded, static_cast<qsizetype>(i), kNamingField<T>, NameOf(item))));
    }
    return a;
}

// Closes the circle between writeRecord, writeRecords and the nested lists; the depth is that of
// the record types. Nested entries are looked up in the loaded list under the same key. An empty
// vector gives an empty list, which writeRecord drops when the default is empty too.
template <class T>
void FieldWriter::list(const char* key, const std::vector<T>& f)
{
    known(key);
    o[QLatin1String(key)] = writeRecords(f, m_loaded.value(QLatin1String(key)).toArray());
}

// Problems go to the Reader and not to the result, so the returned record may hold defaults for
// values that were refused.
template <class T>
T readRecord(Reader& r, const QJsonObject& o, const QString& where)
{
    T record;
    FieldReader fr(r, o, where);
    Fields<T>::visit(fr, record);
    return record;
}

// Here o is the object that contains the list, not the list itself; the entries are found under
// key. The Latin-1 copy of the key lives until the call has ended, which is long enough for the
// pointer passed on.
template <class T>
std::vector<T> readRecords(Reader& r, const QJsonObject& o, const QString& key, const QString& where)
{
    std::vector<T> out;
    FieldReader fr(r, o, where);
    fr.list(key.toLatin1().constData(), out);
    return out;
}

// Keys of a name-keyed map are held in lower case; keep the spelling they
// were written with.
QString spelledAsLoaded(const QString& key, const QJsonObject& loaded)
{
    // A host loaded with an entry "Abc" holds it as "abc"; this finds "Abc" again, both for the
    // output and to look up the loaded object. An entry that is new since loading keeps its
    // lower-case key.
    for (auto k = loaded.begin(); k != loaded.end(); ++k)
        if (k.key().compare(key, Qt::CaseInsensitive) == 0)
            return k.key();
    return key;
}

// Fills one host and stores problems in the Reader, often reading on after one. The result may
// thus be half default, and the caller must test failed() before using it.
LabHost readHost(Reader& r, const QJsonObject& o, const QString& where)
{
    LabHost h;
    // The whole loaded object is kept, nested ones included: WriteLabHost looks up "init",
    // "faults", "exchange" and others in it.
    h.extra = o;
    // Trimmed here, so a name of blanks alone counts as missing, and ParseLab compares names
    // without outer blanks.
    h.name = r.string(o, QStringLiteral("name"), where).trimmed();
    if (h.name.isEmpty() && !r.failed())
        r.fail(where + QStringLiteral("name"), QStringLiteral("is missing"));
    h.productServerInstalled = r.boolean(o, QStringLiteral("productServerInstalled"), true, where);
    h.reachable = r.boolean(o, QStringLiteral("reachable"), true, where);
    h.creationFailure = r.hr(o, QStringLiteral("creationFailure"), S_OK, where);
    h.legacyProbe = r.hr(o, QStringLiteral("legacyProbe"), h.legacyProbe, where);
    h.interfaceVersion = static_cast<LONG>(r.number(o, QStringLiteral("interfaceVersion"), 5, INT32_MIN, INT32_MAX, where));

    // Nested objects follow one pattern: a place prefix ending in a dot, then object(), which is
    // empty when the key is missing, so that the fields below take the defaults given with them.
    const QString iw = where + QStringLiteral("init.");
    const QJsonObject init = r.object(o, QStringLiteral("init"), where);
    // The upper limit is the constant itself; a kind with a higher value needs this line widened
    // before a file can hold it.
    h.init.kind = static_cast<LONG>(r.number(init, QStringLiteral("kind"), KVR_INIT_KIND_VSS, 0, KVR_INIT_KIND_EXCHANGE55, iw));
    h.init.result = r.hr(init, QStringLiteral("result"), S_OK, iw);
    h.init.host = r.string(init, QStringLiteral("host"), iw);
    h.init.clustered = r.boolean(init, QStringLiteral("clustered"), false, iw);
    h.init.ownerNode = r.string(init, QStringLiteral("ownerNode"), iw);
    h.init.initFlags = static_cast<DWORD>(r.number(init, QStringLiteral("initFlags"), 0, 0, UINT32_MAX, iw));

    const QJsonObject cluster = r.object(o, QStringLiteral("cluster"), where);
    h.clusterCurrentNode = r.string(cluster, QStringLiteral("currentNode"), where + QStringLiteral("cluster."));

    const QJsonObject report = r.object(o, QStringLiteral("reportFolder"), where);
    h.reportFolderPath = r.string(report, QStringLiteral("path"), where + QStringLiteral("reportFolder."));
    h.reportFolderComputer = r.string(report, QStringLiteral("computer"), where + QStringLiteral("reportFolder."));

    // Two spellings are taken, "cd" or ["c", "d"], and both give "CD". With neither given, the
    // default drives of LabHost stay.
    const QJsonValue drives = o.value(QStringLiteral("drives"));
    if (drives.isString()) {
        h.drives = drives.toString().toUpper();
    } else if (drives.isArray()) {
        // The list replaces the defaults instead of adding to them, so an empty list means no
        // drives.
        h.drives.clear();
        for (const QJsonValue& d : drives.toArray()) {
            if (!d.isString()) {
                r.fail(where + QStringLiteral("drives"), QStringLiteral("must be a list of drive letters"));
                break;
            }
            h.drives += d.toString().toUpper();
        }
    } else if (!drives.isUndefined() && !drives.isNull()) {
        r.fail(where + QStringLiteral("drives"), QStringLiteral("must be a list of drive letters"));
    }
    // Runs for both spellings, after the change to upper case. A list entry may hold several
    // letters, as its characters are checked one at a time. as_const keeps the loop from detaching
    // the string.
    for (QChar c : std::as_const(h.drives)) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) {
            r.fail(where + QStringLiteral("drives"), QStringLiteral("must hold only the letters A to Z"));
            break;
        }
    }

    r.eachObject(o, QStringLiteral("shares"), where, [&](const QJsonObject& s, const QString& sw) {
        LabShare share;
        share.extra = s;
        share.name = r.string(s, QStringLiteral("name"), sw);
        share.path = r.string(s, QStringLiteral("path"), sw);
        share.remark = r.string(s, QStringLiteral("remark"), sw);
        share.permissions = static_cast<DWORD>(r.number(s, QStringLiteral("permissions"), 0x7F, 0, UINT32_MAX, sw));
        share.maxUses = static_cast<LONG>(r.number(s, QStringLiteral("maxUses"), -1, -1, INT32_MAX, sw));
        // The search must come before the push_back below, or the share would find itself. Shares
        // already read are in h.shares, so the second of two with the same name is the one
        // reported.
        if (share.name.isEmpty())
            r.fail(sw + QStringLiteral("name"), QStringLiteral("is missing"));
        else if (h.findShare(share.name))
            r.fail(sw + QStringLiteral("name"), QStringLiteral("names a share that is already listed"));
        // Three states are kept apart: missing or null leaves share.acl unset, an empty list sets
        // it with no entries, and a filled list sets the entries in file order. WriteLabHost
        // writes null for the first and a list for the others.
        const QJsonValue acl = s.value(QStringLiteral("acl"));
        if (acl.isArray()) {
            std::vector<LabAce> entries;
            const QJsonArray a = acl.toArray();
            for (int j = 0; j < a.size(); ++j)
                if (auto ace = readAce(r, a.at(j), sw + QStringLiteral("acl[%1]").arg(j)))
                    entries.push_back(*ace);
            share.acl = entries;
        } else if (!acl.isUndefined() && !acl.isNull()) {
            r.fail(sw + QStringLiteral("acl"), QStringLiteral("must be a list or null"));
        }
        h.shares.push_back(share);
    });
    h.denyShareOperations = r.boolean(o, QStringLiteral("denyShareOperations"), false, where);

    // Missing and null leave h.oldBackups as it was; an object sets it, even an empty one. The
    // same pattern serves "exchange" below.
    const QJsonValue old = o.value(QStringLiteral("oldBackups"));
    if (old.isObject())
        h.oldBackups = readOldBackups(r, old.toObject(), where + QStringLiteral("oldBackups."));
    else if (!old.isUndefined() && !old.isNull())
        r.fail(where + QStringLiteral("oldBackups"), QStringLiteral("must be an object or null"));

    const QJsonObject faults = r.object(o, QStringLiteral("faults"), where);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        const QString fw = where + QStringLiteral("faults.") + it.key() + QLatin1Char('.');
        if (!it.value().isObject()) {
            // Takes the trailing dot off again, since this message is about the entry and not
            // about a key in it.
            r.fail(fw.chopped(1), QStringLiteral("must be an object"));
            break;
        }
        const QJsonObject f = it.value().toObject();
        LabFault fault;
        fault.hr = r.hr(f, QStringLiteral("hr"), S_OK, fw);
        fault.status = static_cast<DWORD>(r.number(f, QStringLiteral("status"), 0, 0, UINT32_MAX, fw));
        fault.description = r.string(f, QStringLiteral("description"), fw);
        // Limited to 600000, as is stepDelayMs further down; afterEvents may go up to 1000000.
        // Both limits keep the casts to int in range.
        fault.delayMs = static_cast<int>(r.number(f, QStringLiteral("delayMs"), 0, 0, 600000, fw));
        fault.afterEvents = static_cast<int>(r.number(f, QStringLiteral("afterEvents"), 0, 0, 1000000, fw));
        // Held in lower case; spelledAsLoaded finds the file's spelling when writing.
        h.faults.insert(it.key().toLower(), fault);
    }

    const QJsonValue exchange = o.value(QStringLiteral("exchange"));
    if (exchange.isObject())
        h.exchange = readRecord<KVR_EXCHANGE_INFO>(r, exchange.toObject(), where + QStringLiteral("exchange."));
    else if (!exchange.isUndefined() && !exchange.isNull())
        r.fail(where + QStringLiteral("exchange"), QStringLiteral("must be an object or null"));
    h.disks.disks = readRecords<KVR_DISK>(r, o, QStringLiteral("disks"), where);
    h.catalogue = readRecords<LabCatalogueGroup>(r, o, QStringLiteral("catalogue"), where);

    const QJsonObject outcomes = r.object(o, QStringLiteral("outcomes"), where);
    // Stops at the first problem, also one from earlier in the host, because the record would be
    // thrown away anyway.
    for (auto it = outcomes.begin(); it != outcomes.end() && !r.failed(); ++it) {
        const QString ow = where + QStringLiteral("outcomes.") + it.key();
        if (!it.value().isObject()) {
            r.fail(ow, QStringLiteral("must be an object"));
            break;
        }
        h.outcomes.insert(it.key().toLower(), readRecord<LabGroupOutcome>(r, it.value().toObject(), ow + QLatin1Char('.')));
    }
    // A missing object goes through readRecord as an empty one, which leaves the settings at their
    // defaults, so there is no unset state as with "exchange".
    h.runCommand = readRecord<LabRunCommandSettings>(r, r.object(o, QStringLiteral("runCommand"), where),
                                                     where + QStringLiteral("runCommand."));
    h.commandRuns = readRecords<LabCommandRun>(r, o, QStringLiteral("commandRuns"), where);
    h.notification = readRecord<KVR_NOTIFICATION_SETTINGS>(r, r.object(o, QStringLiteral("notification"), where),
                                                           where + QStringLiteral("notification."));
    h.testMails = readRecords<LabTestMail>(r, o, QStringLiteral("testMails"), where);
    h.verification = readRecord<LabVerificationSettings>(r, r.object(o, QStringLiteral("verification"), where),
                                                         where + QStringLiteral("verification."));
    h.verificationRuns = readRecords<LabVerificationRun>(r, o, QStringLiteral("verificationRuns"), where);
    // Tested here because strings() gives an empty list for a missing key too. Missing leaves the
    // member unset, while [] sets a list without names, and the writer keeps the two apart.
    if (const QJsonValue admins = o.value(QStringLiteral("administrators")); !admins.isUndefined() && !admins.isNull())
        h.administrators = r.strings(o, QStringLiteral("administrators"), where);
    h.services = r.strings(o, QStringLiteral("services"), where);
    h.stepDelayMs = static_cast<int>(r.number(o, QStringLiteral("stepDelayMs"), 0, 0, 600000, where));
    const QJsonObject freeSpace = r.object(o, QStringLiteral("freeSpaceKb"), where);
    // Unlike faults and outcomes, these keys go in as spelled. The value is at hand already, so
    // the number() overload that takes a value is used; it also accepts the decimal strings that
    // WriteLabHost writes for large numbers.
    for (auto it = freeSpace.begin(); it != freeSpace.end() && !r.failed(); ++it) {
        const QString fw = where + QStringLiteral("freeSpaceKb.") + it.key();
        if (it.key().trimmed().isEmpty()) {
            r.fail(fw, QStringLiteral("must name a disk root"));
            break;
        }
        h.freeSpaceKb.insert(it.key(), static_cast<quint64>(r.number(it.value(), 0, 0, INT64_MAX, fw)));
    }
    h.restoreLogFlag = static_cast<LONG>(r.number(o, QStringLiteral("restoreLogFlag"), 0, INT32_MIN, INT32_MAX, where));
    if (const QJsonValue m = o.value(QStringLiteral("monitor")); !m.isUndefined() && !m.isNull()) {
        QString at, what;
        // An empty result means a problem, whose place and cause come back in at and what. They
        // are passed on to the Reader so that ParseLab reports them like the others.
        h.monitor = ReadLabMonitor(m, where + QStringLiteral("monitor"), &at, &what);
        if (!h.monitor)
            r.fail(at, what);
    }
    return h;
}

// Writes an explicit null for a null string, so the key stays visible in the file; Reader::string
// turns it back into a null string.
QJsonValue nullable(const QString& s) { return s.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); }

} // namespace

// The inverse of readHost. The host's own keys are written even when they hold defaults; leaving
// out defaults happens in writeRecord, for the table-driven records.
QJsonObject WriteLabHost(const LabHost& h)
{
    QJsonObject o = h.extra;
    o[QStringLiteral("name")] = h.name;
    o[QStringLiteral("productServerInstalled")] = h.productServerInstalled;
    o[QStringLiteral("reachable")] = h.reachable;
    o[QStringLiteral("creationFailure")] = hex(static_cast<uint32_t>(h.creationFailure));
    o[QStringLiteral("legacyProbe")] = hex(static_cast<uint32_t>(h.legacyProbe));
    o[QStringLiteral("interfaceVersion")] = static_cast<int>(h.interfaceVersion);

    // Every object starts as it was loaded, so what this version does not
    // know stays; every key it knows is written over.
    const QJsonObject& loaded = h.extra;
    QJsonObject init = loaded.value(QStringLiteral("init")).toObject();
    init[QStringLiteral("kind")] = static_cast<int>(h.init.kind);
    init[QStringLiteral("result")] = hex(static_cast<uint32_t>(h.init.result));
    init[QStringLiteral("host")] = nullable(h.init.host);
    init[QStringLiteral("clustered")] = h.init.clustered;
    init[QStringLiteral("ownerNode")] = nullable(h.init.ownerNode);
    init[QStringLiteral("initFlags")] = hex(h.init.initFlags);
    o[QStringLiteral("init")] = init;

    QJsonObject cluster = loaded.value(QStringLiteral("cluster")).toObject();
    cluster[QStringLiteral("currentNode")] = nullable(h.clusterCurrentNode);
    o[QStringLiteral("cluster")] = cluster;

    QJsonObject report = loaded.value(QStringLiteral("reportFolder")).toObject();
    report[QStringLiteral("path")] = nullable(h.reportFolderPath);
    report[QStringLiteral("computer")] = nullable(h.reportFolderComputer);
    o[QStringLiteral("reportFolder")] = report;

    // Written as a list of single letters, also when the file had one string; both read back to
    // the same value.
    QJsonArray drives;
    for (QChar c : h.drives)
        drives.append(QString(c));
    o[QStringLiteral("drives")] = drives;

    // Built from h.shares, with the unknown keys coming from the extra of the share itself, so
    // reordering or deleting shares cannot hand one the keys of another.
    QJsonArray shares;
    for (const LabShare& s : h.shares) {
        QJsonObject so = s.extra;
        so[QStringLiteral("name")] = s.name;
        so[QStringLiteral("path")] = s.path;
        so[QStringLiteral("remark")] = s.remark;
        so[QStringLiteral("permissions")] = hex(s.permissions);
        so[QStringLiteral("maxUses")] = static_cast<int>(s.maxUses);
        if (s.acl) {
            QJsonArray acl;
            for (const LabAce& ace : *s.acl) {
                // Both naming keys are removed before one is set. If an entry loaded with "name"
                // now has a sid, leaving the old key would give an object with both, which readAce
                // refuses.
                QJsonObject a = Unknown(ace.extra, {"name", "sid"});
                if (!ace.sid.isEmpty())
                    a[QStringLiteral("sid")] = ace.sid;
                else
                    a[QStringLiteral("name")] = ace.name;
                a[QStringLiteral("access")] = hex(ace.access);
                a[QStringLiteral("mode")] = ace.mode;
                acl.append(a);
            }
            so[QStringLiteral("acl")] = acl;
        } else {
            // Null and not an empty list: reading it back leaves the list unset again.
            so[QStringLiteral("acl")] = QJsonValue(QJsonValue::Null);
        }
        shares.append(so);
    }
    o[QStringLiteral("shares")] = shares;
    o[QStringLiteral("denyShareOperations")] = h.denyShareOperations;
    o[QStringLiteral("oldBackups")] = h.oldBackups
        ? QJsonValue(writeOldBackups(*h.oldBackups, loaded.value(QStringLiteral("oldBackups")).toObject()))
        : QJsonValue(QJsonValue::Null);

    // Starts empty, so a fault that was removed from the host also disappears from the file.
    QJsonObject faults;
    const QJsonObject oldFaults = loaded.value(QStringLiteral("faults")).toObject();
    for (auto it = h.faults.begin(); it != h.faults.end(); ++it) {
        const QString key = spelledAsLoaded(it.key(), oldFaults);
        // The fields below are written only when they hold something, so the old values must be
        // taken out first; otherwise a delay reset to 0 would come back from the loaded object.
        // The hr is always written and so always replaced.
        QJsonObject f =
            Unknown(oldFaults.value(key).toObject(), {"hr", "status", "description", "delayMs", "afterEvents"});
        f[QStringLiteral("hr")] = hex(static_cast<uint32_t>(it->hr));
        if (it->status)
            f[QStringLiteral("status")] = static_cast<qint64>(it->status);
        if (!it->description.isEmpty())
            f[QStringLiteral("description")] = it->description;
        if (it->delayMs)
            f[QStringLiteral("delayMs")] = it->delayMs;
        if (it->afterEvents)
            f[QStringLiteral("afterEvents")] = it->afterEvents;
        faults[key] = f;
    }
    o[QStringLiteral("faults")] = faults;

    o[QStringLiteral("exchange")] = h.exchange
        ? QJsonValue(writeRecord(*h.exchange, loaded.value(QStringLiteral("exchange")).toObject()))
        : QJsonValue(QJsonValue::Null);
    // The loaded list is passed so that LoadedEntry can find a disk's former object by its root.
    o[QStringLiteral("disks")] = writeRecords(h.disks.disks, loaded.value(QStringLiteral("disks")).toArray());
    // With an empty loaded list, unknown keys can come only from the records' own extra objects.
    // The same holds for the command runs, test mails and verification runs below.
    o[QStringLiteral("catalogue")] = writeRecords(h.catalogue, QJsonArray());
    QJsonObject outcomes;
    const QJsonObject oldOutcomes = loaded.value(QStringLiteral("outcomes")).toObject();
    for (auto it = h.outcomes.begin(); it != h.outcomes.end(); ++it) {
        // The file's spelling is needed twice: to find the loaded outcome and to write it under
        // the same key.
        const QString key = spelledAsLoaded(it.key(), oldOutcomes);
        outcomes[key] = writeRecord(*it, oldOutcomes.value(key).toObject());
    }
    o[QStringLiteral("outcomes")] = outcomes;
    o[QStringLiteral("runCommand")] = writeRecord(h.runCommand, loaded.value(QStringLiteral("runCommand")).toObject());
    o[QStringLiteral("commandRuns")] = writeRecords(h.commandRuns, QJsonArray());
    o[QStringLiteral("notification")] =
        writeRecord(h.notification, loaded.value(QStringLiteral("notification")).toObject());
    o[QStringLiteral("testMails")] = writeRecords(h.testMails, QJsonArray());
    o[QStringLiteral("verification")] =
        writeRecord(h.verification, loaded.value(QStringLiteral("verification")).toObject());
    o[QStringLiteral("verificationRuns")] = writeRecords(h.verificationRuns, QJsonArray());
    // An unset list is written as null, an empty one as [], matching the test in readHost.
    o[QStringLiteral("administrators")] =
        h.administrators ? QJsonValue(QJsonArray::fromStringList(*h.administrators)) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("services")] = QJsonArray::fromStringList(h.services);
    o[QStringLiteral("stepDelayMs")] = h.stepDelayMs;
    QJsonObject freeSpace;
    for (auto it = h.freeSpaceKb.begin(); it != h.freeSpaceKb.end(); ++it) {
        // Past 2^53 a JSON number is no longer exact; a decimal string is.
        freeSpace[it.key()] = it.value() <= (quint64(1) << 53) ? QJsonValue(static_cast<qint64>(it.value()))
                                                                : QJsonValue(QString::number(it.value()));
    }
    o[QStringLiteral("freeSpaceKb")] = freeSpace;
    o[QStringLiteral("restoreLogFlag")] = static_cast<int>(h.restoreLogFlag);
    // The old object is still in o, copied from h.extra, so an unset monitor has to be removed
    // explicitly. When one is set, it replaces the loaded object as a whole.
    if (h.monitor)
        o[QStringLiteral("monitor")] = WriteLabMonitor(*h.monitor);
    else
        o.remove(QStringLiteral("monitor"));
    return o;
}

// Returns true with hosts and topOut filled, or false with both left untouched and the cause in
// error. The error pointer may be null; hosts and topOut must not be, as they are written through
// without a check.
bool ParseLab(const QString& file, const QByteArray& bytes, std::vector<LabHost>* hosts, QJsonObject* topOut,
              QString* error)
{
    // Returns false so that a check can report and leave in one statement. The cause is written
    // without a final full stop, which the sentence here adds.
    auto failWith = [&](const QString& cause) {
        if (error)
            *error = QStringLiteral("The lab file %1 cannot be used: %2.").arg(QDir::toNativeSeparators(file), cause);
        return false;
    };
    // Caught ahead of the parser to give a plainer message; a file holding nothing but white space
    // counts as empty.
    if (bytes.trimmed().isEmpty())
        return failWith(QStringLiteral("the file is empty"));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError)
        return failWith(QStringLiteral("it is not valid JSON (%1 at offset %2; the file may be cut short)")
                            .arg(pe.errorString())
                            .arg(pe.offset));
    if (!doc.isObject())
        return failWith(QStringLiteral("the top level must be an object"));
    const QJsonObject top = doc.object();
    const QJsonValue version = top.value(QStringLiteral("version"));
    // A missing version is accepted and read as version 1. The text "1" is refused, since it is
    // not a number.
    if (!version.isUndefined() && !(version.isDouble() && version.toDouble() == 1))
        return failWith(QStringLiteral("\"version\" must be 1, the only version this program reads"));
    const QJsonValue hv = top.value(QStringLiteral("hosts"));
    if (!hv.isArray())
        return failWith(QStringLiteral("\"hosts\" must be a list"));
    // One Reader serves the hosts in turn. That works because the loop returns at the first
    // failure, so no problem is carried over to the next host.
    Reader r;
    std::vector<LabHost> out;
    const QJsonArray list = hv.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("hosts[%1].").arg(i);
        if (!list.at(i).isObject())
            return failWith(QStringLiteral("\"%1\" must be an object").arg(where.chopped(1)));
        LabHost h = readHost(r, list.at(i).toObject(), where);
        // Checked before the duplicate test and before the host is stored, so out holds fully read
        // hosts alone.
        if (r.failed())
            return failWith(r.problem);
        // Names are compared without case, so "LAB1" and "lab1" clash. Comparing with the hosts
        // read so far is enough, as the later one of a pair always meets the earlier.
        for (const LabHost& other : out)
            if (other.name.compare(h.name, Qt::CaseInsensitive) == 0)
                return failWith(QStringLiteral("host %1 is listed twice").arg(h.name));
        out.push_back(std::move(h));
    }
    *hosts = std::move(out);
    *topOut = top;
    // The two outputs were set together just above, past the last check that can fail, so a caller
    // never sees hosts from one file with the top object of another.
    return true;
}
