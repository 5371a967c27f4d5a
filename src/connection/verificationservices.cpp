/*
 * Finds, checks and stores which computer verifies the databases, and with which tool path, mount
 * directory and throttling. Each operation first obtains a server through reach(), which yields
 * the main connection or opens a second one to the named computer, then asks that server to read
 * or store settings. Results go into the connection's verification settings through
 * EditVerification(). CheckVerificationSetup() ties this together: it reads the main server's
 * answer, compares it with the computer remembered on this client, and asks the user only when
 * neither is usable. The dialogs it asks with are callbacks that have to be registered beforehand.
 */
#include "connection/verificationservices.h"

#include "connection/clientsettings.h"
#include "platform/win/messagebox.h"

const char* const kEsefileComputerValue = "EsefileComputer";

namespace {

KvrVerificationDialogs& dialogs()
{
    // Created on first use, so callbacks can be registered at any point of start-up. The set is
    // shared by all connections.
    static KvrVerificationDialogs d;
    return d;
}

// A count and not a flag: when one scope closes inside another, Open() stays true until the outer
// one ends too.
int g_sheetsOpen = 0;

// The format needs no more %ls than there are arguments; surplus arguments are ignored.
QString fmt(const char* format, const QString& a) { return QString::asprintf(format, qUtf16Printable(a)); }
QString fmt(const char* format, const QString& a, const QString& b)
{
    return QString::asprintf(format, qUtf16Printable(a), qUtf16Printable(b));
}
QString fmt(const char* format, const QString& a, const QString& b, const QString& c)
{
    return QString::asprintf(format, qUtf16Printable(a), qUtf16Printable(b), qUtf16Printable(c));
}

QString shownHost(const QString& host) { return host.isEmpty() ? QStringLiteral("Unknown") : host; }

bool isMountPointResult(HRESULT hr) { return hr == KVR_E_MOUNT_POINT_SETTINGS || hr == KVR_E_MOUNT_POINT_SETTINGS_2; }

const char* const kOldServer = "You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\n"
                               "Please upgrade your Kovarin for Exchange on %ls.";
const char* const kNewerServer = "You are connecting to a newer version Kovarin server.\n\nPlease upgrade Kovarin for "
                                 "Exchange on verification server computer %ls.";
const char* const kEarlierServer = "You are connecting to an earlier version Kovarin server.\n\nPlease upgrade Kovarin "
                                   "for Exchange on verification server computer %ls.";
const char* const kNotInstalled = "Failed to initialize Kovarin. Verify that Kovarin is installed on computer %ls.";
const char* const kNewerVerifier = "You are connecting to a newer version Kovarin database verification server.\n\n"
                                   "Please upgrade your Kovarin for Exchange on database verification server \"%ls\".";
const char* const kEarlierVerifier = "You are connecting to an earlier version Kovarin database verification server."
                                     "\n\nPlease upgrade your Kovarin for Exchange on database verification server "
                                     "\"%ls\".";

// The texts are matched by position: class not registered, server unavailable, any other failure,
// then legacy, newer and earlier server. Each gets the computer name as its one argument and need
// not use it.
const KvrSecondConnectionTexts kValidateEsefileTexts{
    "Initialization failed on Kovarin server for getting esefile path for database verification server.",
    "Initialization failed on Kovarin server for getting esefile path for database verification server.",
    "Initialization failed on Kovarin server for getting esefile path for database verification server.",
    "You are connecting to an earlier version Kovarin database verification server (1.0.1R1 or earlier).\n\n"
    "Please upgrade your Kovarin for Exchange on database verification server [%ls].",
    kNewerVerifier,
    kEarlierVerifier,
};
const KvrSecondConnectionTexts kSetEsefileTexts{
    kNotInstalled,
    "Failed to set the path to esefile.exe on %ls. Please verify the name of the specified verification server is "
    "correct, and the server currently is running.",
    "Failed to set the path to esefile.exe on %ls",
    kOldServer,
    kNewerServer,
    kEarlierServer,
};
const KvrSecondConnectionTexts kValidateEseutilTexts{
    "Failed to initialize Kovarin server. Verify that Kovarin is installed on database verification computer \"%ls\".",
    "Failed to get the path to eseutil.exe on %ls. Please verify the name of the specified verification server is "
    "correct, and the server currently is running.",
    "Failed to get the path to eseutil.exe on database verification server \"%ls\"",
    kOldServer,
    kNewerVerifier,
    kEarlierVerifier,
};
const KvrSecondConnectionTexts kSetEseutilTexts{
    kNotInstalled,
    "Failed to set the path to eseutil.exe on %ls. Please verify the name of the specified verification server is "
    "correct, and the server currently is running.",
    "Failed to set the path to eseutil.exe on %ls",
    kOldServer,
    kNewerServer,
    kEarlierServer,
};
const KvrSecondConnectionTexts kThrottlingTexts{
    kNotInstalled,
    "Failed to set the Eseutil Throttling on %ls. Please verify the name of the specified verification server is "
    "correct, and the server currently is running.",
    "Failed to set the Eseutil Throttling on %ls",
    kOldServer,
    kNewerServer,
    kEarlierServer,
};

bool isServerComputer(const CServerConnection& conn, const QString& computer)
{
    // While the main server's computer is unknown nothing matches, not even an empty name.
    return !conn.ServerComputer().isEmpty() && computer.compare(conn.ServerComputer(), Qt::CaseInsensitive) == 0;
}

// The server that answers for `computer`: the main one (after the cluster
// check unless clusterCheck is false), else a second connection. Null when
// none could be reached; that was told.
ComPtr<IKvrServer> reach(CServerConnection& conn, const QString& computer, const KvrSecondConnectionTexts& texts,
                         bool show = true, bool clusterCheck = true)
{
    // On this path the texts are not used; CheckedMainServer() has a message of its own.
    if (isServerComputer(conn, computer))
        return CheckedMainServer(conn, show, clusterCheck);
    // The version probe names the computer reached: it is the one whose
    // server must know the current interface.
    return OpenSecondConnection(conn, computer, computer, texts, show);
}

DWORD initFlags(const CServerConnection& conn) { return conn.State().m_dwInitFlags; }

// Starts as a failure, so an answer that was never filled in cannot pass for a valid one.
struct VerificationAnswer {
    HRESULT hr = E_FAIL;
    KvrEseutilSettings settings;
};

VerificationAnswer readEseutilSettings(CServerConnection& conn, IKvrServer* server, const KvrEseutilSettings& preset)
{
    VerificationAnswer a;
    a.settings = preset;
    QString host, path, mountDir;
    // These four values go in as the preset and may be overwritten by the call. Working on local
    // copies lets the code below drop them if the answer is no good.
    BOOL useDriveLetter = preset.useDriveLetter ? TRUE_ : 0;
    DWORD build = preset.build;
    BOOL throttling = preset.throttling ? TRUE_ : 0;
    DWORD count = preset.throttleCount;
    ClearErrorInfo();
    a.hr = server->GetVerificationSettings(&host, &path, KVR_TOOL_ESEUTIL, initFlags(conn), &mountDir, &useDriveLetter,
                                           &build, &throttling, &count);
    a.settings.host = host;
    // The path is shown and offered whatever the answer; the values of an
    // answer that calls them unusable are not taken.
    a.settings.path = path;
    // Both codes are compared exactly, since other results must not bring their values in. With a
    // preset build of 5 and a mount point error, the build stays 5 whatever the server wrote,
    // while host and path are still taken.
    if (a.hr == S_OK || a.hr == KVR_W_VERIFY_SETTINGS) {
        a.settings.mountDir = mountDir;
        a.settings.useDriveLetter = useDriveLetter != 0;
        a.settings.build = build;
        a.settings.throttling = throttling != 0;
        a.settings.throttleCount = count;
    }
    return a;
}

// Stores on `server`, the one of `computer`; showErrors: a failed read is
// told before the path is asked for.
KvrEseutilStore applyEseutilSettings(CServerConnection& conn, IKvrServer* server, const QString& computer,
                                     bool showErrors, const QString& mountDir, bool useDriveLetter)
{
    // Reads first, then takes one of three ways: ask for a path and store it, store the reported
    // path again, or send nothing because the server's settings will do. Every early return leaves
    // stored unset, and hr tells which step ended it.
    KvrEseutilStore out;
    const VerificationAnswer a = readEseutilSettings(conn, server, KvrEseutilSettings{});
    out.hr = a.hr;
    out.host = a.settings.host;
    out.path = a.settings.path;
    const bool corvath = a.hr == KVR_E_CORVATH_VALIDATION;
    // Settings the server still has to store are as usable as valid ones;
    // they are sent back below.
    out.valid = a.hr == S_OK || corvath || isMountPointResult(a.hr) || a.hr == KVR_W_VERIFY_SETTINGS;
    // Told to the user, but the path is still treated as valid and the function goes on.
    if (corvath)
        conn.ShowServerError(fmt("Failed to validate Corvath on verification server %ls.", computer), a.hr);

    const auto store = [&](const QString& path) {
        ClearErrorInfo();
        // Stored under the name of the connected Exchange server, not of the verification
        // computer. The result replaces that of the read in out.hr.
        out.hr = server->SetVerificationSettings(conn.ServerName(), path, KVR_TOOL_ESEUTIL, initFlags(conn), mountDir,
                                                 useDriveLetter ? TRUE_ : 0);
        // Only S_OK counts as stored; any other code, even a success code, is reported as a
        // failure.
        if (out.hr == S_OK)
            return true;
        if (isMountPointResult(out.hr))
            conn.ShowServerError(fmt("Failed to setup mount point directory settings on %ls.", computer), out.hr);
        else
            conn.ShowServerError(fmt("Failed to setup eseutil.exe path %ls on %ls.", path, computer), out.hr);
        return false;
    };

    if (!out.valid) {
        if (showErrors) {
            if (!out.path.isEmpty())
                conn.ShowServerError(fmt("Failed to get the path to eseutil.exe from [%ls] on [%ls] (%ls).", out.path,
                                         out.host, computer),
                                     a.hr);
            else
                conn.ShowServerError(fmt("Failed to validate eseutil.exe file path from database verification server "
                                         "%ls on host %ls.",
                                         computer, shownHost(out.host)),
                                     a.hr);
        }
        // The dialog starts from the path the server reported. Without a registered dialog, or
        // when the user cancels, the caller gets the result of the read and nothing has been
        // stored.
        QString typed = out.path;
        if (!dialogs().eseUtilPath || !dialogs().eseUtilPath(conn, computer, &typed))
            return out;
        if (!store(typed))
            return out;
        out.path = typed;
    } else if ((mountDir.size() > 2 || a.hr == KVR_W_VERIFY_SETTINGS) && !out.path.isEmpty()) {
        if (!store(out.path))
            return out;
    }

    // Also reached when nothing had to be sent, so stored means that the server's settings are in
    // order, not that a call was made.
    out.stored = true;
    EditVerification(conn, [&](CVerificationSettings& v) {
        v.m_strVerificationServer = computer;
        // The same limit of three characters as above. A shorter entry falls back to the directory
        // the server reported, and if that is empty too the old one is kept.
        if (mountDir.size() >= 3)
            v.m_strMountPointDir = mountDir;
        else if (!a.settings.mountDir.isEmpty())
            v.m_strMountPointDir = a.settings.mountDir;
        v.m_bNoMountPointSwitch = useDriveLetter;
    });
    return out;
}

// The settings kept here as the preset of a read.
KvrEseutilSettings presetFrom(const CVerificationSettings& v)
{
    // Host, path, mount directory and the drive letter switch keep the defaults of the structure;
    // only the build and the throttling are carried over.
    KvrEseutilSettings s;
    s.build = v.m_nServerBuild;
    s.throttling = v.m_bThrottleEnabled;
    s.throttleCount = v.m_nThrottleIoCount;
    return s;
}

// What a read found, into the settings kept here; the mount directory only
// with `mountDir`.
void takeRead(CServerConnection& conn, const KvrEseutilSettings& s, bool mountDir)
{
    // One edit for all values, so the connection gets them together.
    EditVerification(conn, [&](CVerificationSettings& v) {
        v.m_nServerBuild = s.build;
        v.m_bThrottleEnabled = s.throttling;
        v.m_nThrottleIoCount = s.throttleCount;
        v.m_bNoMountPointSwitch = s.useDriveLetter;
        if (mountDir)
            v.m_strMountPointDir = s.mountDir;
    });
}

// After connecting, Exchange 5.5.
void checkVerificationSetup55(CServerConnection& conn)
{
    QString stored;
    bool valid = false;
    // Zero as the second argument reads the remembered value; StoreVerificationComputer() passes
    // TRUE_ to write it.
    if (GetSetClientString(stored, 0, QString::fromLatin1(kEsefileComputerValue)) && !stored.isEmpty()) {
        // Taken over before the check, so the remembered name stays in the settings even if the
        // check fails and the user then declines the sheet.
        EditVerification(conn, [&](CVerificationSettings& v) { v.m_strVerificationServer = stored; });
        // Needed only as an argument; this check cares just whether the path is valid.
        QString path;
        valid = ValidateEsefilePath(conn, stored, path, true);
    }
    if (valid)
        return;
    KvrMessageBox(QStringLiteral("Please setup the computer for running esefile.exe database verification to your "
                                 "backups."));
    QString chosen;
    if (dialogs().setupSheet55 && dialogs().setupSheet55(conn, &chosen)) {
        // The settings are changed before the signal goes out, so receivers already find the new
        // computer there.
        EditVerification(conn, [&](CVerificationSettings& v) { v.m_strVerificationServer = chosen; });
        Q_EMIT conn.verificationServerChosen(chosen);
        return;
    }
    KvrMessageBox(QStringLiteral("You could setup the computer for running esefile.exe verification at a later time!"));
}

} // namespace

