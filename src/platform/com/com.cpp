/*
 * Formats GUIDs as text, keeps one error description per thread and creates objects from factories
 * filed under a host name and a class id. A creation goes through CoCreateInstanceEx, which checks
 * its arguments and settles the host, into the process-wide registry, which finds the factory and
 * calls it. Hosts and classes have to be registered before a creation can find them. One mutex
 * guards the host table; the error slot is thread-local and needs no lock.
 */
#include "platform/com/com.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <optional>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

QString GUID::toString() const
{
    // Zero padding and upper case give equal GUIDs equal text, which the registry needs because it
    // keys classes by it. IID_IUnknown becomes {00000000-0000-0000-C000-000000000046}.
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3, Data4[0],
                             Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
}

namespace {
// An empty optional means no error was set, which differs from an error whose description is an
// empty string.
thread_local std::optional<QString> t_errorInfo;
}

void SetErrorInfo(const QString& description) { t_errorInfo = description; }
void ClearErrorInfo() { t_errorInfo.reset(); }
bool GetErrorInfo(QString* description)
{
    if (!t_errorInfo)
        return false;
    if (description)
        *description = *t_errorInfo;
    t_errorInfo.reset();
    return true;
}

struct ComClassRegistry::Impl {
    struct Host {
        std::map<QString, ClassFactory> classes; // keyed by CLSID text
        HRESULT creationFailure = S_OK;
    };
    mutable QMutex mutex;
    QHash<QString, Host> hosts; // keyed by lower-case name
};

ComClassRegistry& ComClassRegistry::instance()
{
    static ComClassRegistry registry;
    return registry;
}

ComClassRegistry::Impl* ComClassRegistry::d()
{
    static Impl impl;
    return &impl;
}

void ComClassRegistry::registerHost(const QString& host)
{
    QMutexLocker lock(&d()->mutex);
    d()->hosts[host.toLower()];
}

void ComClassRegistry::registerClass(const QString& host, const CLSID& clsid, ClassFactory factory)
{
    QMutexLocker lock(&d()->mutex);
    // Adds the host when it is new, and replaces an earlier factory for the same class.
    d()->hosts[host.toLower()].classes[clsid.toString()] = std::move(factory);
}

void ComClassRegistry::setCreationFailure(const QString& host, HRESULT hr)
{
    QMutexLocker lock(&d()->mutex);
    d()->hosts[host.toLower()].creationFailure = hr;
}

void ComClassRegistry::unregisterHost(const QString& host)
{
    QMutexLocker lock(&d()->mutex);
    d()->hosts.remove(host.toLower());
}

void ComClassRegistry::clear()
{
    QMutexLocker lock(&d()->mutex);
    d()->hosts.clear();
}

HRESULT ComClassRegistry::create(const CLSID& clsid, const QString& host, const IID& iid, void** out) const
{
    ClassFactory factory;
    {
        auto* impl = const_cast<ComClassRegistry*>(this)->d();
        QMutexLocker lock(&impl->mutex);
        auto it = impl->hosts.constFind(host.toLower());
        if (it == impl->hosts.constEnd())
            return RPC_S_SERVER_UNAVAILABLE_HR;
        // The host's failure code is tested before the class lookup, so it also hides an
        // unregistered class.
        if (FAILED(it->creationFailure))
            return it->creationFailure;
        auto cls = it->classes.find(clsid.toString());
        if (cls == it->classes.end())
            return REGDB_E_CLASSNOTREG;
        // Copied, so the call below still has a valid factory if another thread unregisters the
        // host meanwhile.
        factory = cls->second;
    }
    // The factory runs outside the lock: it may build a whole server object.
    return factory(iid, out);
}

QString LocalComputerNameForCom(); // from win/

HRESULT CoCreateInstanceEx(const CLSID& clsid, const QString& host, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (host.size() > kMaxHostNameLength)
        return E_INVALIDARG;
    const QString target = host.trimmed().isEmpty() ? LocalComputerNameForCom() : host;
    return ComClassRegistry::instance().create(clsid, target, iid, out);
}
