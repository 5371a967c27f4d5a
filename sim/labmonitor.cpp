/*
 * Turns a JSON object into a LabMonitor and back again. ReadLabMonitor runs one Reader over the
 * whole tree of faults, policies, hosts, volumes, LUNs and mount points; the Reader remembers the
 * first bad value and hands out defaults after it, so the result counts only if nothing failed by
 * the end. The loaded object is kept whole in the record, and WriteLabMonitor lays the current
 * values over it, which is how unknown keys survive a load and save. Nested entries get their old
 * objects back through WriteList and Loaded, which need the loaded lists still in place when they
 * run.
 */
#include "sim/labmonitor.h"

#include <QJsonArray>

#include <functional>
#include <type_traits>

std::optional<LabMonitorFault> LabMonitor::fault(const QString& method) const { return FaultOf(faults, method); }

namespace {

// Typed access to JSON objects with one shared error state. A getter that meets a bad value
// records it and still returns something usable, so callers read straight on and test failed()
// once at the end. The "at" argument is the path of the enclosing object with its trailing dot, so
// a key can be appended directly, as in "hosts[0]." plus "name".
class Reader {
public:
    QString where;
    QString what;

    // The problem text doubles as the failure flag, so fail() must be given a non-empty one.
    bool failed() const { return !what.isEmpty(); }
    void fail(const QString& at, const QString& problem)
    {
        // The first failure wins: later ones may come from values read after it and would hide the
        // place to correct.
        if (failed())
            return;
        where = at;
        what = problem;
    }

    bool boolean(const QJsonObject& o, const char* key, bool def, const QString& at)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        // A missing key and an explicit null both mean the default, here and in the other getters.
        if (v.isUndefined() || v.isNull())
            return def;
        if (!v.isBool())
            fail(at + QLatin1String(key), QStringLiteral("must be true or false"));
        return v.toBool(def);
    }

