#pragma once
// The application object: single instance, command-line switches, start
// and end of the program, and the flags other areas read.

#include "platform/com/com.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;
class QWidget;
class QMenu;
class CMainFrame;

class CKovarinApp {
public:
    CKovarinApp();
    ~CKovarinApp();

    BOOL m_bAllowMoveToLocalDisk = 0;
    BOOL m_bRestoreArchiveMode = 0;
    BOOL m_bMailboxRestoreMode = 0;
    BOOL m_bAtlModuleInit = 0;

    // The start sequence; false ends the program.
    BOOL InitInstance(const QStringList& arguments);
    int ExitInstance();
    BOOL CheckSingleInstance();
    BOOL InitAtlModule();
    void OnMoveToLocalDisk();
    // Shows what is wrong with a settings file; true when something was.
    bool ReportSettingsProblem();
    void OnAppAbout();

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

    enum class SwitchResult { Ok, Invalid };
    // Words after the program name starting with '-' or '/' are switches,
    // compared without case; other words are ignored.
    static SwitchResult ParseSwitches(const QStringList& arguments, BOOL* restoreArchive, BOOL* mailboxRestore);
    // The lock and the socket live in the user's private runtime folder;
    // each is empty when there is no such folder.
    static QString InstanceRuntimeFolder();
    static QString InstanceLockPath();
    static QString InstanceSocketName();

    static CKovarinApp* instance();

    // The first instance listens for later starts and raises its window.
    void StartInstanceServer();

private:
    void raiseMainWindow();

    std::unique_ptr<QLockFile> m_instanceLock;
    QLocalServer* m_instanceServer = nullptr;
    std::unique_ptr<CMainFrame> m_pMainFrame;
};

CKovarinApp* AfxGetApp();

extern const char* const kAlreadyRunningText;
extern const char* const kUsageText;
