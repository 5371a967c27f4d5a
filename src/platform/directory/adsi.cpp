/*
 * Presents LDAP directory entries through COM-style interfaces, with libldap doing the network
 * work. ADsOpenObject parses a path, binds a connection and settles the base DN; the object it
 * hands out then reads attributes of that entry or searches from it. A search loads its rows at
 * once and is read through a handle: first or next row, then columns, then close. LDAP failures
 * become HRESULTs for the return value, while the raw code and text stay in a per-thread slot for
 * ADsGetLastError.
 */
#include "platform/directory/adsi.h"

#include <ldap.h>
#include <sasl/sasl.h>

#include <cstring>
#include <mutex>
#include <set>

const IID IID_IADs = {0x6B3A1C40, 0x2F57, 0x4E1D, {0x9A, 0x61, 0x3C, 0x0E, 0x52, 0xD4, 0x7B, 0x11}};
const IID IID_IDirectorySearch = {0x6B3A1C41, 0x2F57, 0x4E1D, {0x9A, 0x61, 0x3C, 0x0E, 0x52, 0xD4, 0x7B, 0x11}};

struct AdsSearchState {
    // Owns the whole reply. The current row points into it and is not freed on its own, so it must
    // not be used once this is freed.
    LDAPMessage* result = nullptr;
    LDAPMessage* current = nullptr;
    // Tells a search not yet read from one read to its end, since both have a null current row.
    bool started = false;
};

namespace {

// A directory that does not answer must not freeze the console.
constexpr int kConnectTimeoutSeconds = 5;
constexpr int kSearchTimeoutSeconds = 30;

struct LastError {
    DWORD code = 0;
    QString text;
};
// Per thread, so a failure has to be asked about on the thread that made the failing call.
thread_local LastError t_lastError;

void clearLastError() { t_lastError = {}; }

void setLastError(LDAP* ld, int rc)
{
    // OpenLDAP's client-side codes are negative, so LDAP_SERVER_DOWN, which is -1, is stored as
    // 4294967295.
    t_lastError.code = static_cast<DWORD>(rc);
    t_lastError.text = QString::fromUtf8(ldap_err2string(rc));
    char* diag = nullptr;
    // There is no handle to ask when ldap_initialize itself failed. The diagnostic is a copy
    // handed to the caller, so it is freed even when it is empty and adds nothing to the text.
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diag) == LDAP_OPT_SUCCESS && diag) {
        if (*diag)
            t_lastError.text += QStringLiteral(": ") + QString::fromUtf8(diag);
        ldap_memfree(diag);
    }
}

// libldap reads its configuration once per process; doing it up front keeps
// two threads from racing through that first read.
void ensureLibraryInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int version = 0;
        // Reading a global option is enough to trigger the library's set-up; the value read is not
        // used.
        ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
    });
}

// Copies the string libldap allocates and frees the original. An option that is unset or cannot be
// read gives an empty array, which open() treats as not configured.
QByteArray ldapOptionString(LDAP* ld, int option)
{
    char* value = nullptr;
    QByteArray out;
    if (ldap_get_option(ld, option, &value) == LDAP_OPT_SUCCESS && value) {
        out = QByteArray(value);
        ldap_memfree(value);
    }
    return out;
}

struct SaslDefaults {
    QByteArray realm;
    QByteArray authcid;
    QByteArray authzid;
    QByteArray password;
};

// Answers the mechanism's questions from what is configured; never prompts.
int saslInteract(LDAP*, unsigned, void* defaults, void* in)
{
    const auto* d = static_cast<const SaslDefaults*>(defaults);
    // The library passes an array of questions closed by SASL_CB_LIST_END, and each answer is
    // written back into its own element.
    for (auto* ask = static_cast<sasl_interact_t*>(in); ask && ask->id != SASL_CB_LIST_END; ++ask) {
        const QByteArray* given = nullptr;
        switch (ask->id) {
        case SASL_CB_GETREALM: given = &d->realm; break;
        case SASL_CB_AUTHNAME: given = &d->authcid; break;
        case SASL_CB_USER: given = &d->authzid; break;
        case SASL_CB_PASS: given = &d->password; break;
        default: break;
        }
        // The configured value comes first, then the mechanism's own default, then an empty
        // string, so the result is not left null. The result points into SaslDefaults without a
        // copy, so that struct has to outlive the bind.
        const char* text = (given && !given->isEmpty()) ? given->constData() : ask->defresult;
        if (!text)
            text = "";
        ask->result = text;
        ask->len = static_cast<unsigned>(std::strlen(text));
    }
    return LDAP_SUCCESS;
}