    QString string(const QJsonObject& o, const char* key, const QString& at)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return QString();
        if (!v.isString())
            fail(at + QLatin1String(key), QStringLiteral("must be a string or null"));
        return v.toString();
    }

    // Numbers as JSON numbers or decimal or "0x" hex strings; the result
    // holds a negative value's bits.
    quint64 number(const QJsonObject& o, const char* key, quint64 def, qint64 min, quint64 max, const QString& at)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return def;
        bool ok = false;
        qint64 negative = 0;
        quint64 n = 0;
        if (v.isDouble()) {
            const double d = v.toDouble();
            // The limits are -2^63 and 2^64, tested before the casts because converting a double
            // outside the target type's range is undefined behaviour.
            if (d < 0 && d >= -9223372036854775808.0) {
                negative = static_cast<qint64>(d);
                // Converting back exposes a fraction: -1.5 becomes -1, which differs, so it is
                // refused instead of truncated.
                ok = static_cast<double>(negative) == d;
            } else if (d >= 0 && d < 18446744073709551616.0) {
                n = static_cast<quint64>(d);
                ok = static_cast<double>(n) == d;
            }
        } else if (v.isString()) {
            const QString s = v.toString().trimmed();
            if (s.startsWith(QLatin1Char('-')))
                negative = s.toLongLong(&ok, 10);
            else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                n = s.mid(2).toULongLong(&ok, 16);
            else
                n = s.toULongLong(&ok, 10);
        }
        // A negative value lives in "negative" and any other in "n", with the unused one left at
        // 0. With min 0 and max 4294967295, "-1" fails the first range test and 4294967296 the
        // second.
        if (!ok || (negative < 0 && negative < min) || (negative == 0 && n > max)) {
            fail(at + QLatin1String(key), QStringLiteral("must be a number from %1 to %2").arg(min).arg(max));
            return def;
        }
        return negative < 0 ? static_cast<quint64>(negative) : n;
    }

    DWORD dword(const QJsonObject& o, const char* key, DWORD def, const QString& at)
    {
        return static_cast<DWORD>(number(o, key, def, 0, UINT32_MAX, at));
    }
    LONG signedWord(const QJsonObject& o, const char* key, LONG def, const QString& at)
    {
        // The default is widened with its sign before it becomes a quint64, so that narrowing
        // gives it back unchanged. A read -1 travels as 0xFFFFFFFFFFFFFFFF and comes out as -1
        // again.
        return static_cast<LONG>(static_cast<qint64>(number(o, key, static_cast<quint64>(static_cast<qint64>(def)), INT32_MIN, INT32_MAX, at)));
    }
    // Accepts the usual spellings of a result code: -2147467259, 2147500037 and "0x80004005" all
    // give the same 32 bits. Only a JSON number may be negative; a string goes through dword,
    // whose lower limit is 0. A missing code reads as 0, which is S_OK.
    HRESULT hr(const QJsonObject& o, const char* key, const QString& at)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isDouble() && v.toDouble() < 0)
            return signedWord(o, key, S_OK, at);
        return static_cast<HRESULT>(dword(o, key, 0, at));
    }

    QJsonObject object(const QJsonObject& o, const char* key, const QString& at)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isObject())
            fail(at + QLatin1String(key), QStringLiteral("must be an object"));
        // Anything that is not an object yields an empty one, so the caller's reads of its keys
        // all fall back to their defaults.
        return v.toObject();
    }

    // Calls read for each element with that element's path, such as "hosts[2].", and stops at the
    // first failure, whether found here or inside read. A missing or null list counts as empty.
    void eachObject(const QJsonObject& o, const char* key, const QString& at,
                    const std::function<void(const QJsonObject&, const QString&)>& read)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isArray()) {
            fail(at + QLatin1String(key), QStringLiteral("must be a list"));
            return;
        }
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size() && !failed(); ++i) {
            const QString item = at + QLatin1String(key) + QStringLiteral("[%1]").arg(i);
            if (!a.at(i).isObject()) {
                fail(item, QStringLiteral("must be an object"));
                return;
            }
            read(a.at(i).toObject(), item + QLatin1Char('.'));
        }
    }

    // Each object of the list, read into a record of its own and kept.
    template <class T, class Read>
    void list(const QJsonObject& o, const char* key, const QString& at, std::vector<T>& out, Read read)
    {
        // Entries are appended to out, including one whose reading failed; this does no harm
        // because ReadLabMonitor then drops the whole record.
        eachObject(o, key, at, [&](const QJsonObject& io, const QString& iw) {
            T item;
            read(item, io, iw);
            out.push_back(std::move(item));
        });
    }

    // Fills a fixed-size array. A missing or null list leaves out as it was; a list that is
    // present must have exactly N elements, since the positions carry the meaning.
    template <size_t N>
    void words(const QJsonObject& o, const char* key, std::array<DWORD, N>& out, const QString& at)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        const QJsonArray a = v.toArray();
        if (!v.isArray() || a.size() != static_cast<qsizetype>(N)) {
            fail(at + QLatin1String(key), QStringLiteral("must be a list of %1 numbers").arg(N));
            return;
        }
        for (size_t i = 0; i < N; ++i) {
            // Each element is wrapped in a one-key object so that dword can apply its parsing and
            // range check. A bad third element of "opaque" is therefore reported at "opaque[2].n",
            // and a null element reads as 0.
            QJsonObject one;
            one.insert(QStringLiteral("n"), a.at(static_cast<qsizetype>(i)));
            out[i] = dword(one, "n", 0, at + QLatin1String(key) + QStringLiteral("[%1]").arg(i) + QLatin1Char('.'));
        }
    }

    KVR_FS_POLICY policy(const QJsonObject& o, const QString& at)
    {
        KVR_FS_POLICY p;
        p.enableAutoDelete = boolean(o, "enableAutoDelete", false, at);
        p.deleteTriggerPercent = dword(o, "deleteTriggerPercent", 0, at);
        p.backupsToRetain = dword(o, "backupsToRetain", 0, at);
        p.reserved = dword(o, "reserved", 0, at);
        p.disableDatabaseTriggerPercent = dword(o, "disableDatabaseTriggerPercent", 0, at);
        return p;
    }
};

