/*
 * Runs a deletion preview or a deletion on a worker thread and shows its status, outcome and
 * report. The caller gives the request with SetRequest before DoModal, which starts the run
 * through OnInitDialog and startRun. The thread notifications lead to endRun, where the pure
 * function turns the shared results into texts and flags, and the report is then read from the
 * server's share. A preview that found something can go on to a deletion of the same request in
 * the same window. m_bRunning marks the time between startRun and endRun and decides what the
 * buttons, keys and notifications may do.
 */
#include "backup/deletedlg.h"

#include "backup/deleteallcomponents.h"
#include "connection/serverconnection.h"
#include "engine/quillfenthread.h"
#include "engine/reporttext.h"
#include "platform/net/netshare.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "ui/statusprint.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr UINT kDeleteTemplate = 229;

const QString kHideReport = QStringLiteral("&Hide Report");
const QString kShowReport = QStringLiteral("&Show Report");
const QString kCancelText = QStringLiteral("Cancel");
const QString kCloseText = QStringLiteral("Close");
const QString kCrLf = QStringLiteral("\r\n");

// The format must hold exactly one %ls: QString::asprintf reads that argument as UTF-16, which is
// what qUtf16Printable supplies.
QString Arg(const char* format, const QString& a) { return QString::asprintf(format, qUtf16Printable(a)); }

// Folder parts never carry a separator of their own at either end.
QString TrimSeparators(const QString& part)
{
    // Both loops stop when the ends meet, so a part made of separators alone becomes empty.
    // Separators inside stay: "\a\b\" gives "a\b".
    qsizetype first = 0;
    qsizetype last = part.size();
    while (first < last && (part.at(first) == u'\\' || part.at(first) == u'/'))
        ++first;
    while (last > first && (part.at(last - 1) == u'\\' || part.at(last - 1) == u'/'))
        --last;
    return part.mid(first, last - first);
}

// A UTF-16 report as the server writes it (a byte order mark, else
// little-endian); another program may still be writing it.
bool ReadReport(const QString& localPath, QString* text)
{
    QFile file(localPath);
    // On failure *text is left as it was, so the caller must look at the result first.
    if (localPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    *text = DecodeReportText(file.readAll());
    return true;
}

} // namespace

// --- the pure part ---

QString KvrDeleteReportPath(const QString& reportShare, const QString& server, const QString& reportName)
{
    // Only trailing separators go, because the leading two of a UNC share must stay. Share
    // "\\srv\rep\", server "EX1" and report "R1" give "\\srv\rep\Delete Snapshot [EX1]\R1.txt".
    QString share = reportShare;
    while (share.endsWith(u'\\') || share.endsWith(u'/'))
        share.chop(1);
    return share + u'\\' + QStringLiteral("Delete Snapshot [") + TrimSeparators(server) + QStringLiteral("]\\") +
           TrimSeparators(reportName) + QStringLiteral(".txt");
}

