#pragma once
// Directory objects over LDAP, in the shape the program's directory lookups
// expect: open a path, read attributes, search and walk the rows.
//
// Paths:
//   "LDAP://rootDSE"        the root DSE of the default server
//   "LDAP://<dn>"           an object on the default server
//   "LDAP://<host>"         the default naming context of that host
//   "LDAP://<host>/<dn>"    an object on that host ("<host>/rootDSE" too)
// The default server is the one OpenLDAP's own configuration names
// (ldap.conf, ldaprc, LDAPURI). A host is looked up in the setting
// KOVARIN_LDAP_HOSTS="NAME=URI,OTHER=URI" (names without case); an unmapped
// host is ldap://<host>/.
//
// Each object owns its own connection; use one object from one thread at a
// time. Directory calls never prompt and give up after a few seconds when
// the server does not answer.

#include "platform/com/com.h"

#include <QString>
#include <QStringList>
#include <QVariant>

constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;

constexpr HRESULT E_ADS_BAD_PATHNAME = MakeHr(0x80005000);
constexpr HRESULT E_ADS_BAD_PARAMETER = MakeHr(0x80005008);
constexpr HRESULT E_ADS_COLUMN_NOT_SET = MakeHr(0x80005010);
constexpr HRESULT S_ADS_ERRORSOCCURRED = MakeHr(0x00005011);

// Win32 directory codes as HRESULTs, as the directory calls answer them.
constexpr HRESULT HR_DS_OPERATIONS_ERROR = HRESULT_FROM_WIN32(8224);
constexpr HRESULT HR_DS_PROTOCOL_ERROR = HRESULT_FROM_WIN32(8225);
constexpr HRESULT HR_DS_TIMELIMIT_EXCEEDED = HRESULT_FROM_WIN32(8226);
constexpr HRESULT HR_DS_SIZELIMIT_EXCEEDED = HRESULT_FROM_WIN32(8227);
constexpr HRESULT HR_DS_AUTH_METHOD_NOT_SUPPORTED = HRESULT_FROM_WIN32(8231);
constexpr HRESULT HR_DS_STRONG_AUTH_REQUIRED = HRESULT_FROM_WIN32(8232);
constexpr HRESULT HR_DS_INAPPROPRIATE_AUTH = HRESULT_FROM_WIN32(8233);
constexpr HRESULT HR_DS_AUTH_UNKNOWN = HRESULT_FROM_WIN32(8234);
constexpr HRESULT HR_DS_REFERRAL = HRESULT_FROM_WIN32(8235);
constexpr HRESULT HR_DS_NO_SUCH_OBJECT = HRESULT_FROM_WIN32(8240);       // 0x80072030
constexpr HRESULT HR_DS_INVALID_DN_SYNTAX = HRESULT_FROM_WIN32(8242);    // 0x80072032
constexpr HRESULT HR_DS_BUSY = HRESULT_FROM_WIN32(8206);
constexpr HRESULT HR_DS_UNAVAILABLE = HRESULT_FROM_WIN32(8207);
constexpr HRESULT HR_DS_UNWILLING_TO_PERFORM = HRESULT_FROM_WIN32(8245);
constexpr HRESULT HR_DS_SERVER_DOWN = HRESULT_FROM_WIN32(8250);          // 0x8007203A
constexpr HRESULT HR_DS_LOCAL_ERROR = HRESULT_FROM_WIN32(8251);
constexpr HRESULT HR_DS_ENCODING_ERROR = HRESULT_FROM_WIN32(8252);
constexpr HRESULT HR_DS_DECODING_ERROR = HRESULT_FROM_WIN32(8253);
constexpr HRESULT HR_DS_FILTER_UNKNOWN = HRESULT_FROM_WIN32(8254);
constexpr HRESULT HR_DS_PARAM_ERROR = HRESULT_FROM_WIN32(8255);
constexpr HRESULT HR_DS_NOT_SUPPORTED = HRESULT_FROM_WIN32(8256);
constexpr HRESULT HR_LOGON_FAILURE = HRESULT_FROM_WIN32(1326);           // 0x8007052E

extern const IID IID_IADs;
extern const IID IID_IDirectorySearch;

class IADs : public IUnknown {
public:
    // One value: a QString; several: a QStringList. A missing attribute is
    // E_ADS_PROPERTY_NOT_FOUND.
    virtual HRESULT Get(const QString& name, QVariant* value) = 0;
    // First value only.
    virtual HRESULT Get(const QString& name, QString* value) = 0;
    virtual HRESULT get_ADsPath(QString* path) = 0;
};