QString Hex(uint32_t v)
{
    // The prefix is added after toUpper so its x stays lower case, and padding gives a fixed
    // width: 5 becomes "0x00000005". Reader::hr takes this form back.
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QJsonValue Bytes(quint64 v)
{
    if (v == KVR_FS_BYTES_NA)
        return QStringLiteral("0xFFFFFFFFFFFFFFFF");
    // Past 2^53 a JSON number is no longer exact; a decimal string is.
    return v <= (quint64(1) << 53) ? QJsonValue(static_cast<qint64>(v)) : QJsonValue(QString::number(v));
}

template <size_t N>
QJsonArray Words(const std::array<DWORD, N>& a)
{
    QJsonArray out;
    for (DWORD w : a)
        out.append(static_cast<qint64>(w));
    return out;
}

// Takes the loaded object by value and replaces only the known keys, so other keys in it pass
// through. The other writers taking an object work the same way.
QJsonObject WritePolicy(const KVR_FS_POLICY& p, QJsonObject o)
{
    o[QStringLiteral("enableAutoDelete")] = p.enableAutoDelete;
    o[QStringLiteral("deleteTriggerPercent")] = static_cast<qint64>(p.deleteTriggerPercent);
    o[QStringLiteral("backupsToRetain")] = static_cast<qint64>(p.backupsToRetain);
    o[QStringLiteral("reserved")] = static_cast<qint64>(p.reserved);
    o[QStringLiteral("disableDatabaseTriggerPercent")] = static_cast<qint64>(p.disableDatabaseTriggerPercent);
    return o;
}

// The object a list entry was loaded from: same place and same name.
QJsonObject Loaded(const QJsonObject& parent, const char* list, size_t index, const char* key, const QString& name)
{
    const QJsonArray a = parent.value(QLatin1String(list)).toArray();
    if (index < static_cast<size_t>(a.size())) {
        const QJsonObject o = a.at(static_cast<qsizetype>(index)).toObject();
        if (o.value(QLatin1String(key)).toString() == name)
            return o;
    }
    return QJsonObject();
}

// Mount points have no name member; overload resolution prefers this function to the template
// below for them.
const QString& NameOf(const KVR_FS_MOUNT_POINT& mp) { return mp.path; }
template <class T>
const QString& NameOf(const T& record)
{
    return record.name;
}

// Each entry written over the object it was loaded from: same place, same
// name (a mount point's name is its path).
template <class T, class Write>
QJsonArray WriteList(const QJsonObject& parent, const char* list, const std::vector<T>& items, Write write)
{
    // Must name the JSON key that holds what NameOf returns, or Loaded would never find a match
    // for a named entry.
    constexpr const char* key = std::is_same_v<T, KVR_FS_MOUNT_POINT> ? "path" : "name";
    QJsonArray out;
    for (size_t i = 0; i < items.size(); ++i)
        out.append(write(items[i], Loaded(parent, list, i, key, NameOf(items[i]))));
    return out;
}

QJsonObject WriteMountPoint(const KVR_FS_MOUNT_POINT& mp, QJsonObject o)
{
    o[QStringLiteral("path")] = mp.path;
    o[QStringLiteral("state")] = static_cast<qint64>(mp.state);
    return o;
}

QJsonObject WriteLun(const KVR_FS_LUN& lun, QJsonObject o)
{
    o[QStringLiteral("name")] = lun.name;
    o[QStringLiteral("opaque04")] = static_cast<qint64>(lun.opaque04);
    o[QStringLiteral("state")] = static_cast<qint64>(lun.state);
    // The right side is evaluated first, so WriteList still sees the loaded mount points in o
    // before the new list replaces them. The same holds for "luns" and "volumes".
    o[QStringLiteral("mountPoints")] = WriteList(o, "mountPoints", lun.mountPoints, WriteMountPoint);
    return o;
}

QJsonObject WriteVolume(const KVR_FS_VOLUME& v, QJsonObject o)
{
    o[QStringLiteral("name")] = v.name;
    o[QStringLiteral("state")] = static_cast<qint64>(v.state);
    o[QStringLiteral("policyApplies")] = static_cast<qint64>(v.policyApplies);
    o[QStringLiteral("fractionalReservePercent")] = v.fractionalReservePercent;
    o[QStringLiteral("snapshotAutoDelete")] = static_cast<qint64>(v.snapshotAutoDelete);
    o[QStringLiteral("opaque14")] = static_cast<qint64>(v.opaque14);
    o[QStringLiteral("usedReserveBytes")] = Bytes(v.usedReserveBytes);
    o[QStringLiteral("availableReserveBytes")] = Bytes(v.availableReserveBytes);
    o[QStringLiteral("reserveAvailablePercent")] = v.reserveAvailablePercent;
    o[QStringLiteral("policy")] = WritePolicy(v.policy, o.value(QStringLiteral("policy")).toObject());
    o[QStringLiteral("opaque40")] = Words(v.opaque40);
    o[QStringLiteral("luns")] = WriteList(o, "luns", v.luns, WriteLun);
    return o;
}

QJsonObject WriteHost(const KVR_FS_HOST& host, QJsonObject o)
{
    o[QStringLiteral("name")] = host.name;
    o[QStringLiteral("state")] = static_cast<qint64>(host.state);
    o[QStringLiteral("volumes")] = WriteList(o, "volumes", host.volumes, WriteVolume);
    return o;
}

} // namespace

