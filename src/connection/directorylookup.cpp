// Finds the Exchange servers the user may choose from: the directory's
// Exchange server objects, then the local Exchange 5.5 directory.

#include "connection/serverconnection.h"
#include "platform/directory/adsi.h"
#include "platform/win/messagebox.h"
#include "platform/registry/aregkey.h"

namespace {
// Walks every row of a search and hands the first value of each attribute.
void collectRows(IDirectorySearch* search, const QString& filter, const QStringList& attributes,
                 const std::function<void(const QStringList& values)>& row)
{
    // Subtree scope reaches objects at any depth below the bound one. The preference applies to
    // searches started after it is set, so it has to come before ExecuteSearch.
    ADS_SEARCHPREF_INFO pref;
    pref.dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    pref.vValue.dwType = ADSTYPE_INTEGER;
    pref.vValue.Integer = ADS_SCOPE_SUBTREE;
    search->SetSearchPreference(&pref, 1);

    ADS_SEARCH_HANDLE handle = nullptr;
    if (FAILED(search->ExecuteSearch(filter, attributes, &handle)))
        return;
    // Compared with S_OK, not tested with SUCCEEDED: the end of the rows is reported by a success
    // code of its own, and the loop would not stop on it.
    while (search->GetNextRow(handle) == S_OK) {
        QStringList values;
        for (const QString& attribute : attributes) {
            ADS_SEARCH_COLUMN column;
            QString value;
            // An attribute that is absent or has no value still adds an empty string, so values
            // keeps the order and length of attributes and the callers can index v[0] and v[1].
            if (SUCCEEDED(search->GetColumn(handle, attribute, &column))) {
                if (!column.values.isEmpty())
                    value = column.values.front();
                search->FreeColumn(&column);
            }
            values << value;
        }
        row(values);
    }
    search->CloseSearchHandle(handle);
}
} // namespace

void CServerConnection::LoadExchangeServers()
{
    ComPtr<IADs> root;
    if (FAILED(ADsOpenObject(QStringLiteral("LDAP://rootDSE"), QString(), QString(), ADS_SECURE_AUTHENTICATION,
                             IID_IADs, root))) {
        KvrMessageBox(QStringLiteral("Cannot bind to the domain for getting exchange server."));
        return;
    }
    QString context;
    if (FAILED(root->Get(QStringLiteral("configurationNamingContext"), &context)) || context.isEmpty())
        return;
    ComPtr<IDirectorySearch> search;
    if (FAILED(ADsOpenObject(QStringLiteral("LDAP://") + context, QString(), QString(), ADS_SECURE_AUTHENTICATION,
                             IID_IDirectorySearch, search)))
        return;
    collectRows(search.get(), QStringLiteral("(objectCategory=msExchExchangeServer)"),
                {QStringLiteral("name"), QStringLiteral("serialNumber")}, [this](const QStringList& v) {
                    if (!v[0].isEmpty())
                        InsertExchangeName({v[0], v[1]});
                });
}

void CServerConnection::LoadExchange55Servers()
{
    QString local;
    if (!GetLocalComputerName(local))
        return;
    int added = 0;
    // A longer name skips the directory and goes straight on to the registry below.
    if (local.size() <= 280) {
        ComPtr<IDirectorySearch> search;
        if (SUCCEEDED(ADsOpenObject(QStringLiteral("LDAP://") + local, QString(), QString(),
                                    ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, search))) {
            collectRows(search.get(), QStringLiteral("(objectClass=Computer)"),
                        {QStringLiteral("rdn"), QStringLiteral("serialNumber")}, [&](const QStringList& v) {
                            if (!v[0].isEmpty()) {
                                InsertExchangeName({v[0], v[1]});
                                ++added;
                            }
                        });
        }
    }
    // The registry is only a fallback: a failed bind, a failed search and one without named rows
    // all leave added at 0 and go on.
    if (added)
        return;
    // Another service's key: read it where it is, never create it, and say
    // nothing when it is absent.
    CARegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\MSExchangeSA\\Parameters"))
        != ERROR_SUCCESS)
        return;
    QString server, site;
    if (key.QueryStringValue(QStringLiteral("Server"), server, true) != ERROR_SUCCESS || server.isEmpty())
        return;
    QString version;
    // Server is required, Site is not. The site takes the place the serial number has above: MAIL1
    // in site HQ is inserted as MAIL1 with " (Site: HQ)", and without a site the second part stays
    // empty.
    if (key.QueryStringValue(QStringLiteral("Site"), site, true) == ERROR_SUCCESS)
        version = QStringLiteral(" (Site: ") + site + QLatin1Char(')');
    InsertExchangeName({server, version});
}