// Turns the results of a run into counts, a listing, the closing sentence and the flags for the
// Delete button and the message box. results may be null, which counts as nothing found. A failed
// run that was not cancelled returns the default outcome, and endRun recognises it by the empty
// sentence.
KvrDeleteOutcome KvrDescribeDeleteOutcome(bool preview, bool succeeded, bool cancelled,
                                          const KVR_DELETE_RESULTS* results)
{
    KvrDeleteOutcome out;
    // A cancelled run ends in a failure of the server call as often as not;
    // the user still reads that it was cancelled.
    if (!succeeded && !cancelled)
        return out;
    const bool found = results && !results->results.empty();
    if (results) {
        for (const KVR_DELETE_RESULT& r : results->results) {
            // A failed item is counted in its total as well: three snapshots, one of them with an
            // error, give snapshots 3 and failedSnapshots 1.
            const bool snapshot = r.kind == KVR_DELETE_RESULT_SNAPSHOT;
            (snapshot ? out.snapshots : out.drevlinDirs) += 1;
            if (r.error != 0)
                (snapshot ? out.failedSnapshots : out.failedDrevlinDirs) += 1;
        }
    }
    // Two passes over the same results put the snapshots before the directories, whatever order
    // the server returned. Drive letters E and F are written as " 'E', 'F'".
    if (preview && found && !cancelled) {
        QString text = QStringLiteral("The following backup components are identified for deletion:\r\n\r\n");
        for (const KVR_DELETE_RESULT& r : results->results) {
            if (r.kind != KVR_DELETE_RESULT_SNAPSHOT)
                continue;
            text += Arg("Snapshot: '%ls' of driveletter(s)", r.name);
            for (qsizetype i = 0; i < r.driveLetters.size(); ++i)
                text += (i == 0 ? QStringLiteral(" '") : QStringLiteral(", '")) + r.driveLetters.at(i) + u'\'';
            text += kCrLf;
        }
        for (const KVR_DELETE_RESULT& r : results->results) {
            if (r.kind == KVR_DELETE_RESULT_DREVLIN_DIR)
                text += Arg("Drevlin directory: '%ls'\r\n", r.name);
        }
        out.listing = text;
    }
    // The order decides which sentence wins. Cancellation hides everything else, and failed
    // snapshots come before failed directories, so a deletion with one failure of each kind
    // mentions only the snapshots.
    if (cancelled) {
        out.sentence = QStringLiteral("Operation cancelled by user.\r\n");
    } else if (preview && found) {
        out.sentence = QString::asprintf("\r\n'%d' snapshots and '%d' Drevlin directories were identified for "
                                         "deletion. Click 'Delete' to proceed with the deletion.",
                                         out.snapshots, out.drevlinDirs);
        out.showDelete = true;
    } else if (preview) {
        out.sentence = QStringLiteral("Backup deletion preview completed successfully. There are no backup components "
                                      "identified for deletion.");
    } else if (out.failedSnapshots > 0) {
        out.sentence = QStringLiteral("Backup deletion operation finished with errors in deleting one or more "
                                      "snapshots. Please check the reports and event logs for more information.");
    } else if (out.failedDrevlinDirs > 0) {
        out.sentence = QStringLiteral("Backup deletion operation finished with errors in deleting one or more Drevlin "
                                      "directories. Please check the reports and event logs for more information.");
    } else {
        out.sentence = QStringLiteral("Backup deletion completed successfully.");
    }
    // The box is for deletions that ran to their end. A preview shows its result in the status
    // pane alone.
    out.showBox = !preview && !cancelled;
    return out;
}

// --- the dialog ---

CDeleteDlg::CDeleteDlg(CServerConnection* connection, QWidget* parent)
    : CInfoDlg(kDeleteTemplate, connection, parent)
{
    setObjectName(QStringLiteral("CDeleteDlg"));
    buildOwnControls();
}

CDeleteDlg::~CDeleteDlg() = default;

