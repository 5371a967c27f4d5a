/*
 * Prints plain text as fixed-design pages laid out in twips. PrintWithDialog sets up a QPrinter,
 * lets the dialog or an installed hook adjust it, then runs a job; for status text the job is
 * PrintStatusText. That scales the painter with BeginTwips, turns the text into print lines with
 * PrintLinesOf, and calls PrintTextPage once per sheet. The drawing functions expect the twips
 * scale to be set already and restore the painter's state when they finish. The only state kept
 * between jobs is the dialog hook.
 */
#include "ui/statusprint.h"

#include "platform/win/messagebox.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <utility>

namespace {
constexpr qreal kTwipsPerInch = 1440.0;

// The page design in twips: X values are left edges and Y values are tops of text cells, not
// baselines. The footer positions are the preferred ones; footerLayout moves them on a smaller
// page.
constexpr qreal kTitleX = 3000;
constexpr qreal kTitleY = 280;
constexpr int kTitleHeight = 320;
constexpr int kBodyHeight = 200;
constexpr int kRuleChars = 93;
constexpr qreal kRuleX = 200;
constexpr qreal kHeaderRuleY = 680;
constexpr qreal kBodyX = 800;
constexpr qreal kBodyY = 730;
constexpr qreal kBodyRightMargin = 200;
constexpr qreal kLineGap = 20;
constexpr qreal kFooterRuleY = 14100;
constexpr qreal kFooterTextY = 14420;
constexpr qreal kDateX = 500;
constexpr qreal kPageNumberSpan = 10600; // date's left edge to the page number's right edge
constexpr int kTabStop = 8;

// The function-local static is built on first use. An empty hook tests false, and PrintWithDialog
// then shows the real dialog.
PrintDialogHook& dialogHook()
{
    static PrintDialogHook hook;
    return hook;
}

QFont titleFont()
{
    QFont f(QStringLiteral("serif"));
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(kTitleHeight); // pixels are twips once BeginTwips has scaled the painter
    f.setWeight(QFont::Normal);
    return f;
}

// The fixed-pitch hints matter when the named family is not installed: expandTabs counts
// characters, so columns line up only if every character has the same width.
QFont bodyFont()
{
    QFont f(QStringLiteral("LinePrinter"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(kBodyHeight);
    f.setWeight(QFont::Normal);
    return f;
}

// Measures against the painter's own device, so widths and heights match what is drawn there
// rather than on the screen.
QFontMetricsF bodyMetrics(const QPainter& dc)
{
    QPaintDevice* device = dc.device();
    return device ? QFontMetricsF(bodyFont(), device) : QFontMetricsF(bodyFont());
}

// Text positions are the top of the text cell, as the page was designed;
// QPainter wants the baseline.
void drawAtTop(QPainter& dc, qreal x, qreal top, const QString& text)
{
    // Uses the painter's current font for the ascent, so callers must set the font before calling.
    dc.drawText(QPointF(x, top + QFontMetricsF(dc.font(), dc.device()).ascent()), text);
}

// A rule squeezed horizontally when 93 dashes would run off a narrow page.
void drawRule(QPainter& dc, qreal top, int pageWidthTwips)
{
    const QString rule(kRuleChars, QLatin1Char('-'));
    const qreal width = QFontMetricsF(dc.font(), dc.device()).horizontalAdvance(rule);
    const qreal room = pageWidthTwips - kRuleX;
    if (pageWidthTwips <= 0 || width <= room || width <= 0 || room <= 0) {
        drawAtTop(dc, kRuleX, top, rule);
        return;
    }
    // Translating first keeps the rule's left end at kRuleX while the scale shrinks it. With a
    // page width of 9000 the room is 8800; a rule 11000 wide is scaled by 0.8 and ends at the
    // page's right edge.
    dc.save();
    dc.translate(kRuleX, 0);
    dc.scale(room / width, 1.0);
    drawAtTop(dc, 0, top, rule);
    dc.restore();
}

struct FooterLayout {
    qreal ruleTop = kFooterRuleY;
    qreal textTop = kFooterTextY;
    qreal pageNumberRight = kDateX + kPageNumberSpan;
};

// Fits the designed footer to the page; a size of 0 or less leaves that direction as designed. The
// gap of 320 between rule and text is kept: with a height of 14000 and a text height of 230, the
// text moves to 13770 and the rule to 13450. The page number's right edge is 11100, or the page
// width if that is smaller.
FooterLayout footerLayout(const QFontMetricsF& fm, const KvrPrintInfo& info)
{
    FooterLayout f;
    if (info.pageHeightTwips > 0) {
        // Anchored to the bottom: move up only as far as the page needs.
        const qreal lowest = info.pageHeightTwips - fm.height();
        if (f.textTop > lowest) {
            f.textTop = std::max<qreal>(0, lowest);
            f.ruleTop = f.textTop - (kFooterTextY - kFooterRuleY);
        }
    }
    if (info.pageWidthTwips > 0)
        f.pageNumberRight = std::min<qreal>(f.pageNumberRight, info.pageWidthTwips);
    return f;
}

// Lines move down before they are printed, so line i (from 0) has its top
// at kBodyY + (i + 1) * step; a full page must end above the footer rule.
qreal lineStep(const QFontMetricsF& fm, const KvrPrintInfo& info)
{
    const qreal natural = fm.height() + std::max<qreal>(0, fm.leading()) + kLineGap;
    const qreal room = footerLayout(fm, info).ruleTop - kBodyY - fm.height();
    const qreal fitting = room / kPrintLinesPerPage;
    return std::max<qreal>(1, std::min(natural, fitting));
}

// Pads to the next multiple of 8, measured on the output so far so that earlier tabs count at
// their expanded width. "ab" and a tab gives 6 spaces; a tab already at column 8 gives a full 8.
QString expandTabs(const QString& line)
{
    if (!line.contains(QLatin1Char('\t')))
        return line;
    QString out;
    out.reserve(line.size() + kTabStop);
    for (const QChar c : line) {
        if (c == QLatin1Char('\t'))
            out.append(QString(kTabStop - out.size() % kTabStop, QLatin1Char(' ')));
        else
            out.append(c);
    }
    return out;
}

// Appends the line's pieces to out. Joined together they give back the whole line.
void wrapInto(QStringList& out, const QString& line, const QFont& font, QPaintDevice* device, qreal width)
{
    // A blank line needs its own entry, since the loop below would add nothing for it and the
    // spacing of the text would be lost.
    if (line.isEmpty()) {
        out.append(line);
        return;
    }
    QTextLayout layout(line, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    qsizetype done = 0;
    layout.beginLayout();
    while (done < line.size()) {
        QTextLine piece = layout.createLine();
        if (!piece.isValid())
            break;
        // The width must be set before the piece's length is read, because it decides where the
        // piece breaks.
        piece.setLineWidth(width);
        const qsizetype start = piece.textStart();
        const qsizetype length = piece.textLength();
        // Each piece must start where the last one ended and take at least one character;
        // otherwise the loop could skip text or run forever.
        if (start != done || length <= 0)
            break;
        out.append(line.mid(start, length));
        done = start + length;
    }
    layout.endLayout();
    if (done < line.size())
        out.append(line.mid(done)); // never lose text, even if the layout stops early
}
} // namespace

int PrintPageCount(int lineCount)
{
    // An empty text still gets one page with its title and footer. With 55 lines to a page, 55
    // lines give 1 page and 56 give 2. Dividing before adding avoids overflow for counts near
    // INT_MAX.
    if (lineCount <= 0)
        return 1;
    return lineCount / kPrintLinesPerPage + (lineCount % kPrintLinesPerPage != 0 ? 1 : 0);
}

QStringList PrintLinesOf(const QString& text, QPainter& dc, int pageWidthTwips)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one empty piece is dropped: "a\n" gives one line, "a\n\n" gives two. An empty text ends
    // up with no lines at all.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    const QFont font = bodyFont();
    const qreal width = std::max<qreal>(1, pageWidthTwips - kBodyX - kBodyRightMargin);
    QStringList out;
    out.reserve(lines.size());
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Tabs are expanded before wrapping, so their stops count from the start of the original
        // line and not from a wrapped piece.
        wrapInto(out, expandTabs(line), font, dc.device(), width);
    }
    return out;
}

void PrintPageTitle(QPainter& dc, const QString& title)
{
    dc.save();
    dc.setFont(titleFont());
    qreal x = kTitleX;
    // No KvrPrintInfo is passed here, so the page width is worked out from the device. On a page
    // 11000 wide, a title 9000 wide moves from 3000 to 2000; one wider than the page starts at 0.
    if (QPaintDevice* device = dc.device(); device && device->logicalDpiX() > 0) {
        // Keep a long title on the page rather than at its designed position.
        const qreal pageWidth = device->width() * kTwipsPerInch / device->logicalDpiX();
        const qreal width = QFontMetricsF(dc.font(), device).horizontalAdvance(title);
        if (x + width > pageWidth)
            x = std::max<qreal>(0, pageWidth - width);
    }
    drawAtTop(dc, x, kTitleY, title);
    dc.restore();
}

void PrintPageFooter(QPainter& dc, const KvrPrintInfo& info)
{
    dc.save();
    dc.setFont(bodyFont());
    const QFontMetricsF fm = bodyMetrics(dc);
    const FooterLayout layout = footerLayout(fm, info);
    drawRule(dc, layout.ruleTop, info.pageWidthTwips);

    const QDateTime when = info.printedAt.isValid() ? info.printedAt : QDateTime::currentDateTime();
    drawAtTop(dc, kDateX, layout.textTop, QLocale::system().toString(when, QLocale::ShortFormat));

    const QString page = QString::asprintf("Page %d", info.currentPage);
    // Right-aligned by subtracting the text's own width, so "Page 9" and "Page 10" end at the same
    // place.
    drawAtTop(dc, layout.pageNumberRight - fm.horizontalAdvance(page), layout.textTop, page);
    dc.restore();
}

void PrintTextPage(QPainter& dc, const KvrPrintInfo& info, const QString& title, const QStringList& lines)
{
    PrintPageTitle(dc, title);

    dc.save();
    dc.setFont(bodyFont());
    const QFontMetricsF fm = bodyMetrics(dc);
    drawRule(dc, kHeaderRuleY, info.pageWidthTwips);

    // Page 2 covers indexes 55 to 109. A page number below 1 counts as 1, and a page past the end
    // draws no lines but keeps its title, rules and footer.
    const qint64 first = (static_cast<qint64>(std::max(info.currentPage, 1)) - 1) * kPrintLinesPerPage;
    const qint64 last = std::min<qint64>(first + kPrintLinesPerPage, lines.size());
    const qreal step = lineStep(fm, info);
    qreal y = kBodyY;
    for (qint64 i = first; i < last; ++i) {
        y += step;
        drawAtTop(dc, kBodyX, y, lines.at(static_cast<qsizetype>(i)));
    }
    dc.restore();

    PrintPageFooter(dc, info);
}

QSize BeginTwips(QPainter& dc)
{
    QPaintDevice* device = dc.device();
    if (!dc.isActive() || !device)
        return {};
    const int dpiX = device->logicalDpiX();
    const int dpiY = device->logicalDpiY();
    if (dpiX <= 0 || dpiY <= 0)
        return {};
    // Replaces the world transform instead of adding to it, so calling this again for each page
    // does not compound the scale. At 600 dpi the factor is 600 / 1440, and a width of 4800 pixels
    // is returned as 11520 twips. An empty size means failure, with the painter left unchanged.
    dc.setWorldTransform(QTransform::fromScale(dpiX / kTwipsPerInch, dpiY / kTwipsPerInch));
    return QSize(qRound(device->width() * kTwipsPerInch / dpiX), qRound(device->height() * kTwipsPerInch / dpiY));
}

bool PrintStatusText(QPrinter& printer, const QString& title, const QString& text)
{
    QPainter dc;
    if (!dc.begin(&printer))
        return false;
    const QSize page = BeginTwips(dc);
    if (page.isEmpty()) {
        printer.abort();
        dc.end();
        return false;
    }
    const QStringList lines = PrintLinesOf(text, dc, page.width());

    KvrPrintInfo info;
    // Counts wrapped print lines, not lines of the source text, so this must follow PrintLinesOf.
    info.maxPage = PrintPageCount(static_cast<int>(std::min<qsizetype>(lines.size(), INT_MAX)));
    info.pageWidthTwips = page.width();
    info.pageHeightTwips = page.height();
    info.printedAt = QDateTime::currentDateTime(); // one time on every page

    // Drivers that cannot make copies themselves leave them to us.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::clamp(printer.copyCount(), 1, 999);
    const bool collate = printer.collateCopies();
    // One of the two loops carries the copies and the other runs once. Two copies of two pages
    // come out as 1, 2, 1, 2 when collated and as 1, 1, 2, 2 otherwise.
    const int outer = collate ? copies : 1;
    const int inner = collate ? 1 : copies;

    bool good = true;
    bool firstSheet = true;
    for (int c = 0; good && c < outer; ++c) {
        for (int p = 1; good && p <= info.maxPage; ++p) {
            for (int k = 0; good && k < inner; ++k) {
                // Starting the painter already opened the first sheet, so a new page is requested
                // only before the later ones; asking sooner would put a blank sheet in front.
                if (!firstSheet && !printer.newPage()) {
                    good = false;
                    break;
                }
                firstSheet = false;
                BeginTwips(dc); // a new page may not keep the painter's transform
                info.currentPage = p;
                PrintTextPage(dc, info, title, lines);
            }
        }
    }
    if (!good)
        printer.abort();
    dc.end();
    // The state is read after the painter has ended, so an error reported while the job is being
    // finished also counts as failure.
    return good && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

QString SuggestedPrintFile(const QString& fileBase)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // The name must stay a name: no folder of its own, nothing hidden.
    QString name = fileBase;
    // Slashes are replaced before leading dots are removed: "a/b" becomes "a_b" and "..x" becomes
    // "x". A name with nothing left but spaces becomes "report".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.trimmed().isEmpty())
        name = QStringLiteral("report");
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

namespace {
// What the user reads when the job could not be printed.
QString PrintFailureText(const QPrinter& printer)
{
    // An output file name means the job went to a file; without one, the printer is named instead.
    const QString file = printer.outputFileName();
    if (file.isEmpty())
        return QString::asprintf("The report could not be printed: the printer %ls did not accept the job.",
                                 qUtf16Printable(printer.printerName()));
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    const char* cause = "the file could not be written";
    // The first matching cause wins, so the order matters. An existing file is tested for its own
    // write access, a new one for that of its folder.
    if (info.isDir())
        cause = "that name is a folder";
    else if (!folder.isDir())
        cause = "its folder does not exist";
    else if (info.exists() ? !info.isWritable() : !folder.isWritable())
        cause = "access is denied";
    return QString::asprintf("The report could not be printed to the file %ls: %s.",
                             qUtf16Printable(QDir::toNativeSeparators(file)), cause);
}
} // namespace

bool PrintStatusTextWithDialog(QWidget* parent, const QString& documentName, const QString& title,
                               const QString& text, const QString& fileBase)
{
    // Capturing by reference is enough because the job runs before PrintWithDialog returns.
    return PrintWithDialog(parent, documentName, fileBase,
                           [&](QPrinter& printer) { return PrintStatusText(printer, title, text); });
}

// Returns false both on cancel and on failure, but only a failed job shows the box. The printer
// lives on this function's stack, so the job must not keep a reference to it.
bool PrintWithDialog(QWidget* parent, const QString& documentName, const QString& fileBase,
                     const std::function<bool(QPrinter&)>& job)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(documentName);
    printer.setPrintRange(QPrinter::AllPages);
    // Without a printer the dialog would offer nothing but a file with no
    // name; it starts on a PDF file the user can keep or rename.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(SuggestedPrintFile(fileBase.isEmpty() ? documentName : fileBase));
    }

    if (const PrintDialogHook& hook = dialogHook()) {
        if (!hook(printer))
            return false;
    } else {
        QPrintDialog dialog(&printer, parent);
        QAbstractPrintDialog::PrintDialogOptions options = dialog.options();
        options &= ~(QAbstractPrintDialog::PrintSelection | QAbstractPrintDialog::PrintPageRange |
                     QAbstractPrintDialog::PrintCurrentPage);
        options |= QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintToFile;
        dialog.setOptions(options);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    // Set again because the dialog or the hook may have changed the range, and the job prints
    // every page.
    printer.setPrintRange(QPrinter::AllPages);
    if (job(printer))
        return true;
    KvrMessageBox(PrintFailureText(printer), MB_OK | MB_ICONERROR);
    return false;
}

// Replaces any earlier hook; passing an empty one brings the real dialog back.
void SetPrintDialogHook(PrintDialogHook hook) { dialogHook() = std::move(hook); }
