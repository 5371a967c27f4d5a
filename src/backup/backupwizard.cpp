/*
 * Puts the backup wizard together and runs it modally. The constructor gives the connection to the
 * pages that need it and adds each page to the dialog under its template id; the pages then choose
 * the route themselves by returning such ids.
 */
#include "backup/backupwizard.h"

#include "connection/serverconnection.h"
#include "platform/win/messagebox.h"

CBackupWizard::CBackupWizard(CServerConnection* connection, QWidget* parent)
    : m_selection(connection), m_mode(connection), m_verifyServer(connection), m_mgmtGroup(connection),
      m_naming(connection), m_delete(connection), m_retain(connection), m_truncated(connection),
      m_verifyAfter(connection), m_farlink(connection), m_runCommand(connection), m_when(connection),
      m_completing(connection), m_wizard(parent)
{
    m_wizard.SetWizardKind(2);
    // The order must match BackWzIndex, because pages find each other by list position. The delete
    // page, for example, stands seventh and so has index 6, while routes reach it by its id 159.
    const std::pair<CNewWizPage*, UINT> pages[] = {
        {&m_welcome, BackWzTemplate::Welcome},       {&m_selection, BackWzTemplate::Selection},
        {&m_mode, BackWzTemplate::Mode},             {&m_verifyServer, BackWzTemplate::VerifyServer},
        {&m_mgmtGroup, BackWzTemplate::MgmtGroup},   {&m_naming, BackWzTemplate::Naming},
        {&m_delete, BackWzTemplate::Delete},         {&m_retain, BackWzTemplate::Retain},
        {&m_truncated, BackWzTemplate::Truncated},   {&m_verifyAfter, BackWzTemplate::VerifyAfter},
        {&m_farlink, BackWzTemplate::Farlink},       {&m_runCommand, BackWzTemplate::RunCommand},
        {&m_when, BackWzTemplate::When},             {&m_completing, BackWzTemplate::Completing},
    };
    for (const auto& [page, id] : pages)
        m_wizard.AddPage(page, id);
}

void RunBackupWizard(CServerConnection* connection, QWidget* parent)
{
    if (!connection)
        return;
    if (connection->OperationRunning()) {
        KvrMessageBox(QString::fromLatin1(BackupWizardText::kBusy));
        return;
    }
    // A local object, so the pages and their choices last until DoModal returns.
    CBackupWizard wizard(connection, parent);
    wizard.DoModal();
}
