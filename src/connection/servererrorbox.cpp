// The frame's error boxes for failed server calls and Initialize answers.

#include "connection/serverconnection.h"
#include "engine/servererror.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"

namespace {
// Where the list of Corvath versions that work with this release is kept;
// a setting, never taken from the server.
QString compatibilityGuideAddress()
{
    // An unset variable and an empty one both read as an empty string, so either way the built-in
    // address is used.
    const QString forced = qEnvironmentVariable("KOVARIN_COMPATIBILITY_URL");
    return forced.isEmpty() ? QStringLiteral("https://www.brevane.example/kovarin/compatibility") : forced;
}
} // namespace

void CServerConnection::ShowServerError(const QString& text, HRESULT hr)
{
    // The decoded error is appended to the finished text and never used as a format, so percent
    // signs in it are shown as they are.
    KvrMessageBox(text + decodeLastServerError(hr), MB_OK | MB_ICONEXCLAMATION);
}

bool CServerConnection::ShowVerifyServerError(HRESULT hr, const QString& server)
{
    // Stays null unless a case sets it. Each case that leaves the switch by break sets it first,
    // so the shared message box at the end always has a text; a new case must do the same or
    // return by itself.
    const char* refused = nullptr;
    // The result tells the caller whether the server may stay selected, not whether the call
    // succeeded. Several failures are shown and still return true, such as a server that is not
    // configured or not installed.
    switch (hr) {
    case S_OK: return true;
    case KVR_E_NOT_CONFIGURED:
        // The %ls of QString::asprintf takes UTF-16, which qUtf16Printable supplies. Its pointer
        // belongs to a temporary that lasts until the end of the full expression, so it must not
        // be kept in a variable for later use.
        KvrMessageBox(QString::asprintf("Kovarin for Exchange is not configured on %ls yet, please run Configuration "
                                        "Wizard first.",
                                        qUtf16Printable(VisibleText(server))));
        // Sent after the message, so the user has been told why before the wizard is asked for.
        Q_EMIT configWizardRequested();
        return true;
    case KVR_E_SERVER_NOT_INSTALLED:
        KvrMessageBox(
            QString::asprintf("Kovarin server is not installed on server %ls!", qUtf16Printable(VisibleText(server))));
        return true;
    case KVR_E_EXCH2000_SP2_UNSUPPORTED:
        refused = "This version of Kovarin does not support Exchange 2000 Service Pack 2 or later.\n\nPlease upgrade "
                  "your Kovarin on %ls, or contact customer support.";
        break;
    case KVR_E_EXCH2000_SP_LEVEL:
        refused = "The selected Exchange server does not have the minimum required service pack level installed. "
                  "Exchange 2000 Service Pack 3 is the minimum Exchange service pack level that is required by "
                  "Kovarin.\n\nPlease apply Exchange 2000 Service Pack 3 or later on %ls.";
        break;
    case KVR_E_EXCH55_SP_LEVEL:
        refused = "The selected Exchange server does not have the minimum required service pack level installed. "
                  "Exchange 5.5 Service Pack 4 is the minimum Exchange service pack level that is required by "
                  "Kovarin.\n\nPlease apply Exchange 5.5 Service Pack 4 or later on %ls.";
        break;
    // This text has no %ls; the server name passed to the shared box below is then simply ignored.
    case KVR_E_EXCH55_UNSUPPORTED: refused = "Exchange 5.5 is not supported."; break;
    // Needs two arguments, the server and the address of the guide, so it cannot use the shared
    // box, which passes one. It returns false just as that path does.
    case KVR_E_CORVATH_VERSION:
    case KVR_E_CORVATH_VERSION_2:
        KvrMessageBox(QString::asprintf(
            "The currently installed version of Corvath is not supported with this version of Kovarin. The minimum "
            "required version of Corvath is 4.1.\n\nPlease upgrade Corvath to a version that is compatible with "
            "this version of Kovarin on %ls. For a current list of Corvath version that are compatible with this "
            "Kovarin version, please see the Kovarin for Exchange product description page on at %ls.",
            qUtf16Printable(VisibleText(server)), qUtf16Printable(compatibilityGuideAddress())));
        return false;
    case KVR_E_VSS_PROVIDER_MISSING:
        refused = "The Data Quellos VSS hardware provider is not installed on computer %ls. The Data Quellos VSS "
                  "hardware provider is required for running Kovarin for Exchange on Windows Server 2003.";
        break;
    case KVR_E_VSS_PROVIDER_VERSION:
        refused = "version of Data Quellos VSS hardware provider installed on this computer is not compatible with "
                  "this Kovarin version.\n\nPlease upgrade your Kovarin on %ls, or contact customer support.";
        break;
    case KVR_E_EXCHANGE_VERIFY:
        // Shows the same text as the default case but gives the server up, whereas an unknown
        // error keeps it.
        ShowServerError(QStringLiteral("Failed to verify the Exchange server"), hr);
        return false;
    case KVR_E_CORVATH_NOT_INSTALLED:
        ShowServerError(QString::asprintf("Failed to verify Exchange server. Install Corvath on computer %ls.",
                                          qUtf16Printable(VisibleText(server))),
                        hr);
        return true;
    case REGDB_E_CLASSNOTREG:
        ShowServerError(QString::asprintf("Failed to verify Exchange server. Make sure that Exchange is installed "
                                          "correctly, including CDOExm/CDOEx, on computer %ls.",
                                          qUtf16Printable(VisibleText(server))),
                        hr);
        return true;
    default:
        ShowServerError(QStringLiteral("Failed to verify the Exchange server"), hr);
        return true;
    }
    // The chosen text serves as the format here, so it may contain at most one %ls and no other
    // percent sign.
    KvrMessageBox(QString::asprintf(refused, qUtf16Printable(VisibleText(server))));
    // A refused server is never kept: the caller falls back to the previous one.
    return false;
}