enum ADS_SEARCHPREF_ENUM : DWORD {
    ADS_SEARCHPREF_ASYNCHRONOUS = 0,
    ADS_SEARCHPREF_DEREF_ALIASES = 1,
    ADS_SEARCHPREF_SIZE_LIMIT = 2,
    ADS_SEARCHPREF_TIME_LIMIT = 3,
    ADS_SEARCHPREF_ATTRIBTYPES_ONLY = 4,
    ADS_SEARCHPREF_SEARCH_SCOPE = 5,
    ADS_SEARCHPREF_TIMEOUT = 6,
    ADS_SEARCHPREF_PAGESIZE = 7,
};

enum ADS_SCOPEENUM : DWORD {
    ADS_SCOPE_BASE = 0,
    ADS_SCOPE_ONELEVEL = 1,
    ADS_SCOPE_SUBTREE = 2,
};

enum ADSTYPEENUM : DWORD {
    ADSTYPE_INVALID = 0,
    ADSTYPE_CASE_IGNORE_STRING = 3,
    ADSTYPE_BOOLEAN = 6,
    ADSTYPE_INTEGER = 7,
};

enum ADS_STATUSENUM : DWORD {
    ADS_STATUS_S_OK = 0,
    ADS_STATUS_INVALID_SEARCHPREF = 1,
    ADS_STATUS_INVALID_SEARCHPREFVALUE = 2,
};

struct ADSVALUE {
    ADSTYPEENUM dwType = ADSTYPE_INVALID;
    DWORD Integer = 0;
    BOOL Boolean = 0;
};

struct ADS_SEARCHPREF_INFO {
    ADS_SEARCHPREF_ENUM dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    ADSVALUE vValue;
    ADS_STATUSENUM dwStatus = ADS_STATUS_S_OK;
};

struct AdsSearchState;
using ADS_SEARCH_HANDLE = AdsSearchState*;

struct ADS_SEARCH_COLUMN {
    QString pszAttrName;
    ADSTYPEENUM dwADsType = ADSTYPE_INVALID;
    QStringList values;
    DWORD dwNumValues = 0;
};

class IDirectorySearch : public IUnknown {
public:
    // Unknown preferences or values are marked in dwStatus and answered with
    // S_ADS_ERRORSOCCURRED; the valid ones still apply. Default scope: subtree.
    virtual HRESULT SetSearchPreference(ADS_SEARCHPREF_INFO* prefs, DWORD count) = 0;
    // attrNames == nullptr or count == (DWORD)-1: every attribute. An empty
    // filter is "(objectClass=*)".
    virtual HRESULT ExecuteSearch(const QString& filter, const QString* attrNames, DWORD count,
                                  ADS_SEARCH_HANDLE* handle) = 0;
    virtual HRESULT ExecuteSearch(const QString& filter, const QStringList& attrNames,
                                  ADS_SEARCH_HANDLE* handle) = 0;
    // S_OK on a row, S_ADS_NOMORE_ROWS after the last.
    virtual HRESULT GetFirstRow(ADS_SEARCH_HANDLE handle) = 0;
    virtual HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) = 0;
    // The current row's values of an attribute; E_ADS_COLUMN_NOT_SET when the
    // row has none. "distinguishedName" and "ADsPath" come from the row's DN.
    virtual HRESULT GetColumn(ADS_SEARCH_HANDLE handle, const QString& name, ADS_SEARCH_COLUMN* column) = 0;
    virtual HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) = 0;
    virtual HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) = 0;
};

// Binds to the object the path names. With ADS_SECURE_AUTHENTICATION the bind
// is SASL with the mechanism OpenLDAP's configuration names (SASL_MECH,
// LDAPSASL_MECH), user and password filling in the identity when given;
// with no mechanism configured it is anonymous, or a simple bind when a user
// is given. Without the flag: a simple bind as user, anonymous when empty.
// An object given by DN must exist (HR_DS_NO_SUCH_OBJECT otherwise).
HRESULT ADsOpenObject(const QString& path, const QString& user, const QString& password, DWORD flags,
                      const IID& iid, void** out);

template <class T>
HRESULT ADsOpenObject(const QString& path, const QString& user, const QString& password, DWORD flags,
                      const IID& iid, ComPtr<T>& out)
{
    return ADsOpenObject(path, user, password, flags, iid, out.putVoid());
}

// The calling thread's last directory failure: the LDAP result code and the
// server's or library's text. The provider name is "LDAP Provider".
HRESULT ADsGetLastError(DWORD* error, QString* text, QString* provider);

// The LDAP URI "LDAP://<host>" is sent to, after KOVARIN_LDAP_HOSTS.
QString AdsUriForHost(const QString& host);

// Maps an LDAP result code (libldap's numbering) to the HRESULT the directory
// calls answer.
HRESULT AdsHresultFromLdap(int ldapResult);
