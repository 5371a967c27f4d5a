#pragma once
// "Fractional Space Reservation Settings": the monitoring service's view of
// the storage volumes and its policies. The service's thread
// (CFractSpaceService) makes every call; this sheet shows what it answers,
// and every box, on the GUI thread.

#include "connection/fractspaceservice.h"
#include "platform/classlib/propertysheet.h"
#include "ui/fractspacefilersettingsdlg.h"
#include "ui/fractspacepolicysettingsdlg.h"

#include <QList>

class CServerConnection;
class QEventLoop;

class CFractSpacePropertySheet : public CPropertySheet {
    Q_OBJECT
public:
    explicit CFractSpacePropertySheet(const QString& host, QWidget* parent = nullptr,
                                      const FractSpaceTimings& timings = {});
    ~CFractSpacePropertySheet() override;

    // The thread connects and reads; FALSE only when it could not start.
    BOOL StartMonitoring();
    // Stores the current record and waits for the answer with the event
    // loop running, at most the Apply time limit; the user hears of a
    // failure, or that the store is still going.
    HRESULT ApplyAndWait();
    void PostStore() { m_service.PostStore(); }
    void PostReload() { m_service.PostReload(); }

    const FractSpaceSettingsPtr& Settings() const { return m_service.Settings(); }
    CFractSpaceService& Service() { return m_service; }

    CFractSpaceFilerSettingsDlg m_page1;
    CFractSpacePolicySettingsDlg m_page2;

    static constexpr const char* kStillStoringText =
        "The Kovarin Monitoring Service has not finished storing the Fractional Space Policy Settings yet.\n\n"
        "The store goes on; the Current Status page shows the settings once it ends.";

protected:
    void OnHelp() override;
    BOOL OnApplyNow() override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showBox(const QString& text, unsigned flags);
    void onSettingsChanged();
    void onStoreFinished(quint64 ticket, HRESULT hr);

    bool m_bShown = false;
    QEventLoop* m_pWaitLoop = nullptr;
    quint64 m_waitTicket = 0;
    HRESULT m_waitResult = S_OK;
    bool m_bWaitAnswered = false;
    // Boxes that came while Apply waited, shown once it is done.
    QList<FractSpaceMessage> m_deferred;
    // Last: the thread is ended and joined before the pages go.
    CFractSpaceService m_service;
};

// The box a page shows when it opens without a record.
void ShowServiceUnreachable();

// The frame's command: the sheet without a parent, its monitoring started
// first, on the connected server (or the last one chosen).
void RunFractSpaceSheet(const CServerConnection& connection);