void CDeleteDlg::buildOwnControls()
{
    setWindowTitle(QStringLiteral("Delete Backup Data Set Preview"));
    // The base's own panes, list and buttons belong to its template.
    for (QWidget* base : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        base->hide();

    // Created after the loop above, which would otherwise hide this page along with the base's
    // children.
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("deletePage"));
    auto* layout = new QVBoxLayout(page);
    m_pTitle = new QLabel(QStringLiteral("Operation Status"), page);
    m_paneStatus = new QPlainTextEdit(page);
    m_paneStatus->setObjectName(QStringLiteral("deleteStatus"));
    m_paneStatus->setReadOnly(true);
    m_paneStatus->setUndoRedoEnabled(false);
    m_animation = new QProgressBar(page);
    m_animation->setObjectName(QStringLiteral("deleteAnimation"));
    m_animation->setRange(0, 0); // runs until it is stopped
    m_animation->setTextVisible(false);
    m_animation->hide();
    m_btnHideReport = new QPushButton(kHideReport, page);
    m_btnHideReport->setObjectName(QStringLiteral("hideReport"));
    m_btnPrint = new QPushButton(QStringLiteral("&Print Report..."), page);
    m_btnPrint->setObjectName(QStringLiteral("printReport"));
    m_btnDelete = new QPushButton(QStringLiteral("&Delete"), page);
    m_btnDelete->setObjectName(QStringLiteral("delete"));
    m_btnCancel = new QPushButton(kCloseText, page);
    m_btnCancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them, possibly Delete.
    for (QPushButton* b : {m_btnHideReport, m_btnPrint, m_btnDelete, m_btnCancel})
        b->setAutoDefault(false);
    m_paneReport = new QPlainTextEdit(page);
    m_paneReport->setObjectName(QStringLiteral("deleteReport"));
    m_paneReport->setReadOnly(true);
    m_paneReport->setUndoRedoEnabled(false);
    QFont mono(QStringLiteral("Lucida Console"), 9);
    mono.setStyleHint(QFont::Monospace);
    m_paneReport->setFont(mono);
    // The pane gets this height; the step by which the window grows or shrinks is 17 pixels more.
    // A pane of 150 pixels gives a step of 167.
    m_nReportStep = DluRect(0, 0, 10, 89).height();
    m_paneReport->setFixedHeight(m_nReportStep);
    m_nReportStep += 17;

    layout->addWidget(m_pTitle);
    layout->addWidget(m_paneStatus, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_btnHideReport);
    row->addWidget(m_btnPrint);
    row->addWidget(m_animation, 1);
    row->addWidget(m_btnDelete);
    row->addWidget(m_btnCancel);
    layout->addLayout(row);
    layout->addWidget(m_paneReport);

    const QSize design = DluSize(354, 242);
    SetDesignSize(design);
    AddAnchor(page, QRect(QPoint(0, 0), design), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
    resize(design);

    connect(m_btnHideReport, &QPushButton::clicked, this, [this] { OnHideReport(); });
    connect(m_btnPrint, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCancelButton(); });
}

void CDeleteDlg::SetRequest(const KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component)
{
    // Only the pointer is kept. The request must stay alive until the dialog is finished, since
    // endRun reads it for the report path and a deletion after a preview uses it again.
    m_pRequest = request;
    m_component = component;
}

bool CDeleteDlg::OnInitDialog()
{
    // The body starts a run, so a second call must do nothing.
    if (m_bOwnInit)
        return true;
    m_bOwnInit = true;
    InitResizable(true);
    ShowSizeGrip(false);
    m_animation->hide();
    // Without a request the window still opens, but no run starts and only closing is left to the
    // user.
    if (!m_pRequest) {
        KvrMessageBox(QStringLiteral("Cannot get input information."));
        m_btnDelete->hide();
        return true;
    }
    m_btnDelete->setVisible(m_bPreview);
    startRun(m_bPreview);
    return true;
}

int CDeleteDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

// Drops the texts sent through the base's interface. The status pane shows m_strStatus alone,
// which this class writes itself.
void CDeleteDlg::AppendStatusText(const QString& /*text*/, int /*code*/) {}

void CDeleteDlg::showStatus()
{
    // The replacement works on a copy: m_strStatus keeps its CR LF pairs, which endRun tests for.
    // Setting the whole text moves the view to the top, so the bar is sent back to the newest
    // line.
    m_paneStatus->setPlainText(QString(m_strStatus).replace(kCrLf, QStringLiteral("\n")));
    m_paneStatus->verticalScrollBar()->setValue(m_paneStatus->verticalScrollBar()->maximum());
}