struct ParsedPath {
    QString host;   // empty: the default server
    QString dn;
    bool rootDse = false;
    bool defaultContext = false;
};

HRESULT parsePath(const QString& path, ParsedPath* parsed)
{
    // The provider prefix is case-sensitive, as callers have always had to write it.
    if (!path.startsWith(QLatin1String("LDAP:")))
        return E_ADS_BAD_PATHNAME;
    QString rest = path.mid(5);
    if (rest.isEmpty()) {
        parsed->defaultContext = true;
        return S_OK;
    }
    if (!rest.startsWith(QLatin1String("//")))
        return E_ADS_BAD_PATHNAME;
    rest = rest.mid(2);

    // A leading name without '=' before the first unescaped '/' is a server.
    int slash = -1;
    // A backslash skips the character after it, so the slash in "CN=x\/y,DC=a" does not end the
    // server part and the whole text is taken as a DN.
    for (int i = 0; i < rest.size(); ++i) {
        if (rest[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (rest[i] == QLatin1Char('/')) {
            slash = i;
            break;
        }
    }
    const QString head = slash < 0 ? rest : rest.left(slash);
    if (!head.contains(QLatin1Char('=')) && head.compare(QLatin1String("rootDSE"), Qt::CaseInsensitive) != 0) {
        if (head.isEmpty() && slash >= 0)
            return E_ADS_BAD_PATHNAME;
        parsed->host = head;
        rest = slash < 0 ? QString() : rest.mid(slash + 1);
    }
    // What is left here no longer holds the server. Only the path syntax escapes slashes, so a DN
    // "CN=x\/y,DC=a" is stored as "CN=x/y,DC=a"; GetColumn puts the escape back when it builds an
    // ADsPath.
    if (rest.compare(QLatin1String("rootDSE"), Qt::CaseInsensitive) == 0)
        parsed->rootDse = true;
    else if (rest.isEmpty())
        parsed->defaultContext = true;
    else
        parsed->dn = QString(rest).replace(QLatin1String("\\/"), QLatin1String("/"));
    return S_OK;
}

// Checks syntax only, by letting libldap parse the text and throwing the result away; whether the
// object exists is settled later by locate().
bool validDn(const QString& dn)
{
    LDAPDN parsed = nullptr;
    const QByteArray utf8 = dn.toUtf8();
    const int rc = ldap_str2dn(utf8.constData(), &parsed, LDAP_DN_FORMAT_LDAPV3);
    if (parsed)
        ldap_dnfree(parsed);
    return rc == LDAP_SUCCESS;
}

QStringList entryValues(LDAP* ld, LDAPMessage* entry, const QString& name)
{
    QStringList out;
    const QByteArray attr = name.toUtf8();
    // Null means the entry lacks the attribute, which leaves the list empty. The lengths come from
    // the server's values, so a value is not cut at an embedded zero byte.
    if (berval** values = ldap_get_values_len(ld, entry, attr.constData())) {
        for (berval** v = values; *v; ++v)
            out << QString::fromUtf8((*v)->bv_val, static_cast<qsizetype>((*v)->bv_len));
        ldap_value_free_len(values);
    }
    return out;
}

QString entryDn(LDAP* ld, LDAPMessage* entry)
{
    QString out;
    if (char* dn = ldap_get_dn(ld, entry)) {
        out = QString::fromUtf8(dn);
        ldap_memfree(dn);
    }
    return out;
}

// One bound connection and the entry it stands for. Rows are read through this connection, so a
// search handle works only on the object that made it and does not keep that object alive.
class AdsObject final : public ComObject<IADs, IDirectorySearch> {
public:
    AdsObject(const QString& path, const QString& host) : m_path(path), m_host(host) {}

    HRESULT open(const QString& uri, const QString& user, const QString& password, DWORD flags)
    {
        ensureLibraryInitialised();
        const QByteArray uriUtf8 = uri.toUtf8();
        // A null URI makes libldap use its configured default server. No connection is made yet:
        // an unreachable server shows up at the bind below.
        int rc = ldap_initialize(&m_ld, uri.isEmpty() ? nullptr : uriUtf8.constData());
        if (rc != LDAP_SUCCESS || !m_ld) {
            setLastError(nullptr, rc != LDAP_SUCCESS ? rc : LDAP_LOCAL_ERROR);
            return rc == LDAP_PARAM_ERROR || rc == LDAP_URL_ERR_BADSCHEME ? E_ADS_BAD_PATHNAME : HR_DS_SERVER_DOWN;
        }
        const int version = LDAP_VERSION3;
        ldap_set_option(m_ld, LDAP_OPT_PROTOCOL_VERSION, &version);
        // Referrals would be chased with an anonymous bind; report them instead.
        ldap_set_option(m_ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        // The first option bounds the connection attempt, the second the wait of synchronous
        // calls. Searches and attribute reads pass a timeout of their own.
        timeval tv{kConnectTimeoutSeconds, 0};
        ldap_set_option(m_ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
        ldap_set_option(m_ld, LDAP_OPT_TIMEOUT, &tv);

        if (flags & ADS_SECURE_AUTHENTICATION) {
            const QByteArray mech = ldapOptionString(m_ld, LDAP_OPT_X_SASL_MECH);
            if (!mech.isEmpty()) {
                // Lives on this stack frame, which is enough because the interactive bind calls
                // saslInteract before it returns.
                SaslDefaults d;
                d.realm = ldapOptionString(m_ld, LDAP_OPT_X_SASL_REALM);
                // A user given by the caller takes the place of the configured authentication
                // name; the realm and authorization name come from the configuration in both
                // cases.
                d.authcid = user.isEmpty() ? ldapOptionString(m_ld, LDAP_OPT_X_SASL_AUTHCID) : user.toUtf8();
                d.authzid = ldapOptionString(m_ld, LDAP_OPT_X_SASL_AUTHZID);
                d.password = password.toUtf8();
                rc = ldap_sasl_interactive_bind_s(m_ld, nullptr, mech.constData(), nullptr, nullptr,
                                                  LDAP_SASL_QUIET, saslInteract, &d);
                return check(rc);
            }
        }
        // A password without a user is no identity: stay anonymous.
        const QByteArray who = user.toUtf8();
        // Kept in a named, non-const array because berval needs a writable pointer that stays
        // valid through the bind. Without a user both the DN and the secret are empty, which is an
        // anonymous bind.
        QByteArray secret = user.isEmpty() ? QByteArray() : password.toUtf8();
        berval cred{static_cast<ber_len_t>(secret.size()), secret.data()};
        rc = ldap_sasl_bind_s(m_ld, user.isEmpty() ? nullptr : who.constData(), LDAP_SASL_SIMPLE, &cred,
                              nullptr, nullptr, nullptr);
        return check(rc);
    }

    // Settles what the object stands for: its DN must exist; a bare server
    // stands for that server's default naming context.
    HRESULT locate(const ParsedPath& p)
    {
        // The base DN stays empty, which addresses the server's root entry. The narrowed scope
        // makes a search return that entry alone unless a later preference changes it.
        if (p.rootDse) {
            m_scope = LDAP_SCOPE_BASE;
            return S_OK;
        }
        // The empty DN reads the root entry. A server that does not publish defaultNamingContext
        // is asked for namingContexts, and the first one listed is used; with neither, there is
        // nothing to stand for.
        if (p.defaultContext) {
            QStringList values;
            HRESULT hr = readBase(QString(), QStringLiteral("defaultNamingContext"), &values);
            if (FAILED(hr))
                return hr;
            if (values.isEmpty()) {
                hr = readBase(QString(), QStringLiteral("namingContexts"), &values);
                if (FAILED(hr))
                    return hr;
            }
            if (values.isEmpty())
                return HR_DS_NO_SUCH_OBJECT;
            m_base = values.first();
            return S_OK;
        }
        // The name 1.1 asks for no attributes, so the read succeeds or fails purely on whether the
        // entry can be found, and the value list stays empty.
        m_base = p.dn;
        QStringList unused;
        return readBase(m_base, QStringLiteral("1.1"), &unused);
    }

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // The object has two interface bases at different addresses, so the pointer has to be cast
        // to the right one before it becomes a void pointer. IUnknown is answered with the IADs
        // pointer each time, so callers can compare identities.
        if (iid == IID_IUnknown || iid == IID_IADs)
            *out = static_cast<IADs*>(this);
        else if (iid == IID_IDirectorySearch)
            *out = static_cast<IDirectorySearch*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // IADs
    HRESULT Get(const QString& name, QVariant* value) override
    {
        if (!value)
            return E_POINTER;
        // Emptied first, so whatever ADsGetLastError reports afterwards belongs to this call and
        // not to an earlier failure.
        clearLastError();
        QStringList values;
        const HRESULT hr = readBase(m_base, name, &values);
        if (FAILED(hr))
            return hr;
        // The entry was read but carries no such attribute. The last-error slot stays clear here,
        // since the LDAP operation itself succeeded.
        if (values.isEmpty())
            return E_ADS_PROPERTY_NOT_FOUND;
        *value = values.size() == 1 ? QVariant(values.first()) : QVariant(values);
        return S_OK;
    }

    HRESULT Get(const QString& name, QString* value) override
    {
        if (!value)
            return E_POINTER;
        // Goes through the variant overload and reduces a list to its first value: an attribute
        // holding "a" and "b" gives "a". On failure the caller's string is left as it was.
        QVariant v;
        const HRESULT hr = Get(name, &v);
        if (SUCCEEDED(hr))
            *value = v.typeId() == QMetaType::QStringList ? v.toStringList().value(0) : v.toString();
        return hr;
    }

    HRESULT get_ADsPath(QString* path) override
    {
        if (!path)
            return E_POINTER;
        *path = m_path;
        return S_OK;
    }

    // IDirectorySearch
    HRESULT SetSearchPreference(ADS_SEARCHPREF_INFO* prefs, DWORD count) override
    {
        if (!prefs && count)
            return E_POINTER;
        // One bad entry does not stop the loop. The good ones take effect, each entry carries its
        // own status, and the return value only tells that at least one was refused.
        bool errors = false;
        for (DWORD i = 0; i < count; ++i) {
            ADS_SEARCHPREF_INFO& p = prefs[i];
            p.dwStatus = ADS_STATUS_S_OK;
            const bool integer = p.vValue.dwType == ADSTYPE_INTEGER;
            switch (p.dwSearchPref) {
            case ADS_SEARCHPREF_SEARCH_SCOPE:
                // The type is tested before the integer is looked at; a refused value leaves the
                // scope set earlier in force.
                if (!integer || p.vValue.Integer > ADS_SCOPE_SUBTREE)
                    p.dwStatus = ADS_STATUS_INVALID_SEARCHPREFVALUE;
                else
                    m_scope = p.vValue.Integer == ADS_SCOPE_BASE       ? LDAP_SCOPE_BASE
                              : p.vValue.Integer == ADS_SCOPE_ONELEVEL ? LDAP_SCOPE_ONELEVEL
                                                                       : LDAP_SCOPE_SUBTREE;
                break;
            case ADS_SEARCHPREF_SIZE_LIMIT:
                if (!integer)
                    p.dwStatus = ADS_STATUS_INVALID_SEARCHPREFVALUE;
                else
                    m_sizeLimit = static_cast<int>(p.vValue.Integer);
                break;
            case ADS_SEARCHPREF_TIME_LIMIT:
            case ADS_SEARCHPREF_TIMEOUT:
                // Both preferences write the same field, so when an array holds both, the later
                // one wins.
                if (!integer)
                    p.dwStatus = ADS_STATUS_INVALID_SEARCHPREFVALUE;
                else
                    m_timeLimit = static_cast<int>(p.vValue.Integer);
                break;
            case ADS_SEARCHPREF_PAGESIZE:
                // Rows are fetched whole; paging would only change how, not what.
                if (!integer)
                    p.dwStatus = ADS_STATUS_INVALID_SEARCHPREFVALUE;
                break;
            default:
                p.dwStatus = ADS_STATUS_INVALID_SEARCHPREF;
                break;
            }
            errors = errors || p.dwStatus != ADS_STATUS_S_OK;
        }
        return errors ? S_ADS_ERRORSOCCURRED : S_OK;
    }

    HRESULT ExecuteSearch(const QString& filter, const QString* attrNames, DWORD count,
                          ADS_SEARCH_HANDLE* handle) override
    {
        QStringList names;
        // A count of -1 arrives as 4294967295 and stands for all attributes, as a null array does.
        // A count of 0 with an array is different: it asks for rows without attributes.
        const bool all = !attrNames || count == static_cast<DWORD>(-1);
        if (!all)
            for (DWORD i = 0; i < count; ++i)
                names << attrNames[i];
        return search(filter, names, all, handle);
    }

    HRESULT ExecuteSearch(const QString& filter, const QStringList& attrNames, ADS_SEARCH_HANDLE* handle) override
    {
        // Here an empty list means all attributes, unlike a zero count in the other overload.
        return search(filter, attrNames, attrNames.isEmpty(), handle);
    }

    HRESULT GetFirstRow(ADS_SEARCH_HANDLE handle) override
    {
        // The handle is looked up by its address before it is read, so a closed or foreign handle
        // is turned away without touching its memory.
        if (!m_searches.count(handle))
            return E_ADS_BAD_PARAMETER;
        handle->started = true;
        // The rows are already in memory, so this can be called again to go back to the start
        // without asking the server.
        handle->current = ldap_first_entry(m_ld, handle->result);
        return handle->current ? S_OK : S_ADS_NOMORE_ROWS;
    }

    HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) override
    {
        if (!m_searches.count(handle))
            return E_ADS_BAD_PARAMETER;
        // Lets a caller loop on GetNextRow alone: the first call gives the first row.
        if (!handle->started)
            return GetFirstRow(handle);
        // Past the last row the pointer stays null, so further calls keep answering
        // S_ADS_NOMORE_ROWS.
        if (handle->current)
            handle->current = ldap_next_entry(m_ld, handle->current);
        return handle->current ? S_OK : S_ADS_NOMORE_ROWS;
    }

    HRESULT GetColumn(ADS_SEARCH_HANDLE handle, const QString& name, ADS_SEARCH_COLUMN* column) override
    {
        if (!m_searches.count(handle))
            return E_ADS_BAD_PARAMETER;
        if (!column)
            return E_POINTER;
        *column = {};
        // No row is current before the first fetch or after the last one.
        if (!handle->current)
            return E_ADS_COLUMN_NOT_SET;
        QStringList values = entryValues(m_ld, handle->current, name);
        if (values.isEmpty()) {
            if (name.compare(QLatin1String("distinguishedName"), Qt::CaseInsensitive) == 0)
                values << entryDn(m_ld, handle->current);
            else if (name.compare(QLatin1String("ADsPath"), Qt::CaseInsensitive) == 0)
                values << QStringLiteral("LDAP://") + (m_host.isEmpty() ? QString() : m_host + QLatin1Char('/'))
                              + entryDn(m_ld, handle->current).replace(QLatin1Char('/'), QLatin1String("\\/"));
        }
        if (values.isEmpty())
            return E_ADS_COLUMN_NOT_SET;
        column->pszAttrName = name;
        column->dwADsType = ADSTYPE_CASE_IGNORE_STRING;
        column->dwNumValues = static_cast<DWORD>(values.size());
        column->values = std::move(values);
        return S_OK;
    }

    HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) override
    {
        if (!column)
            return E_POINTER;
        *column = {};
        return S_OK;
    }

    HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) override
    {
        // Removing the handle from the set first means a second close gets an error and does not
        // free the search twice.
        if (!m_searches.erase(handle))
            return E_ADS_BAD_PARAMETER;
        freeSearch(handle);
        return S_OK;
    }

private:
    ~AdsObject() override
    {
        // Searches left open by the caller are freed here, before the connection they were read
        // from is closed.
        for (AdsSearchState* s : m_searches)
            freeSearch(s);
        if (m_ld)
            ldap_unbind_ext_s(m_ld, nullptr, nullptr);
    }

    static void freeSearch(AdsSearchState* s)
    {
        if (s->result)
            ldap_msgfree(s->result);
        delete s;
    }

    HRESULT check(int rc)
    {
        if (rc == LDAP_SUCCESS)
            return S_OK;
        // Has to run while the handle is still open, since the server's diagnostic text is read
        // from it.
        setLastError(m_ld, rc);
        return AdsHresultFromLdap(rc);
    }

    // Values of one attribute of one object; none is not a failure here.
    HRESULT readBase(const QString& dn, const QString& attribute, QStringList* values)
    {
        const QByteArray base = dn.toUtf8();
        QByteArray attr = attribute.toUtf8();
        // The array is null-terminated, as libldap expects. It points into a local byte array,
        // which lasts through the synchronous search.
        char* attrs[] = {attr.data(), nullptr};
        timeval tv{kConnectTimeoutSeconds, 0};
        LDAPMessage* res = nullptr;
        const int rc = ldap_search_ext_s(m_ld, base.constData(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0,
                                         nullptr, nullptr, &tv, 1, &res);
        HRESULT hr = check(rc);
        if (SUCCEEDED(hr)) {
            // A successful search without an entry also counts as a missing object, so S_OK tells
            // the caller that the entry was returned.
            if (LDAPMessage* entry = ldap_first_entry(m_ld, res))
                *values = entryValues(m_ld, entry, attribute);
            else
                hr = HR_DS_NO_SUCH_OBJECT;
        }
        if (res)
            ldap_msgfree(res);
        return hr;
    }

    HRESULT search(const QString& filter, const QStringList& names, bool all, ADS_SEARCH_HANDLE* handle)
    {
        if (!handle)
            return E_POINTER;
        *handle = nullptr;
        clearLastError();
        const QByteArray base = m_base.toUtf8();
        const QByteArray filterUtf8 = filter.isEmpty() ? QByteArray("(objectClass=*)") : filter.toUtf8();
        QList<QByteArray> attrUtf8;
        std::vector<char*> attrs;
        if (!all) {
            // The list is filled completely before any pointer is taken, so growing it cannot
            // disturb the pointers. It has to stay alive until the search returns.
            for (const QString& n : names)
                attrUtf8 << n.toUtf8();
            for (QByteArray& a : attrUtf8)
                attrs.push_back(a.data());
            // An empty attribute list would mean all attributes to LDAP, so asking for none needs
            // this explicit marker.
            if (attrs.empty())
                attrs.push_back(const_cast<char*>(LDAP_NO_ATTRS));
            attrs.push_back(nullptr);
        }
        // An unset or negative limit falls back to 30 seconds, so a search does not wait without
        // end.
        timeval tv{m_timeLimit > 0 ? m_timeLimit : kSearchTimeoutSeconds, 0};
        LDAPMessage* res = nullptr;
        const int rc = ldap_search_ext_s(m_ld, base.constData(), m_scope, filterUtf8.constData(),
                                         all ? nullptr : attrs.data(), 0, nullptr, nullptr, &tv, m_sizeLimit, &res);
        // A size limit still hands back the rows that fitted.
        if (rc != LDAP_SUCCESS && !(rc == LDAP_SIZELIMIT_EXCEEDED && res)) {
            if (res)
                ldap_msgfree(res);
            return check(rc);
        }
        // From here the state owns the reply, and the set owns the state until CloseSearchHandle
        // or the destructor. A reply cut by the size limit also gets here and returns S_OK, so the
        // caller is not told that rows are missing.
        auto* state = new AdsSearchState;
        state->result = res;
        m_searches.insert(state);
        *handle = state;
        return S_OK;
    }

    LDAP* m_ld = nullptr;
    QString m_path;
    QString m_host;
    // Set by locate() and used as the starting point of both reads and searches; empty for the
    // root entry.
    QString m_base;
    int m_scope = LDAP_SCOPE_SUBTREE;
    // Zero means no limit is requested from the server.
    int m_sizeLimit = 0;
    int m_timeLimit = 0;
    std::set<AdsSearchState*> m_searches;
};

} // namespace

QString AdsUriForHost(const QString& host)
{
    // The variable holds comma-separated name=URI pairs that redirect a host name to another
    // server. Names are compared trimmed and without case, and the first match wins.
    const QStringList pairs = qEnvironmentVariable("KOVARIN_LDAP_HOSTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& pair : pairs) {
        const int eq = pair.indexOf(QLatin1Char('='));
        // Skips a pair with no "=" or with nothing before it. Only the first "=" splits the pair,
        // so the URI may contain more.
        if (eq <= 0)
            continue;
        if (pair.left(eq).trimmed().compare(host, Qt::CaseInsensitive) == 0)
            return pair.mid(eq + 1).trimmed();
    }
    return QStringLiteral("ldap://%1/").arg(host);
}

HRESULT AdsHresultFromLdap(int rc)
{
    switch (rc) {
    case LDAP_SUCCESS: return S_OK;
    case LDAP_OPERATIONS_ERROR: return HR_DS_OPERATIONS_ERROR;
    case LDAP_PROTOCOL_ERROR: return HR_DS_PROTOCOL_ERROR;
    // This is the server reporting that its time ran out; LDAP_TIMEOUT below is the client giving
    // up on an answer, and maps to a different result.
    case LDAP_TIMELIMIT_EXCEEDED: return HR_DS_TIMELIMIT_EXCEEDED;
    case LDAP_SIZELIMIT_EXCEEDED: return HR_DS_SIZELIMIT_EXCEEDED;
    case LDAP_AUTH_METHOD_NOT_SUPPORTED: return HR_DS_AUTH_METHOD_NOT_SUPPORTED;
    case LDAP_STRONG_AUTH_REQUIRED: return HR_DS_STRONG_AUTH_REQUIRED;
    case LDAP_REFERRAL: return HR_DS_REFERRAL;
    // HRESULT_FROM_WIN32 sets the failure bit and facility 7 above the code: 8228 is 0x2024, so
    // the result is 0x80072024.
    case LDAP_ADMINLIMIT_EXCEEDED: return HRESULT_FROM_WIN32(8228);
    case LDAP_NO_SUCH_ATTRIBUTE: return HRESULT_FROM_WIN32(8202);
    case LDAP_UNDEFINED_TYPE: return HRESULT_FROM_WIN32(8204);
    case LDAP_INAPPROPRIATE_MATCHING: return HRESULT_FROM_WIN32(8238);
    case LDAP_CONSTRAINT_VIOLATION: return HRESULT_FROM_WIN32(8239);
    case LDAP_NO_SUCH_OBJECT: return HR_DS_NO_SUCH_OBJECT;
    case LDAP_INVALID_DN_SYNTAX: return HR_DS_INVALID_DN_SYNTAX;
    case LDAP_INAPPROPRIATE_AUTH: return HR_DS_INAPPROPRIATE_AUTH;
    case LDAP_INVALID_CREDENTIALS: return HR_LOGON_FAILURE;
    case LDAP_INSUFFICIENT_ACCESS: return E_ACCESSDENIED;
    case LDAP_BUSY: return HR_DS_BUSY;
    case LDAP_UNAVAILABLE: return HR_DS_UNAVAILABLE;
    case LDAP_UNWILLING_TO_PERFORM: return HR_DS_UNWILLING_TO_PERFORM;
    // No answer in time is, to the caller, a server that is not there.
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT: return HR_DS_SERVER_DOWN;
    case LDAP_LOCAL_ERROR: return HR_DS_LOCAL_ERROR;
    case LDAP_ENCODING_ERROR: return HR_DS_ENCODING_ERROR;
    case LDAP_DECODING_ERROR: return HR_DS_DECODING_ERROR;
    case LDAP_AUTH_UNKNOWN: return HR_DS_AUTH_UNKNOWN;
    case LDAP_FILTER_ERROR: return HR_DS_FILTER_UNKNOWN;
    case LDAP_PARAM_ERROR: return HR_DS_PARAM_ERROR;
    case LDAP_NO_MEMORY: return E_OUTOFMEMORY;
    case LDAP_NOT_SUPPORTED: return HR_DS_NOT_SUPPORTED;
    // Codes without a mapping lose their detail here, but check() has already stored the raw
    // number and text for ADsGetLastError.
    default: return E_FAIL;
    }
}

HRESULT ADsOpenObject(const QString& path, const QString& user, const QString& password, DWORD flags,
                      const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    clearLastError();
    ParsedPath parsed;
    HRESULT hr = parsePath(path, &parsed);
    if (FAILED(hr))
        return hr;
    // A malformed DN is refused before any connection is opened, and the last-error slot stays
    // clear for it.
    if (!parsed.dn.isEmpty() && !validDn(parsed.dn))
        return HR_DS_INVALID_DN_SYNTAX;

    // The object starts with one reference, held by this function. A successful QueryInterface
    // adds the caller's, and the Release below drops ours: on success the caller holds the only
    // one, on failure the object is deleted and its connection closed.
    auto* object = new AdsObject(path, parsed.host);
    // A path without a server passes an empty URI, which open() turns into libldap's default
    // server.
    hr = object->open(parsed.host.isEmpty() ? QString() : AdsUriForHost(parsed.host), user, password, flags);
    if (SUCCEEDED(hr))
        hr = object->locate(parsed);
    if (SUCCEEDED(hr))
        hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

HRESULT ADsGetLastError(DWORD* error, QString* text, QString* provider)
{
    // Each output is optional. Reading does not empty the slot, so the same error can be read
    // again until another call clears or replaces it.
    if (error)
        *error = t_lastError.code;
    if (text)
        *text = t_lastError.text;
    if (provider)
        *provider = QStringLiteral("LDAP Provider");
    return S_OK;
}