bool StoreVerificationComputer(const QString& computer)
{
    // The helper takes its string by reference for reading and writing alike, so it gets a copy.
    QString value = computer;
    if (GetSetClientString(value, TRUE_, QString::fromLatin1(kEsefileComputerValue)))
        return true;
    KvrMessageBox(QStringLiteral("Failed to save the client database verification computer to registry!"));
    return false;
}

// Replaces the whole set. A callback left empty is skipped as if the user had cancelled that
// dialog.
void SetVerificationDialogs(KvrVerificationDialogs d) { dialogs() = std::move(d); }

KvrVerificationSheetScope::KvrVerificationSheetScope() { ++g_sheetsOpen; }
KvrVerificationSheetScope::~KvrVerificationSheetScope() { --g_sheetsOpen; }
bool KvrVerificationSheetScope::Open() { return g_sheetsOpen > 0; }

void EditVerification(CServerConnection& conn, const std::function<void(CVerificationSettings&)>& change)
{
    // Works on a copy that is written back whole. The change must not call EditVerification() for
    // the same connection, because the outer copy would then overwrite the inner edit.
    CVerificationSettings v = conn.Verification();
    change(v);
    conn.SetVerification(v);
}

ComPtr<IKvrServer> CheckedMainServer(CServerConnection& conn, bool show, bool clusterCheck)
{
    // The cluster check comes first because it may move the connection to another node; only then
    // does IsConnected() speak for the server that will be used.
    if ((clusterCheck && !conn.CheckClusterGroup()) || !conn.IsConnected()) {
        if (show)
            KvrMessageBox(QStringLiteral("Kovarin server is not initialized on the Exchange server computer."));
        return {};
    }
    return conn.ServerRef();
}

