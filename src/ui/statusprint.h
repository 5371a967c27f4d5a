#pragma once
// Printing of a status text: a title, a dashed rule, the text's lines 55 to
// a page (long lines wrapped to the printable width), a second rule and a
// footer with the date and the page number. Drawing works in twips (1/1440
// inch) from the top-left of the printable area, so any paint device can be
// used; the status dialog and the deletion dialog share the title and the
// footer.

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

constexpr int kPrintLinesPerPage = 55;

struct KvrPrintInfo {
    int currentPage = 1; // from 1
    int maxPage = 1;
    int pageWidthTwips = 0;  // printable area
    int pageHeightTwips = 0;
    QDateTime printedAt;     // the footer's date; current time when invalid
};

// Pages for a number of print lines: never an extra blank page, at least one.
int PrintPageCount(int lineCount);

// The lines to print for a status text: its lines ("\r\n" or "\n"
// separated, without the empty line after a final line end), each wrapped
// to fit the body width at the body font.
QStringList PrintLinesOf(const QString& text, QPainter& dc, int pageWidthTwips);

// The painter must already be scaled to twips (see BeginTwips).
void PrintPageTitle(QPainter& dc, const QString& title);
void PrintPageFooter(QPainter& dc, const KvrPrintInfo& info);
// One page of lines: title, rules, the page's lines and the footer.
void PrintTextPage(QPainter& dc, const KvrPrintInfo& info, const QString& title, const QStringList& lines);

// Scales a painter on a device to twips; returns the printable area's size
// in twips.
QSize BeginTwips(QPainter& dc);

// The whole job on a printer that is already set up (a real printer or a
// PDF file). False when nothing could be printed.
bool PrintStatusText(QPrinter& printer, const QString& title, const QString& text);
// The print dialog (all pages, no page range or selection) and the job;
// false when cancelled or failed, and a failure is shown in a box. The
// dialog offers printing to a PDF file, and starts on one (fileBase.pdf in
// the user's documents folder) when no printer is configured.
bool PrintStatusTextWithDialog(QWidget* parent, const QString& documentName, const QString& title,
                               const QString& text, const QString& fileBase = QString());
// The same dialog and failure box around any job on the printer.
bool PrintWithDialog(QWidget* parent, const QString& documentName, const QString& fileBase,
                     const std::function<bool(QPrinter&)>& job);
// The PDF file the print dialog suggests when no printer is configured.
QString SuggestedPrintFile(const QString& fileBase);

// Tests answer the print dialog: return false to cancel, true to print to
// the printer as the hook left it set up (for example a PDF file).
using PrintDialogHook = std::function<bool(QPrinter& printer)>;
void SetPrintDialogHook(PrintDialogHook hook);
