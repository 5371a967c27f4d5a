#pragma once
// The deletion progress dialog: runs a deletion request (or its preview) on
// the operation worker, lists what a preview found, offers "&Delete" after
// it, says how a deletion went and shows the report the server wrote.
//
// It keeps the base's worker, sink and running state but composes its own
// controls. Every run gets a report name of its own, so a deletion after a
// preview never writes into the preview's report.

#include "interfaces/ikvrserver.h"
#include "interfaces/kvrdelete.h"
#include "ui/infodlg.h"

#include <QString>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The outcome sentence of a finished run (with its "\r\n" line ends) and
// how many items of each kind it names.
struct KvrDeleteOutcome {
    QString listing;   // a preview's list of what goes, empty otherwise
    QString sentence;  // the closing sentence
    bool showDelete = false;  // a preview that found something
    bool showBox = false;     // a deletion shows the sentence in a box too
    int snapshots = 0;
    int drevlinDirs = 0;
    int failedSnapshots = 0;
    int failedDrevlinDirs = 0;
};
// succeeded: the worker's thread end said so. results may be null.
KvrDeleteOutcome KvrDescribeDeleteOutcome(bool preview, bool succeeded, bool cancelled,
                                          const KVR_DELETE_RESULTS* results);

// The report of a deletion run: <share>\Delete Snapshot [<server>]\<name>.txt,
// each part joined with exactly one backslash.
QString KvrDeleteReportPath(const QString& reportShare, const QString& server, const QString& reportName);

namespace DeleteDlgId {
constexpr int ReportPane = 1024;
constexpr int StatusPane = 1273;
constexpr int Animation = 1268;
constexpr int HideReport = 1132;
constexpr int PrintReport = 1131;
constexpr int Delete = 1207;
constexpr int Close = 2;
} // namespace DeleteDlgId

class CDeleteDlg : public CInfoDlg {
    Q_OBJECT
public:
    explicit CDeleteDlg(CServerConnection* connection, QWidget* parent = nullptr);
    ~CDeleteDlg() override;

    // The request stays the caller's and must live until DoModal returns.
    void SetRequest(const KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component);
    void SetPreview(bool preview) { m_bPreview = preview; }
    // Initialises and starts the first run at once.
    int DoModal();
    bool OnInitDialog();

    // Server progress texts are not shown here.
    void AppendStatusText(const QString& text, int code) override;

    // --- the buttons (public for tests) ---
    void OnDelete();
    void OnCancelButton();
    void OnHideReport();
    void OnPrint();

    bool Running() const { return m_bRunning; }
    bool Preview() const { return m_bPreview; }
    int RunCount() const { return m_nRuns; }
    // The report name of the current or last run.
    const QString& RunReportName() const { return m_strRunReport; }
    const QString& StatusLog() const { return m_strStatus; }
    const KVR_DELETE_RESULTS* Results() const { return m_pResults ? m_pResults->get() : nullptr; }
    const KvrDeleteOutcome& LastOutcome() const { return m_outcome; }

    QPlainTextEdit* ReportView() const { return m_paneReport; }
    QPushButton* DeleteButton() const { return m_btnDelete; }
    QPushButton* CancelButton() const { return m_btnCancel; }

signals:
    // A run has ended and the dialog is idle again.
    void runEnded();

protected:
    void OnNotifyThreadEnd(WPARAM result) override;
    void OnNotifyThreadExited() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildOwnControls();
    void startRun(bool preview);
    // The end of a run, from its thread end or, failing that, its exit.
    void endRun(bool succeeded);
    void showStatus();
    void showReportPane(bool show);
    void loadReport();

    const KVR_DELETE_REQUEST* m_pRequest = nullptr;
    KVR_DELETE_COMPONENT m_component = KVR_DELETE_BACKUP_SETS;
    bool m_bPreview = false;
    bool m_bRunning = false;
    bool m_bCancelled = false;
    bool m_bOwnInit = false;
    bool m_bCloseWhenDone = false;
    bool m_bReportShown = true;
    int m_nReportStep = 0; // what showing the report pane adds to the height
    int m_nRuns = 0;
    QString m_strRunReport;
    QString m_strStatus; // only grows
    KvrDeleteOutcome m_outcome;
    // Filled by the worker before it sends its thread end.
    std::shared_ptr<std::unique_ptr<KVR_DELETE_RESULTS>> m_pResults;

    QLabel* m_pTitle = nullptr;
    QPlainTextEdit* m_paneStatus = nullptr;
    QPlainTextEdit* m_paneReport = nullptr;
    QProgressBar* m_animation = nullptr;
    QPushButton* m_btnHideReport = nullptr;
    QPushButton* m_btnPrint = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnCancel = nullptr;
};