// Returns the record, or nullopt with the path and problem of the first bad value; where and what
// may be null and are left untouched on success. JSON null is not an object and fails here too, so
// a caller that permits it has to test for it beforehand.
std::optional<LabMonitor> ReadLabMonitor(const QJsonValue& value, const QString& at, QString* where, QString* what)
{
    Reader r;
    const QString w = at + QLatin1Char('.');
    if (!value.isObject()) {
        r.fail(at, QStringLiteral("must be an object or null"));
    } else {
        const QJsonObject o = value.toObject();
        LabMonitor m;
        // The entire object is kept, known keys included, as the base that WriteLabMonitor writes
        // over.
        m.extra = o;
        m.installed = r.boolean(o, "installed", true, w);
        m.creationFailure = r.hr(o, "creationFailure", w);
        m.ready = r.boolean(o, "ready", true, w);
        m.nullRecord = r.boolean(o, "nullRecord", false, w);
        const QJsonObject faults = r.object(o, "faults", w);
        for (auto it = faults.begin(); it != faults.end() && !r.failed(); ++it) {
            const QString fw = w + QStringLiteral("faults.") + it.key() + QLatin1Char('.');
            if (!it.value().isObject()) {
                // The path ends in a dot for the keys below it; here the entry itself is at fault,
                // so the dot is cut off.
                r.fail(fw.chopped(1), QStringLiteral("must be an object"));
                break;
            }
            const QJsonObject f = it.value().toObject();
            LabMonitorFault fault;
            fault.hr = r.hr(f, "hr", fw);
            fault.description = r.string(f, "description", fw);
            fault.delayMs = static_cast<int>(r.number(f, "delayMs", 0, 0, 600000, fw));
            // Names are folded to lower case, so two keys differing only in case become one entry
            // and the one visited later wins.
            m.faults.insert(it.key().toLower(), fault);
        }
        // A reference into m, so the reads below fill the record being returned.
        KVR_FRACTIONAL_SPACE_SETTINGS& s = m.settings;
        s.defaultPolicy = r.policy(r.object(o, "defaultPolicy", w), w + QStringLiteral("defaultPolicy."));
        r.words(o, "opaque", s.opaque14, w);
        r.list(o, "hosts", w, s.hosts, [&](KVR_FS_HOST& host, const QJsonObject& ho, const QString& hw) {
            host.name = r.string(ho, "name", hw);
            host.state = r.dword(ho, "state", 0, hw);
            r.list(ho, "volumes", hw, host.volumes, [&](KVR_FS_VOLUME& v, const QJsonObject& vo, const QString& vw) {
                v.name = r.string(vo, "name", vw);
                v.state = r.dword(vo, "state", 0, vw);
                v.policyApplies = r.dword(vo, "policyApplies", 0, vw);
                // A missing percentage or byte count becomes its NA constant, while an explicit 0
                // stays 0.
                v.fractionalReservePercent = r.signedWord(vo, "fractionalReservePercent", KVR_FS_PERCENT_NA, vw);
                v.snapshotAutoDelete = r.dword(vo, "snapshotAutoDelete", 0, vw);
                v.opaque14 = r.dword(vo, "opaque14", 0, vw);
                v.usedReserveBytes = r.number(vo, "usedReserveBytes", KVR_FS_BYTES_NA, 0, UINT64_MAX, vw);
                v.availableReserveBytes = r.number(vo, "availableReserveBytes", KVR_FS_BYTES_NA, 0, UINT64_MAX, vw);
                v.reserveAvailablePercent = r.signedWord(vo, "reserveAvailablePercent", KVR_FS_PERCENT_NA, vw);
                v.policy = r.policy(r.object(vo, "policy", vw), vw + QStringLiteral("policy."));
                r.words(vo, "opaque40", v.opaque40, vw);
                r.list(vo, "luns", vw, v.luns, [&](KVR_FS_LUN& lun, const QJsonObject& lo, const QString& lw) {
                    lun.name = r.string(lo, "name", lw);
                    lun.opaque04 = r.dword(lo, "opaque04", 0, lw);
                    lun.state = r.dword(lo, "state", 0, lw);
                    r.list(lo, "mountPoints", lw, lun.mountPoints,
                           [&](KVR_FS_MOUNT_POINT& mp, const QJsonObject& mo, const QString& mw) {
                               mp.path = r.string(mo, "path", mw);
                               mp.state = r.dword(mo, "state", 0, mw);
                           });
                });
            });
        });
        // The one check for the many reads above; a single bad value discards the whole record.
        if (!r.failed())
            return m;
    }
    if (where)
        *where = r.where;
    if (what)
        *what = r.what;
    return std::nullopt;
}

