#pragma once
// The backup wizard: the storage groups, backup or verification and their
// options, then a run in the status dialog or a scheduled job.

#include "backup/backwzpage2.h"
#include "backup/backwzpage5.h"
#include "backup/backwzpages.h"
#include "ui/wizarddlg.h"

class CServerConnection;
class QWidget;

// The wizard and its fourteen pages in their order. The pages are declared
// before the dialog so that they outlive it.
class CBackupWizard {
public:
    CBackupWizard(CServerConnection* connection, QWidget* parent);
    CBackupWizard(const CBackupWizard&) = delete;
    CBackupWizard& operator=(const CBackupWizard&) = delete;

    int DoModal() { return m_wizard.DoModal(); }

    CBackWzPage1 m_welcome;
    CBackWzPage2 m_selection;
    CBackWzPage21 m_mode;
    CBackWzPage21B m_verifyServer;
    CBackWzPage22 m_mgmtGroup;
    CBackWzPage23 m_naming;
    CBackWzPage3 m_delete;
    CBackWzPage3B m_retain;
    CBackWzPage3B1 m_truncated;
    CBackWzPage31 m_verifyAfter;
    CBackWzPage31B m_farlink;
    CBackWzPage32 m_runCommand;
    CBackWzPage4 m_when;
    CBackWzPage5 m_completing;
    CWizardDlg m_wizard;
};

// The frame's backup wizard command: refused while an operation runs.
void RunBackupWizard(CServerConnection* connection, QWidget* parent);

namespace BackupWizardText {
inline constexpr const char* kBusy = "Please complete the existing operation before starting the backup wizard.";
} // namespace BackupWizardText