void CDeleteDlg::startRun(bool preview)
{
    if (!preview)
        setWindowTitle(QStringLiteral("Delete Backup Data Set"));
    // A deletion after a preview comes through here a second time, so the earlier registration is
    // dropped before a new one is made. The returns from here to the worker's creation leave
    // m_bRunning false, so the cancel button still closes the window.
    UnadviseSink();
    if (!AdviseSink())
        return;
    m_pWorker.reset();
    if (!m_pConn || !m_pConn->CheckClusterGroup())
        return;
    // A name of its own: the deletion after a preview must not write into
    // the preview's report.
    m_strRunReport = MakeReportName();
    m_pWorker = CQuillfenThread::Create(windowHandle(), m_strRunReport, m_pConn->ServerRef());
    if (!m_pWorker) {
        KvrMessageBox(QStringLiteral("Failed to create thread object"));
        return;
    }
    m_pWorker->SetExchange55(m_pConn->Exchange55());

    // A new holder for each run, so a deletion cannot be described with the results of the preview
    // before it.
    m_pResults = std::make_shared<std::unique_ptr<KVR_DELETE_RESULTS>>();
    m_outcome = KvrDeleteOutcome{};
    m_animation->show();
    // Only a preview can be cancelled. OnCancelButton checks the same thing, because Escape
    // reaches it without the button.
    m_btnCancel->setEnabled(preview);
    m_btnCancel->setText(kCancelText);
    m_btnDelete->hide();
    m_btnPrint->hide();
    m_btnHideReport->setEnabled(false);
    if (m_bReportShown)
        showReportPane(false);

    m_bPreview = preview;
    // Set before the worker starts, since the notification handlers ignore a thread end while this
    // is false.
    m_bRunning = true;
    m_bCancelled = false;
    ++m_nRuns;
    SetRunState(State::Running);
    m_strStatus += preview ? QStringLiteral("Performing backup deletion preview...")
                           : QStringLiteral("Performing backup deletion ...");
    m_strStatus += kCrLf;
    showStatus();
    // Qt keeps override cursors on a stack, so this must be matched by exactly one restore, which
    // endRun does.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_pWorker->StartDeleteBackups(*m_pRequest, m_component, preview, m_pResults);
}

void CDeleteDlg::OnNotifyThreadEnd(WPARAM result)
{
    // Any result other than DeletionSucceeded counts as a failure. Whichever of the two
    // notifications finds the run still open ends it, and the other then skips endRun.
    CInfoDlg::OnNotifyThreadEnd(result);
    if (m_bRunning)
        endRun(result == static_cast<WPARAM>(KvrThreadEnd::DeletionSucceeded));
}

void CDeleteDlg::OnNotifyThreadExited()
{
    // A worker that ended without its thread end still ends the run.
    if (m_bRunning)
        endRun(false);
    CInfoDlg::OnNotifyThreadExited();
    // Carries out the close that OnCancelButton put off while the worker's thread was still there.
    if (m_bCloseWhenDone && isVisible())
        done(0);
}

void CDeleteDlg::endRun(bool succeeded)
{
    // Cleared first, because the message boxes further down can let a thread exit be handled,
    // which would otherwise end the same run again.
    m_bRunning = false;
    SetRunState(State::Finishing);
    m_animation->hide();
    QGuiApplication::restoreOverrideCursor();

    m_outcome = KvrDescribeDeleteOutcome(m_bPreview, succeeded, m_bCancelled, Results());
    // A cancelled run leaves "Cancelling operation..." without a line end, while the starting text
    // already has one.
    if (!m_strStatus.endsWith(kCrLf))
        m_strStatus += kCrLf;
    // An empty sentence means the run failed: the status gets just a blank line, with no claim of
    // success.
    if (m_outcome.sentence.isEmpty()) {
        m_strStatus += kCrLf;
    } else {
        m_strStatus += m_outcome.listing;
        m_strStatus += m_outcome.sentence + kCrLf;
    }
    showStatus();
    m_btnDelete->setVisible(m_outcome.showDelete);

    loadReport();
    m_btnCancel->setEnabled(true);
    m_btnCancel->setText(kCloseText);
    m_btnHideReport->setEnabled(true);
    // Sent once the controls have their final state but before the box, which holds this method up
    // until it is answered.
    emit runEnded();
    if (m_outcome.showBox)
        KvrMessageBox(m_outcome.sentence, MB_OK | MB_ICONINFORMATION);
}