ComPtr<IKvrServer> OpenSecondConnection(CServerConnection& conn, const QString& computer, const QString& probeName,
                                        const KvrSecondConnectionTexts& texts, bool show)
{
    // For calls that failed: the message carries the decoded error. Like refused below, it returns
    // null, so callers test only the pointer.
    const auto failed = [&](const char* text, HRESULT hr) {
        if (show)
            conn.ShowServerError(fmt(text, computer), hr);
        return ComPtr<IKvrServer>();
    };
    // For servers that answered but do not fit. There is no error to decode, so the text stands
    // alone.
    const auto refused = [&](const char* text) {
        if (show)
            KvrMessageBox(fmt(text, computer));
        return ComPtr<IKvrServer>();
    };
    ComPtr<IKvrServer> other;
    // Cleared before each call, so that error information found afterwards does not stem from an
    // earlier one.
    ClearErrorInfo();
    HRESULT hr = conn.CreateServerObject(computer, other);
    if (FAILED(hr) || !other) {
        if (hr == REGDB_E_CLASSNOTREG)
            return failed(texts.notRegistered, hr);
        // HRESULT_CODE keeps the low 16 bits, so 0x800706BA is matched as 0x6BA whatever its
        // facility bits are.
        if (HRESULT_CODE(hr) == 0x6BA)
            return failed(texts.unavailable, hr);
        // A success code without an object would look like no error in the message, so
        // E_NOINTERFACE stands in for it.
        return failed(texts.otherFailure, FAILED(hr) ? hr : E_NOINTERFACE);
    }
    ClearErrorInfo();
    hr = other->ProbeLegacyServer(probeName);
    // E_NOTIMPL is the wanted answer here: a current server no longer supports this probe. Success
    // marks a legacy server, and any other code is an ordinary failure.
    if (hr != E_NOTIMPL)
        return SUCCEEDED(hr) ? refused(texts.oldServer) : failed(texts.otherFailure, hr);
    LONG version = 0;
    ClearErrorInfo();
    hr = other->GetInterfaceVersion(&version);
    if (FAILED(hr))
        return failed(texts.otherFailure, hr);
    // The versions must be equal. If this client had 7, a server with 8 would be refused as newer
    // and one with 6 as earlier.
    if (version > KVR_SERVER_INTERFACE_VERSION)
        return refused(texts.newerVersion);
    if (version < KVR_SERVER_INTERFACE_VERSION)
        return refused(texts.earlierVersion);
    return other;
}

