#pragma once
// The verification computer's settings: read and stored on the product's
// server of that computer, through the main connection when it is the
// connected server's computer, else through a second, short-lived connection.
// Every failure is told to the user here; callers only look at the answer.

#include "connection/serverconnection.h"

#include <functional>

// The texts of a second connection that could not be made, each with the
// computer in its %ls.
struct KvrSecondConnectionTexts {
    const char* notRegistered;
    const char* unavailable;
    const char* otherFailure;
    const char* oldServer;
    const char* newerVersion;
    const char* earlierVersion;
};

// The connected server, after the cluster check unless clusterCheck is
// false; null when there is none, which was told unless `show` is false.
ComPtr<IKvrServer> CheckedMainServer(CServerConnection& conn, bool show = true, bool clusterCheck = true);

// Creates the product's server object on `computer` and checks that it is
// this version's (probeName goes to the legacy probe). Null after a failure,
// which was shown with the texts unless `show` is false. The object lives as
// long as the caller holds it.
ComPtr<IKvrServer> OpenSecondConnection(CServerConnection& conn, const QString& computer, const QString& probeName,
                                        const KvrSecondConnectionTexts& texts, bool show = true);

// The eseutil settings of a verification computer, as read or to be read:
// the caller presets useDriveLetter and the throttling values.
struct KvrEseutilSettings {
    QString path;
    QString mountDir;
    QString host;
    bool useDriveLetter = true;
    DWORD build = 0;
    bool throttling = false;
    DWORD throttleCount = 0;
};

// Reads the eseutil settings of `computer`; 0 when they are valid. The path,
// directory, drive-letter choice, build and throttling are taken only from an
// answer that is valid or valid with KVR_W_VERIFY_SETTINGS. An empty computer
// fails without a message; `quiet` keeps the server's failure untold.
HRESULT ValidateEseutilSettings(CServerConnection& conn, const QString& computer, bool quiet,
                                KvrEseutilSettings& settings);

// What storing the eseutil settings came to.
struct KvrEseutilStore {
    HRESULT hr = E_FAIL; // the last server answer
    bool stored = false; // the settings hold on the computer and the connection took them
    bool valid = false;  // the server's own settings were valid as they were
    QString path;        // the eseutil path in use
    QString host;
};

// Stores the mount directory and drive-letter choice on `computer`, asking
// for an eseutil path when the server has no usable one. A refused store
// leaves the connection's settings as they were.
KvrEseutilStore SetEseutilSettings(CServerConnection& conn, const QString& computer, const QString& mountDir,
                                   bool useDriveLetter);

// The server's answer; an empty computer fails without a message.
HRESULT SetEseutilThrottling(CServerConnection& conn, const QString& computer, bool on, DWORD count);

// Exchange 5.5: the esefile path of `computer` into path; true when valid.
bool ValidateEsefilePath(CServerConnection& conn, const QString& computer, QString& path, bool showErrors);
bool SetEsefilePath(CServerConnection& conn, const QString& computer, const QString& path);

// The windows the services open, supplied by the window layer.
struct KvrVerificationDialogs {
    // The eseutil path for `computer` typed by the user; false on Cancel.
    std::function<bool(CServerConnection& conn, const QString& computer, QString* path)> eseUtilPath;
    // The four-page sheet after connecting, the verification page showing
    // toolPath; true on OK with the chosen computer.
    std::function<bool(CServerConnection& conn, const QString& toolPath, QString* computer)> setupSheet;
    // Exchange 5.5: the esefile page alone; true on OK with its computer.
    std::function<bool(CServerConnection& conn, QString* computer)> setupSheet55;
};
void SetVerificationDialogs(KvrVerificationDialogs dialogs);

// Held while a verification sheet is open: a reconnection from inside it
// does not start the check after connecting, which would open another.
class KvrVerificationSheetScope {
public:
    KvrVerificationSheetScope();
    ~KvrVerificationSheetScope();
    KvrVerificationSheetScope(const KvrVerificationSheetScope&) = delete;
    KvrVerificationSheetScope& operator=(const KvrVerificationSheetScope&) = delete;
    static bool Open();
};

// The connection's verification settings changed by `change`.
void EditVerification(CServerConnection& conn, const std::function<void(CVerificationSettings&)>& change);

// The client value that names the verification computer chosen here.
extern const char* const kEsefileComputerValue;
// Writes `computer` to that value; false after the box that says it failed.
bool StoreVerificationComputer(const QString& computer);
