#pragma once
// The verification settings sheets: the four-page sheet (verification
// server, mount point, override, throttling, always at these indexes, where
// the pages find each other) and the Exchange 5.5 sheets, with the windows
// the verification services open.

#include "platform/classlib/propertysheet.h"
#include "ui/esefile55page.h"
#include "ui/esefilepage.h"
#include "ui/eseutilthrottlingpage.h"
#include "ui/mountpointsetuppage.h"
#include "ui/oververifypage.h"

#include <QSize>
#include <QString>

class CServerConnection;
class QWidget;

// Help falls back to the help file's first topic when a page's own topic
// opens nothing.
class CVerifySheetBase : public CPropertySheet {
    Q_OBJECT
public:
    using CPropertySheet::CPropertySheet;

protected:
    void OnHelp() override;
};

// The four-page sheet; newSetup: after connecting, the verification page
// offering this computer and showing toolPath. The connection's throttling is
// zeroed first when the computer's server build has none.
class CVerificationSheet : public CVerifySheetBase {
    Q_OBJECT
public:
    CVerificationSheet(CServerConnection& conn, QWidget* parent, bool newSetup, const QString& toolPath);

    // After OK: the connection takes the override; the chosen computer.
    QString Finish();
    // OK stores what the pages hold once every page accepted its values;
    // a refused store keeps the sheet open.
    void done(int result) override;

    CEsefilePage m_server;
    CMountPointSetupPage m_mount;
    COverVerifyPage m_override;
    CEseUtilThrottlingPage m_throttle;

protected:
    BOOL OnApplyNow() override;

private:
    CServerConnection& m_conn;
};

// Exchange 5.5: unattended, the esefile page alone as after connecting;
// otherwise with the override page.
class CVerificationSheet55 : public CVerifySheetBase {
    Q_OBJECT
public:
    CVerificationSheet55(CServerConnection& conn, QWidget* parent, bool unattended);

    QString Finish();

    CEsefile55Page m_server;
    COverVerifyPage m_override;

private:
    CServerConnection& m_conn;
    bool m_bUnattended;
};

// Every page of the sheets has room for its texts at this size.
inline constexpr QSize kVerifyPageSize{620, 230};

namespace VerifyPage {
constexpr int Server = 0;
constexpr int MountPoint = 1;
constexpr int Override = 2;
constexpr int Throttling = 3;
} // namespace VerifyPage

// Pages 1 and 3 of a four-page sheet take `computer` and the settings its
// server has (the eseutil path into *path); the validation's answer.
HRESULT FollowVerificationComputer(CServerConnection& conn, CPropertySheet* sheet, const QString& computer,
                                   QString* path);

// The sheets above run modally; true on OK with the chosen computer.
bool RunVerificationSheet(CServerConnection& conn, QWidget* parent, bool newSetup, const QString& toolPath,
                          QString* computer);
bool RunVerificationSheet55(CServerConnection& conn, QWidget* parent, bool unattended, QString* computer);

// The sheet of the connection's Exchange version (not unattended), run
// modally. True when runs are to use another computer: the one chosen with
// OK, or the one stored by Apply before a Cancel, in *computer, and the
// views are told it.
bool ChooseVerificationComputer(CServerConnection& conn, QWidget* parent, QString* computer);

// The frame's Database Verification Settings command: refused while an
// operation runs; on OK the active view is told the computer.
void OnVerificationSettings(CServerConnection& conn, QWidget* parent);

// Hands the services the eseutil path dialog and the sheets after
// connecting, owned by the connection's window.
void InstallVerificationDialogs();