void CDeleteDlg::loadReport()
{
    // Emptied first, so a report that cannot be opened does not leave the preview's text standing
    // as the deletion's.
    m_paneReport->clear();
    QString server;
    // The folder is named after the Exchange server of the request's first set. Without a set or
    // its settings the name stays empty.
    if (m_pRequest && !m_pRequest->sets.empty() && m_pRequest->sets.front().settings)
        server = m_pRequest->sets.front().settings->exchangeServer;
    const QString share = m_pConn ? m_pConn->ReportShare() : QString();
    QString text;
    if (share.isEmpty() || !ReadReport(ResolveUncPath(KvrDeleteReportPath(share, server, m_strRunReport)), &text)) {
        KvrMessageBox(QStringLiteral("Failed to open the report file."));
        return;
    }
    m_paneReport->setPlainText(text);
}

void CDeleteDlg::OnDelete()
{
    if (m_bRunning || !m_pRequest)
        return;
    // The last run's worker still posts its exit, which would end the new run.
    if (RunLeft()) {
        KvrMessageBox(QStringLiteral("Operation is not finished yet, please wait."));
        return;
    }
    // The questions are asked even after a preview, and a No leaves the window as it was. The
    // deletion uses the same request that was previewed.
    if (KvrConfirmDeletion(*m_pRequest, m_component))
        startRun(false);
}

void CDeleteDlg::OnCancelButton()
{
    // With no run going the button closes, at once or when the thread has exited. During a preview
    // it cancels, and during a deletion it does nothing.
    if (!m_bRunning) {
        // The worker's thread may still be letting go of the server.
        if (RunLeft())
            m_bCloseWhenDone = true;
        else
            done(0);
        return;
    }
    if (!m_pWorker || !m_bPreview)
        return;
    // This does not end the run: the window stays in its running state until the thread
    // notification arrives. m_bCancelled then makes endRun report a cancellation even if the
    // server call failed.
    m_pWorker->Cancel();
    m_bCancelled = true;
    m_strStatus += QStringLiteral("\r\nCancelling operation...");
    showStatus();
}

void CDeleteDlg::closeEvent(QCloseEvent* e)
{
    // The event is refused in every case, and the window goes away only through done. Unlike the
    // cancel button, closing the window during a preview does not cancel it.
    e->ignore();
    if (m_bRunning || RunLeft()) {
        KvrMessageBox(QStringLiteral("Operation is not finished yet, please wait."));
        return;
    }
    done(0);
}

void CDeleteDlg::keyPressEvent(QKeyEvent* e)
{
    // QDialog's own handling of Escape would reject the dialog in the middle of a run, so the key
    // takes the button's path.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        OnCancelButton();
        return;
    }
    // Enter must not start a deletion.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    CInfoDlg::keyPressEvent(e);
}

void CDeleteDlg::showReportPane(bool show)
{
    // Without this check a repeated call would change the window's height twice.
    if (show == m_bReportShown)
        return;
    m_bReportShown = show;
    // The window gives up or regains the whole step, so the status pane keeps its height. With a
    // step of 167, a window of 500 pixels shrinks to 333 and returns to 500.
    const int height = this->height() + (show ? m_nReportStep : -m_nReportStep);
    m_paneReport->setVisible(show);
    m_paneReport->setEnabled(show);
    m_btnPrint->setVisible(show);
    m_btnHideReport->setText(show ? kHideReport : kShowReport);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(width(), height);
}

void CDeleteDlg::OnHideReport()
{
    showReportPane(!m_bReportShown);
}

void CDeleteDlg::OnPrint()
{
    // Prints the text in the pane instead of reading the file again, so the paper matches the
    // screen.
    PrintStatusTextWithDialog(this, KvrAppTitle(), QStringLiteral("Kovarin for Exchange Report"),
                              m_paneReport->toPlainText(), m_strRunReport);
}
