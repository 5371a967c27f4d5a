/*
 * Shows one report as read-only text and serves the commands on it: find, copy, select and print.
 * ShowFile turns a share path into a local file, decodes its bytes and fills the editor; printing
 * lays out the text now displayed and does not read the file again. What to search for is kept in
 * m_strFound and m_bFoundCase, apart from the dialog's fields, so F3 repeats the last search after
 * the dialog is hidden.
 */
#include "reports/docview.h"

#include "engine/reporttext.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "reports/reportmenu.h"
#include "reports/reportpath.h"
#include "ui/statusprint.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// The report font: a fixed-pitch face 12 pixels high.
QFont reportFont()
{
    QFont font(QStringLiteral("Lucida Console"));
    // Where the named face is not installed, the hint and the fixed pitch steer Qt to another
    // typewriter face, which keeps columns aligned.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}
} // namespace

CDocView::CDocView(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("reportView"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(reportFont());
    // There is no horizontal scroll bar, so every line has to fit the width; a word longer than a
    // line is broken anywhere.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* findNext = new QShortcut(QKeySequence(Qt::Key_F3), this, this, [this] { OnFindNext(); });
    // F3 works while the view or a child has the focus and is not claimed for the whole window.
    findNext->setContext(Qt::WidgetWithChildrenShortcut);
}

QString CDocView::DecodeReport(const QByteArray& bytes) { return VisibleText(DecodeReportText(bytes)); }

bool CDocView::ShowFile(const QString& path)
{
    // Emptied first, so a report that cannot be opened leaves an empty pane and not the previous
    // text. An empty path just means that nothing is to be shown and succeeds.
    clear();
    if (path.isEmpty())
        return true;
    const QString local = ReportLocalPath(path);
    QFile file(local);
    if (local.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // Access denied is what remains when the path resolves and the file exists but does not
        // open.
        DWORD error = ERROR_ACCESS_DENIED;
        if (local.isEmpty())
            error = ERROR_BAD_NETPATH;
        else if (!QFileInfo::exists(local))
            error = ERROR_FILE_NOT_FOUND;
        QString reason;
        FormatMessage(error, &reason);
        KvrMessageBox(QString::asprintf("Failed to open the report file %ls.\n\n%ls", qUtf16Printable(path),
                                        qUtf16Printable(reason)));
        return false;
    }
    // Never guessed as rich text: a report is shown as it was written.
    setPlainText(DecodeReport(file.readAll()));
    // A search starts at the cursor, so the first Find Next covers the report from its top.
    moveCursor(QTextCursor::Start);
    return true;
}

// Returns the number of pages printed, or 0 when painting cannot begin, a new page fails or the
// output cannot be finished.
int CDocView::PrintReport(QPagedPaintDevice& device) const
{
    // Set before the printable area is measured below, as the margins determine its size.
    device.setPageMargins(QMarginsF(20, 30, 20, 20), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const QRectF body(QPointF(0, 0), device.pageLayout().paintRectPixels(device.logicalDpiX()).size());

    // Laid out for the printer's pages, so long and wrapped lines take the
    // pages they need.
    QTextDocument doc;
    // Set before the layout is made, so that fonts are measured at the printer's resolution and
    // match body, which is in the printer's pixels.
    doc.documentLayout()->setPaintDevice(&device);
    QFont font = reportFont();
    // 12 * 72 / 96 = 9. A size in points grows with the resolution, while 12 pixels at 600 dpi
    // would be a fiftieth of an inch.
    font.setPointSizeF(9); // 12 pixels on a 96 dpi screen
    doc.setDefaultFont(font);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setDocumentMargin(0);
    doc.setPlainText(toPlainText());
    // Without a page size the document would be one endless page and pageCount could not split it.
    doc.setPageSize(body.size());

    const int pages = std::max(1, doc.pageCount());
    for (int page = 0; page < pages; ++page) {
        // begin has already opened the first page, so a new one is asked for only from the second
        // on.
        if (page > 0 && !device.newPage())
            return 0;
        painter.save();
        // The pages lie below each other in one tall document. With a body height of 1000, page
        // index 2 covers 2000 to 3000, and moving by -2000 brings it to the top of the sheet. The
        // clip is in document coordinates, so it is set after the move; it keeps out lines of the
        // neighbouring pages.
        painter.translate(0, -page * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * body.height(), body.width(), body.height());
        // The default palette follows the desktop, and a dark theme would print light text on
        // white paper.
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    // Output may still fail while it is being finished, so the count is returned only if end()
    // succeeds.
    return painter.end() ? pages : 0;
}

void CDocView::OnFilePrint()
{
    PrintWithDialog(this, KvrAppTitle(), QStringLiteral("Kovarin Report"),
                    [this](QPrinter& printer) { return PrintReport(printer) > 0; });
}

void CDocView::OnFind()
{
    // Built once and then only hidden, so it keeps its text and its case setting between uses. The
    // view owns it as its parent.
    if (!m_pFind) {
        auto* dlg = new QDialog(this);
        dlg->setWindowTitle(QStringLiteral("Find"));
        m_pFindText = new QLineEdit(dlg);
        m_pFindCase = new QCheckBox(QStringLiteral("Match &case"), dlg);
        auto* label = new QLabel(QStringLiteral("Fi&nd what:"), dlg);
        label->setBuddy(m_pFindText);
        auto* buttons = new QDialogButtonBox(dlg);
        QPushButton* next = buttons->addButton(QStringLiteral("&Find Next"), QDialogButtonBox::AcceptRole);
        next->setDefault(true);
        buttons->addButton(QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::hide);
        // The search is taken over only on this click; text typed but not searched for does not
        // change what F3 looks for.
        connect(next, &QPushButton::clicked, this, [this] {
            m_strFound = m_pFindText->text();
            m_bFoundCase = m_pFindCase->isChecked();
            OnFindNext();
        });
        auto* grid = new QGridLayout(dlg);
        grid->addWidget(label, 0, 0);
        grid->addWidget(m_pFindText, 0, 1);
        grid->addWidget(m_pFindCase, 1, 1);
        grid->addWidget(buttons, 2, 0, 1, 2);
        m_pFind = dlg;
    }
    const QString selected = textCursor().selectedText();
    // selectedText marks line breaks with the paragraph separator, so a selection over several
    // lines is not put into the one-line field.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_pFindText->setText(selected);
    m_pFind->show();
    m_pFind->raise();
    m_pFind->activateWindow();
    m_pFindText->selectAll();
    m_pFindText->setFocus();
}

bool CDocView::OnFindNext()
{
    // Nothing has been searched for yet, or the field was empty: the dialog is shown instead, and
    // false says that nothing was found.
    if (m_strFound.isEmpty()) {
        OnFind();
        return false;
    }
    const QTextDocument::FindFlags flags = m_bFoundCase ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    // Searches from the cursor to the end and does not wrap round. A hit is selected and the
    // cursor moved to it, so the next call goes on behind it.
    if (find(m_strFound, flags))
        return true;
    KvrMessageBox(QString::asprintf("Cannot find \"%ls\".", qUtf16Printable(m_strFound)), MB_OK | MB_ICONINFORMATION);
    return false;
}

bool CDocView::OnCmdMsg(UINT id)
{
    switch (id) {
    case ReportViewCmd::FilePrint: OnFilePrint(); return true;
    case ReportViewCmd::EditCopy: copy(); return true;
    case ReportViewCmd::EditSelectAll: selectAll(); return true;
    case ReportViewCmd::EditFind: OnFind(); return true;
    case ReportViewCmd::EditFindNext: OnFindNext(); return true;
    case ReportViewCmd::ReportView: setFocus(); return true;
    case ReportViewCmd::ReportList:
        // Counts as handled even when no list has been set.
        if (m_pReportList)
            m_pReportList->setFocus();
        return true;
    default: return false;
    }
}

bool CDocView::OnUpdateCmdUI(CCmdUI& ui)
{
    switch (ui.id) {
    // Copying needs a selection, while the next group only needs some text in the report.
    case ReportViewCmd::EditCopy: ui.Enable(textCursor().hasSelection()); return true;
    case ReportViewCmd::FilePrint:
    case ReportViewCmd::EditSelectAll:
    case ReportViewCmd::EditFind:
    case ReportViewCmd::EditFindNext: ui.Enable(!document()->isEmpty()); return true;
    case ReportViewCmd::ReportList:
    case ReportViewCmd::ReportView: ui.Enable(true); return true;
    default: return false;
    }
}

void CDocView::contextMenuEvent(QContextMenuEvent* event)
{
    ShowReportMenu(this, this,
                   {{ReportViewCmd::ReportList, "Report &List\tAlt+5"},
                    {ReportViewCmd::ReportView, "Report &View\tAlt+6"},
                    {0, nullptr},
                    {ReportViewCmd::EditCopy, "&Copy\tCtrl+C"},
                    {ReportViewCmd::EditSelectAll, "Select &All\tCtrl+A"},
                    {0, nullptr},
                    {ReportViewCmd::EditFind, "&Find...\tCtrl-F"},
                    {ReportViewCmd::EditFindNext, "Find Next\tF3"},
                    {0, nullptr},
                    {ReportViewCmd::FilePrint, "&Print...\tCtrl+P"}},
                   event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : event->globalPos());
    event->accept();
}