HRESULT ValidateEseutilSettings(CServerConnection& conn, const QString& computer, bool quiet,
                                KvrEseutilSettings& settings)
{
    if (computer.isEmpty())
        return E_FAIL;
    const ComPtr<IKvrServer> server = reach(conn, computer, kValidateEseutilTexts);
    if (!server)
        return E_FAIL;
    const VerificationAnswer a = readEseutilSettings(conn, server.get(), settings);
    // Handed back after a failure too: host and path are then the server's, build and throttling
    // still those the caller passed in.
    settings = a.settings;
    // quiet covers only this answer; trouble in reaching the computer has already been told by
    // reach().
    if (a.hr != S_OK && !quiet) {
        if (a.hr == KVR_E_CORVATH_VALIDATION)
            conn.ShowServerError(fmt("Failed to validate Corvath on verification server %ls.", shownHost(a.settings.host)),
                                 a.hr);
        else
            conn.ShowServerError(fmt("Failed to validate eseutil.exe file path and mount point directory settings from "
                                     "database verification server %ls on host %ls.",
                                     computer, shownHost(a.settings.host)),
                                 a.hr);
    }
    return a.hr;
}

KvrEseutilStore SetEseutilSettings(CServerConnection& conn, const QString& computer, const QString& mountDir,
                                   bool useDriveLetter)
{
    // Asked before the cluster check, which may move the server to another node.
    const bool main = isServerComputer(conn, computer);
    const ComPtr<IKvrServer> server = reach(conn, computer, kSetEseutilTexts);
    if (!server)
        return {};
    // For the main server a failed read is explained first; for another computer the path is asked
    // for straight away.
    return applyEseutilSettings(conn, server.get(), computer, main, mountDir, useDriveLetter);
}

