/*
 * Hosts the two pages of the sheet and stands between them and the service member, whose signals
 * end in three slots: a box to show, a changed record, a finished store. ApplyAndWait posts a
 * store, runs a nested event loop and recognises the answer by its ticket; onStoreFinished also
 * takes the answers nobody waits for. While m_pWaitLoop is set, boxes are queued, and closing the
 * sheet or applying again is refused. RunFractSpaceSheet starts the monitoring before it shows the
 * sheet.
 */
#include "ui/fractspacepropertysheet.h"

#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "platform/shell/help.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>

CFractSpacePropertySheet::CFractSpacePropertySheet(const QString& host, QWidget* parent,
                                                   const FractSpaceTimings& timings)
    : CPropertySheet(QStringLiteral("Fractional Space Reservation Settings"), parent)
    , m_page1(this)
    , m_page2(this)
    , m_service(host, timings)
{
    setObjectName(QStringLiteral("fractSpaceSheet"));
    AddPage(&m_page1);
    AddPage(&m_page2);
    ModifyFlags(0, PSH_HASHELP);
    resize(1040, 460);
    connect(&m_service, &CFractSpaceService::message, this, &CFractSpacePropertySheet::showBox);
    connect(&m_service, &CFractSpaceService::settingsChanged, this, &CFractSpacePropertySheet::onSettingsChanged);
    connect(&m_service, &CFractSpaceService::storeFinished, this, &CFractSpacePropertySheet::onStoreFinished);
}

CFractSpacePropertySheet::~CFractSpacePropertySheet()
{
    m_bShown = false;
    // The service's destructor (a member, so before the pages) ends the
    // thread; its last queued answers die with it.
    disconnect(&m_service, nullptr, this, nullptr);
}

BOOL CFractSpacePropertySheet::StartMonitoring() { return m_service.StartMonitoring() ? TRUE_ : 0; }

void CFractSpacePropertySheet::showEvent(QShowEvent* event)
{
    CPropertySheet::showEvent(event);
    m_bShown = true;
}

void CFractSpacePropertySheet::showBox(const QString& text, unsigned flags)
{
    // A box opened here would run inside the wait, over a disabled sheet, so it is queued;
    // ApplyAndWait shows the queue after its own result.
    if (m_pWaitLoop) {
        m_deferred.append({text, flags});
        return;
    }
    KvrMessageBox(text, flags);
}

void CFractSpacePropertySheet::onSettingsChanged()
{
    // A record that arrives before the first show, or during destruction, does not touch page 1;
    // page 2 is told either way.
    if (m_bShown)
        m_page1.Refresh();
    m_page2.OnSettingsReplaced();
}

void CFractSpacePropertySheet::onStoreFinished(quint64 ticket, HRESULT hr)
{
    // The ticket keeps answers apart: with 7 awaited, a late answer for 6 fails this test, is
    // handled below and leaves the wait running.
    if (m_pWaitLoop && ticket == m_waitTicket) {
        m_waitResult = hr;
        m_bWaitAnswered = true;
        m_pWaitLoop->quit();
        return;
    }
    // A store nobody waits for: one posted, or one whose wait ran out.
    if (hr == S_OK)
        m_page1.Refresh();
    else
        showBox(StoreFailedMessage(hr).text, MB_OK);
}

HRESULT CFractSpacePropertySheet::ApplyAndWait()
{
    // m_pWaitLoop points at a loop on this function's stack, so there can be one wait at a time.
    if (m_pWaitLoop)
        return E_FAIL;
    const quint64 ticket = m_service.PostStore();
    if (!ticket)
        return E_FAIL;
    m_waitTicket = ticket;
    // Reset before the loop runs: the timer and the answer quit the same loop, and this flag tells
    // which of them it was.
    m_bWaitAnswered = false;
    m_waitResult = E_FAIL;
    {
        CWaitCursor wait;
        // Nothing of the sheet can be pressed while it waits, so no page
        // code runs inside the wait and the sheet cannot close under it.
        setEnabled(false);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(m_service.timings().applyTimeoutMs);
        m_pWaitLoop = &loop;
        loop.exec();
        // Cleared while the loop still exists: from here on onStoreFinished must not call quit on
        // it, and a late answer counts as one nobody waits for.
        m_pWaitLoop = nullptr;
        setEnabled(true);
    }
    HRESULT result = S_OK;
    if (!m_bWaitAnswered) {
        KvrMessageBox(QString::fromLatin1(kStillStoringText), MB_OK | MB_ICONINFORMATION);
        result = E_FAIL;
    } else if (m_waitResult != S_OK) {
        KvrMessageBox(StoreFailedMessage(m_waitResult).text, MB_OK);
        result = E_FAIL;
    } else {
        m_page1.Refresh();
    }
    m_waitTicket = 0;
    const QList<FractSpaceMessage> deferred = std::exchange(m_deferred, {});
    for (const FractSpaceMessage& m : deferred)
        KvrMessageBox(m.text, m.flags);
    return result;
}

// Page 2 is checked only if it was created, since a page never opened has no edits to read. The
// modified marks go last, once both steps have succeeded.
BOOL CFractSpacePropertySheet::OnApplyNow()
{
    if (m_pWaitLoop)
        return 0;
    // Validation or a store that failed keeps the pages changed, so the
    // user can try again.
    if (m_page2.IsCreated() && !m_page2.ValidateAndApply())
        return 0;
    if (!CPropertySheet::OnApplyNow())
        return 0;
    m_page1.SetModified(0);
    m_page2.SetModified(0);
    return TRUE_;
}

void CFractSpacePropertySheet::OnHelp()
{
    CPropertyPage* page = GetActivePage();
    // An id of 0 means that neither page is active; that leads to the default topic, as does a
    // context the help service cannot open.
    const DWORD id = page == &m_page1 ? CFractSpaceFilerSettingsDlg::kHelpId
                   : page == &m_page2 ? CFractSpacePolicySettingsDlg::kHelpId
                                      : 0;
    if (id)
        Q_EMIT helpRequested(id);
    if (!id || !HelpService::instance().HtmlHelpContext(id))
        HelpService::instance().HtmlHelpDefaultTopic();
}

void CFractSpacePropertySheet::done(int result)
{
    if (m_pWaitLoop)
        return;
    CPropertySheet::done(result);
}

void CFractSpacePropertySheet::closeEvent(QCloseEvent* event)
{
    if (m_pWaitLoop) {
        event->ignore();
        return;
    }
    CPropertySheet::closeEvent(event);
}

void ShowServiceUnreachable()
{
    KvrMessageBoxCaption(QStringLiteral("Cannot connect to KovarService, please check if it is running."),
                         QStringLiteral("Fractional Space Reservation"), MB_OK | MB_ICONERROR);
}

void RunFractSpaceSheet(const CServerConnection& connection)
{
    // The live connection's server; before there is one, the last choice.
    QString host = connection.IsConnected() ? connection.ServerName() : QString();
    if (host.isEmpty())
        GetSetClientString(host, 0, QStringLiteral("ConnectedExchServer"));
    CFractSpacePropertySheet sheet(host);
    if (!sheet.StartMonitoring())
        return;
    sheet.DoModal();
}