QJsonObject WriteLabMonitor(const LabMonitor& m)
{
    QJsonObject o = m.extra;
    o[QStringLiteral("installed")] = m.installed;
    o[QStringLiteral("creationFailure")] = Hex(static_cast<uint32_t>(m.creationFailure));
    o[QStringLiteral("ready")] = m.ready;
    o[QStringLiteral("nullRecord")] = m.nullRecord;

    // Built up from empty, unlike the outer object, so a fault no longer in the map disappears
    // from the output.
    QJsonObject faults;
    const QJsonObject oldFaults = m.extra.value(QStringLiteral("faults")).toObject();
    for (auto it = m.faults.begin(); it != m.faults.end(); ++it) {
        QString key = it.key();
        // Restores the spelling the key was loaded with, since the map holds it in lower case.
        // Without this the lookup below would miss the old object and lose its unknown keys. If
        // several old keys match, the last is taken, the same one whose values the reader kept.
        for (auto k = oldFaults.begin(); k != oldFaults.end(); ++k)
            if (k.key().compare(key, Qt::CaseInsensitive) == 0)
                key = k.key();
        QJsonObject f = oldFaults.value(key).toObject();
        f[QStringLiteral("hr")] = Hex(static_cast<uint32_t>(it->hr));
        f[QStringLiteral("description")] = it->description;
        f[QStringLiteral("delayMs")] = it->delayMs;
        faults[key] = f;
    }
    o[QStringLiteral("faults")] = faults;

    const KVR_FRACTIONAL_SPACE_SETTINGS& s = m.settings;
    o[QStringLiteral("defaultPolicy")] = WritePolicy(s.defaultPolicy, m.extra.value(QStringLiteral("defaultPolicy")).toObject());
    o[QStringLiteral("opaque")] = Words(s.opaque14);
    o[QStringLiteral("hosts")] = WriteList(m.extra, "hosts", s.hosts, WriteHost);
    return o;
}