HRESULT SetEseutilThrottling(CServerConnection& conn, const QString& computer, bool on, DWORD count)
{
    if (computer.isEmpty())
        return E_FAIL;
    const ComPtr<IKvrServer> server = reach(conn, computer, kThrottlingTexts);
    if (!server)
        return E_FAIL;
    ClearErrorInfo();
    // The result is returned without a message, so the caller has to report a failure. Only
    // connection problems have been shown by then.
    return server->SetEseutilThrottling(on ? TRUE_ : 0, count);
}

bool ValidateEsefilePath(CServerConnection& conn, const QString& computer, QString& path, bool showErrors)
{
    const ComPtr<IKvrServer> server = reach(conn, computer, kValidateEsefileTexts, showErrors);
    if (!server)
        return false;
    QString host, returned, mountDir;
    BOOL useDriveLetter = TRUE_;
    DWORD build = 0, count = 0;
    BOOL throttling = 0;
    ClearErrorInfo();
    const HRESULT hr = server->GetVerificationSettings(&host, &returned, KVR_TOOL_ESEFILE, initFlags(conn), &mountDir,
                                                       &useDriveLetter, &build, &throttling, &count);
    // Set whatever the result, so a caller can offer the path even after a failed check. If the
    // server names none, the caller's own value stays.
    if (!returned.isEmpty())
        path = returned;
    if (hr == S_OK)
        return true;
    if (showErrors) {
        if (hr == KVR_E_CORVATH_VALIDATION)
            conn.ShowServerError(fmt("Failed to validate Corvath for Exchange server %ls on host %ls.",
                                     conn.ServerName(), shownHost(host)),
                                 hr);
        else
            conn.ShowServerError(fmt("Failed to validate esefile.exe file path from database verification server %ls "
                                     "on host %ls.",
                                     computer, shownHost(host)),
                                 hr);
    }
    return false;
}

bool SetEsefilePath(CServerConnection& conn, const QString& computer, const QString& path)
{
    // Connection errors are shown, but the cluster check is left out, so the main server is used
    // as it is now connected.
    const ComPtr<IKvrServer> server = reach(conn, computer, kSetEsefileTexts, true, false);
    if (!server)
        return false;
    ClearErrorInfo();
    const HRESULT hr = server->SetVerificationSettings(conn.ServerName(), path, KVR_TOOL_ESEFILE, initFlags(conn),
                                                       QString(), TRUE_);
    if (hr != S_OK) {
        conn.ShowServerError(fmt("Failed to setup esefile path %ls on %ls.", path, computer), hr);
        return false;
    }
    // The computer is recorded only after the server has accepted the path, so a failed attempt
    // leaves the old choice in place.
    EditVerification(conn, [&](CVerificationSettings& v) { v.m_strVerificationServer = computer; });
    KvrMessageBox(fmt("Successfully setup esefile path %ls on %ls", path, computer), MB_OK | MB_ICONINFORMATION);
    return true;
}

void CServerConnection::CheckVerificationSetup()
{
    // A sheet that sets the computer up is open already; this connection
    // was made from inside it.
    if (KvrVerificationSheetScope::Open())
        return;
    // Exchange 5.5 has its own check, with esefile in place of eseutil. It comes before the
    // cluster check because reach() makes that check there if the main server is used.
    if (Exchange55()) {
        checkVerificationSetup55(*this);
        return;
    }
    // Without a usable server there is nothing to check against.
    if (!CheckClusterGroup())
        return;

    const VerificationAnswer a = readEseutilSettings(*this, Server(), presetFrom(Verification()));
    const HRESULT r = a.hr;
    const QString& host = a.settings.host;
    // When the server still has to store its settings, the values are taken but the mount
    // directory kept here is not replaced.
    if (r == S_OK || r == KVR_W_VERIFY_SETTINGS)
        takeRead(*this, a.settings, r == S_OK);
    if (r == KVR_E_CORVATH_VALIDATION) {
        ShowServerError(fmt("Failed to validate Corvath for Exchange server %ls on host %ls.", ServerName(),
                            shownHost(host)),
                        r);
    } else if (r != S_OK && !isMountPointResult(r)) {
        ShowServerError(fmt("Failed to validate eseutil.exe file path for Exchange server %ls on host %ls.",
                            ServerName(), shownHost(host)),
                        r);
        if (!a.settings.path.isEmpty() && r != KVR_E_ESEUTIL_NOT_FOUND && r != KVR_E_ESEUTIL_NOT_FOUND_2)
            KvrMessageBox(fmt("Please copy ESEUTIL.EXE and other necessary dlls including ESE.DLL, JCB.DLL, EXOSAL.DLL, "
                              "and EXCHMEM.DLL from your Exchange server to the following directory:\n\n%ls",
                              a.settings.path));
    }

    // Configured: the computer chosen here answers with valid settings (or
    // only the storage validation failed); without a choice, the server's
    // own verification host when it does.
    const auto usable = [](HRESULT hr) { return hr == S_OK || hr == KVR_E_CORVATH_VALIDATION; };
    QString stored;
    bool configured = false;
    if (GetSetClientString(stored, 0, QString::fromLatin1(kEsefileComputerValue)) && !stored.isEmpty()) {
        EditVerification(*this, [&](CVerificationSettings& v) { v.m_strVerificationServer = stored; });
        // The remembered computer is the host the main server named or the main server itself, so
        // the answer already at hand holds for it and no second connection is needed.
        if (stored.compare(host, Qt::CaseInsensitive) == 0 || isServerComputer(*this, stored)) {
            configured = usable(r);
        } else {
            // Starts from the settings kept here, which by now include what the main server
            // reported.
            KvrEseutilSettings there = presetFrom(Verification());
            const HRESULT v = ValidateEseutilSettings(*this, stored, false, there);
            configured = usable(v);
            if (v == S_OK || v == KVR_W_VERIFY_SETTINGS)
                takeRead(*this, there, true);
        }
    } else if (usable(r) && !host.isEmpty()) {
        configured = true;
        // Goes into this connection's settings only. It is not written to the client's stored
        // value here, so the next connection decides again from its own server's answer.
        EditVerification(*this, [&](CVerificationSettings& v) { v.m_strVerificationServer = host; });
    }
    if (configured)
        return;

    KvrMessageBox(QStringLiteral("Please specify the computer that you want to use for databases integrity "
                                 "verification."));
    QString chosen;
    // The sheet starts from the path the main server reported. If no sheet is registered or the
    // user cancels, the closing message says that this can be done later.
    if (dialogs().setupSheet && dialogs().setupSheet(*this, a.settings.path, &chosen)) {
        Q_EMIT verificationServerChosen(chosen);
        return;
    }
    KvrMessageBox(QStringLiteral("You could setup the computer for running database verification at a later time!"));
}
