/*
 * Checks how a status report is wrapped, split into pages, laid out and printed. The layout tests
 * draw one page through a QPainter onto a recording paint device, whose engine keeps each run of
 * text with its position in twips, and then compare the runs with the designed positions. The job
 * tests send a whole report to a PDF file, through a hook that takes the place of the print dialog
 * or through the dialog itself, and count the pages in the file. The scale has to be set before
 * text is split into lines, because the wrapping width is given in twips. The dialog hook is
 * global state and is cleared after every test.
 */
#include "ui/statusprint.h"

#include "support/modaldriver.h"
#include "support/msgresponder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLocale>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const QString kTitle = QStringLiteral("Kovarin for Exchange Report");
const QString kRule(93, QLatin1Char('-'));

// One drawn run of text, in twips from the top-left of the device.
struct Drawn {
    QString text;
    qreal x = 0;
    qreal baseline = 0;
    qreal width = 0;
    QFont font;
    qreal ascent() const { return QFontMetricsF(font).ascent(); }
    qreal top() const { return baseline - ascent(); }
    qreal right() const { return x + width; }
};

// Pixmaps and polygons are dropped, so a test sees text only. begin() has to return true, or
// QPainter would not become active on the device and nothing would be recorded.
class RecordingEngine : public QPaintEngine {
public:
    // There are 1440 twips to the inch, so at 600 dpi one dot is 2.4 twips.
    explicit RecordingEngine(qreal dpi) : QPaintEngine(QPaintEngine::AllFeatures), m_twipsPerDot(1440.0 / dpi) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The combined transform takes the painter's coordinates to device dots, and the factor
        // takes dots back to twips. A run drawn at x = 800 under the twips scale maps to 333.33
        // dots and is recorded as 800 again. Measuring from the device side means that a wrong
        // scale shows up as a wrong position.
        const QTransform t = painter()->combinedTransform();
        const QPointF at = t.map(p) * m_twipsPerDot;
        // The end point goes through the same transform as the start, so the width is scaled like
        // the position. Only the x difference is taken, which holds for text that is not rotated.
        const qreal width = (t.map(QPointF(p.x() + item.width(), p.y())) * m_twipsPerDot).x() - at.x();
        // Runs split by the shaper join back into the text that was drawn.
        if (!texts.isEmpty()) {
            Drawn& last = texts.last();
            // Half a twip is about a fifth of a dot, enough for rounding but far less than a gap
            // between separate texts. The date and the page number share a baseline and stay apart
            // because they do not touch.
            if (qAbs(last.baseline - at.y()) < 0.5 && qAbs(last.right() - at.x()) < 0.5) {
                last.text += item.text();
                last.width += width;
                return;
            }
        }
        texts.append({item.text(), at.x(), at.y(), width, item.font()});
    }
    Type type() const override { return User; }

    QList<Drawn> texts;

private:
    qreal m_twipsPerDot;
};

// A page of a given size in inches at 600 dpi.
class RecordingDevice : public QPaintDevice {
public:
    // Sizes are rounded to whole dots: 8 by 10.5 inches becomes 4800 by 6300 dots, which
    // widthTwips() and heightTwips() give back as 11520 by 15120. The device has to outlive any
    // painter opened on it.
    RecordingDevice(qreal widthInches, qreal heightInches)
        : m_engine(kDpi), m_width(qRound(widthInches * kDpi)), m_height(qRound(heightInches * kDpi))
    {
    }
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<Drawn>& texts() { return m_engine.texts; }
    int widthTwips() const { return qRound(m_width * 1440.0 / kDpi); }
    int heightTwips() const { return qRound(m_height * 1440.0 / kDpi); }

protected:
    // QPainter and the font code ask for the page's size and resolution here. The millimetre sizes
    // come from the same dots as the pixel sizes, so the two agree apart from rounding: 4800 dots
    // give 203 mm.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_width;
        case PdmHeight: return m_height;
        case PdmWidthMM: return qRound(m_width * 25.4 / kDpi);
        case PdmHeightMM: return qRound(m_height * 25.4 / kDpi);
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return kDpi;
        case PdmDevicePixelRatio: return 1;
        // Qt reads this ratio as an integer multiplied by a fixed scale, so the plain ratio of 1
        // has to be returned as the scale itself.
        case PdmDevicePixelRatioScaled: return qRound(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    static constexpr int kDpi = 600;
    // Mutable because paintEngine() is const but has to hand out a pointer through which the
    // painter changes the engine.
    mutable RecordingEngine m_engine;
    int m_width;
    int m_height;
};

QString numberedLines(int count, const QString& ending = QStringLiteral("\n"))
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1").arg(i) + ending;
    return text;
}

// The page as PrintStatusText lays it out, drawn onto the recording device.
void renderPage(RecordingDevice& device, const QString& text, int page, const QDateTime& when)
{
    // The painter closes when this function returns, so the caller reads the recorded texts from a
    // finished page.
    QPainter dc(&device);
    const QSize size = BeginTwips(dc);
    const QStringList lines = PrintLinesOf(text, dc, size.width());
    KvrPrintInfo info;
    info.currentPage = page;
    // Pages are counted from the wrapped lines, not from the line ends in the text, since one long
    // line can fill several printed lines.
    info.maxPage = PrintPageCount(int(lines.size()));
    info.pageWidthTwips = size.width();
    info.pageHeightTwips = size.height();
    info.printedAt = when;
    PrintTextPage(dc, info, kTitle, lines);
}

// Returns the first exact match, or null. The pointer refers into the list, so it is valid only
// while that list lives unchanged.
const Drawn* find(const QList<Drawn>& texts, const QString& text)
{
    for (const Drawn& d : texts)
        if (d.text == text)
            return &d;
    return nullptr;
}

// Picks the body by how its text starts, which works only for reports made of "line N" or of words
// starting with x. The title, the rules and the page number start differently. Drawing order is
// kept.
QList<Drawn> bodyLines(const QList<Drawn>& texts)
{
    QList<Drawn> body;
    for (const Drawn& d : texts)
        if (d.text.startsWith(QLatin1String("line ")) || d.text.startsWith(QLatin1Char('x')))
            body.append(d);
    return body;
}

// Returns the number of pages, -1 if the file cannot be opened, or -3 if the page objects and the
// page tree disagree. A missing tree count becomes -2, which no number of objects can equal, so it
// ends as -3 too.
int pdfPageCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Latin-1 turns each byte into one character, so the binary streams in the file cannot upset
    // the search.
    const QString pdf = QString::fromLatin1(f.readAll());
    int objects = 0;
    // The lookahead refuses a letter after "Page", so the "/Pages" node of the tree is not counted
    // as a page.
    for (auto it = QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])")).globalMatch(pdf); it.hasNext();
         it.next())
        ++objects;
    // The page tree's own count has to agree with the page objects.
    const QRegularExpressionMatch tree = QRegularExpression(QStringLiteral("/Type\\s*/Pages[^>]*/Count\\s+(\\d+)")).match(pdf);
    // Keys in a PDF dictionary may come in either order, so the count is also looked for in front
    // of the type. Excluding ">" keeps a match from running past the end of the dictionary.
    const QRegularExpressionMatch tree2 = QRegularExpression(QStringLiteral("/Count\\s+(\\d+)[^>]*/Type\\s*/Pages")).match(pdf);
    const int count = tree.hasMatch() ? tree.captured(1).toInt() : tree2.hasMatch() ? tree2.captured(1).toInt() : -2;
    return objects == count ? objects : -3;
}
} // namespace

class TestStatusPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row. The hooks capture local
    // variables by reference, so one left installed would refer to variables that are gone by the
    // next test.
    void cleanup() { SetPrintDialogHook(nullptr); }

    void pageCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pages");

        // An empty report has no lines but still prints one page, with its title and footer.
        QTest::newRow("empty pane") << QString() << 0 << 1;
        QTest::newRow("one line end only") << QStringLiteral("\n") << 1 << 1;
        QTest::newRow("54") << numberedLines(54) << 54 << 1;
        QTest::newRow("55 full page") << numberedLines(55) << 55 << 1;
        QTest::newRow("55 CRLF") << numberedLines(55, QStringLiteral("\r\n")) << 55 << 1;
        // A final line end closes the last line and does not open another, so 55 lines fill one
        // page with or without it. Counting an extra empty line would add a second page.
        QTest::newRow("55 no final line end") << numberedLines(55).chopped(1) << 55 << 1;
        QTest::newRow("56") << numberedLines(56) << 56 << 2;
        QTest::newRow("110") << numberedLines(110) << 110 << 2;
        QTest::newRow("111") << numberedLines(111) << 111 << 3;
        QTest::newRow("blank lines count") << QStringLiteral("a\n\n\nb\n") << 4 << 1;
    }
    void pageCount()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(int, pages);
        RecordingDevice device(8, 10.5);
        QPainter dc(&device);
        const QSize size = BeginTwips(dc);
        const QStringList printLines = PrintLinesOf(text, dc, size.width());
        QCOMPARE(printLines.size(), lines);
        // The CRLF row would pass the count even if each line kept its carriage return, so the
        // characters are checked as well.
        for (const QString& l : printLines)
            QVERIFY2(!l.contains(QLatin1Char('\r')) && !l.contains(QLatin1Char('\n')), qPrintable(l));
        QCOMPARE(PrintPageCount(lines), pages);
    }

    void pageCountBounds()
    {
        // No count gives fewer than one page. INT_MAX is 55 * 39045157 + 12, so the expected
        // result is 39045158. Rounding up by adding 54 before dividing would overflow an int.
        QCOMPARE(PrintPageCount(-1), 1);
        QCOMPARE(PrintPageCount(INT_MAX), INT_MAX / 55 + 1);
    }

    void twipsScale()
    {
        RecordingDevice device(8, 10.5);
        QPainter dc(&device);
        QCOMPARE(BeginTwips(dc), QSize(8 * 1440, 15120));
        // A second call sets the scale again rather than compounding it.
        QCOMPARE(BeginTwips(dc), QSize(8 * 1440, 15120));
        // 1440 by 2880 twips is 1 by 2 inches, so 600 by 1200 dots at this resolution.
        QCOMPARE(dc.worldTransform().map(QPointF(1440, 2880)), QPointF(600, 1200));
    }

    void layout_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("firstLine"); // number of the page's first body line
        QTest::addColumn<int>("bodyCount");

        QTest::newRow("empty pane") << 0 << 1 << 0 << 0;
        QTest::newRow("three lines") << 3 << 1 << 0 << 3;
        QTest::newRow("full page") << 55 << 1 << 0 << 55;
        QTest::newRow("second page") << 60 << 2 << 55 << 5;
    }
    void layout()
    {
        QFETCH(int, lineCount);
        QFETCH(int, page);
        QFETCH(int, firstLine);
        QFETCH(int, bodyCount);

        // Letter with quarter-inch printer margins: the designed positions fit.
        RecordingDevice device(8, 10.5);
        const QDateTime when(QDate(2024, 3, 7), QTime(15, 4));
        renderPage(device, numberedLines(lineCount), page, when);
        const QList<Drawn>& texts = device.texts();

        const Drawn* title = find(texts, kTitle);
        QVERIFY(title);
        // A point is 20 twips, so 320 is a 16 point title and the 200 checked below is a 10 point
        // body.
        QCOMPARE(title->font.pixelSize(), 320);
        QCOMPARE(qRound(title->x), 3000);
        QVERIFY(qAbs(title->top() - 280) < 2);

        // Rules are collected in drawing order, so the checks below also need the upper one to be
        // drawn before the lower one.
        QList<const Drawn*> rules;
        for (const Drawn& d : texts)
            if (d.text == kRule)
                rules.append(&d);
        QCOMPARE(rules.size(), 2);
        QCOMPARE(qRound(rules[0]->x), 200);
        QVERIFY(qAbs(rules[0]->top() - 680) < 2);
        QCOMPARE(qRound(rules[1]->x), 200);
        QVERIFY(qAbs(rules[1]->top() - 14100) < 2);
        const QFontMetricsF bodyMetrics(rules[0]->font); // a monospaced body font, whatever is installed
        QCOMPARE(bodyMetrics.horizontalAdvance(QStringLiteral("iiii")), bodyMetrics.horizontalAdvance(QStringLiteral("MMMM")));
        QCOMPARE(rules[0]->font.pixelSize(), 200);

        // The expected date is formatted with the machine's own locale, so the test does not
        // depend on one regional format.
        const Drawn* date = find(texts, QLocale::system().toString(when, QLocale::ShortFormat));
        QVERIFY(date);
        QCOMPARE(qRound(date->x), 500);
        QVERIFY(qAbs(date->top() - 14420) < 2);

        const Drawn* number = find(texts, QStringLiteral("Page %1").arg(page));
        QVERIFY(number);
        // The number is set against the right edge, so its right end is fixed while its x varies
        // with the font and the digits.
        QVERIFY2(qAbs(number->right() - 11100) < 2, qPrintable(QString::number(number->right())));
        QVERIFY(qAbs(number->baseline - date->baseline) < 0.5);

        const QList<Drawn> body = bodyLines(texts);
        QCOMPARE(body.size(), bodyCount);
        // The first line has to start below 730, and each further line below the one before it.
        qreal previous = 730;
        for (int i = 0; i < body.size(); ++i) {
            QCOMPARE(body[i].text, QStringLiteral("line %1").arg(firstLine + i));
            QCOMPARE(qRound(body[i].x), 800);
            QVERIFY(body[i].top() > previous);
            previous = body[i].top();
        }
        if (!body.isEmpty()) {
            QVERIFY(body.first().top() >= rules[0]->baseline);
            const QFontMetricsF fm(body.last().font);
            // The whole height of the last line has to clear the lower rule, not just its top. The
            // half twip allows for rounding.
            QVERIFY(body.last().top() + fm.height() <= rules[1]->top() + 0.5);
        }
        // The five are the title, the two rules, the date and the page number.
        QCOMPARE(texts.size(), 5 + bodyCount); // nothing else on the page
    }

    // Pages where the designed footer would fall off: it moves up, the 55
    // lines still fit above it, and nothing leaves the page.
    void smallPages_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        // These pages are 11520 and 8064 twips high, so the designed lower rule at 14100 would be
        // off both. The second is also only 5616 wide, short of the 11100 where the page number
        // normally ends.
        QTest::newRow("letter landscape") << 10.5 << 8.0;
        QTest::newRow("A6 portrait") << 3.9 << 5.6;
    }
    void smallPages()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        RecordingDevice device(width, height);
        const QDateTime when(QDate(2024, 3, 7), QTime(15, 4));
        renderPage(device, numberedLines(55), 1, when);
        const QList<Drawn>& texts = device.texts();

        const Drawn* date = find(texts, QLocale::system().toString(when, QLocale::ShortFormat));
        const Drawn* number = find(texts, QStringLiteral("Page 1"));
        QVERIFY(date && number);
        const QFontMetricsF fm(date->font);
        QVERIFY(date->top() + fm.height() <= device.heightTwips() + 0.5);
        QVERIFY(number->right() <= device.widthTwips() + 0.5);
        QCOMPARE(qRound(date->x), 500);

        QList<const Drawn*> rules;
        for (const Drawn& d : texts)
            if (d.text == kRule)
                rules.append(&d);
        QCOMPARE(rules.size(), 2);
        for (const Drawn* r : rules)
            QVERIFY(r->right() <= device.widthTwips() + 0.5);
        // The footer moves as one block: the date stays 320 below the rule, as in the full-size
        // design, where they are at 14420 and 14100.
        QVERIFY(qAbs(date->top() - rules[1]->top() - 320) < 2);

        const QList<Drawn> body = bodyLines(texts);
        QCOMPARE(body.size(), 55);
        QVERIFY(body.first().top() > 730);
        QVERIFY(body.last().top() + fm.height() <= rules[1]->top() + 0.5);
        for (int i = 1; i < body.size(); ++i)
            QVERIFY(body[i].top() > body[i - 1].top());
    }

    void longLinesWrap_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("atSpaces"); // every piece but the last ends at a space

        QString words;
        // Words are added until the text has at least 400 characters. Each starts with x, so a
        // piece broken at a space still starts with x and bodyLines() finds it.
        for (int i = 0; words.size() < 400; ++i)
            words += QStringLiteral("xword%1 ").arg(i);
        QTest::newRow("400 without spaces") << QString(400, QLatin1Char('x')) << false;
        QTest::newRow("400 with words") << words.trimmed() << true;
    }
    void longLinesWrap()
    {
        QFETCH(QString, line);
        QFETCH(bool, atSpaces);
        RecordingDevice device(8, 10.5);
        QPainter dc(&device);
        const QSize size = BeginTwips(dc);
        const QStringList pieces = PrintLinesOf(QStringLiteral("before\n") + line + QStringLiteral("\nafter\n"), dc,
                                                size.width());
        // More than three means the two short lines and at least two pieces of the long one, so
        // wrapping did take place.
        QVERIFY(pieces.size() > 3);
        QCOMPARE(pieces.first(), QStringLiteral("before"));
        QCOMPARE(pieces.last(), QStringLiteral("after"));
        const QStringList wrapped = pieces.mid(1, pieces.size() - 2);
        // Joined without a separator, the pieces have to give back the line exactly: a break
        // neither drops nor adds a character, and the space at a break stays with the piece before
        // it.
        QCOMPARE(wrapped.join(QString()), line);

        dc.setFont(QFont()); // PrintLinesOf must not rely on the caller's font
        // The body starts 800 twips from the left and ends 200 before the right edge, which leaves
        // 10520 of 11520.
        const qreal bodyWidth = size.width() - 800 - 200;
        for (int i = 0; i < wrapped.size(); ++i) {
            QVERIFY(!wrapped[i].isEmpty());
            if (atSpaces && i + 1 < wrapped.size())
                QVERIFY2(wrapped[i].endsWith(QLatin1Char(' ')), qPrintable(wrapped[i]));
        }
        dc.end();

        // Drawn, every piece stays within the body width.
        RecordingDevice pageDevice(8, 10.5);
        renderPage(pageDevice, line, 1, QDateTime::currentDateTime());
        const QList<Drawn> body = bodyLines(pageDevice.texts());
        // The second device has the same size, so the text has to wrap into the same number of
        // pieces.
        QCOMPARE(body.size(), wrapped.size());
        QString drawn;
        for (const Drawn& d : body) {
            drawn += d.text;
            // The space that ends a piece may hang over the edge, so it is trimmed before the
            // piece is measured.
            QVERIFY2(QFontMetricsF(d.font).horizontalAdvance(d.text.trimmed()) <= bodyWidth + 0.5, qPrintable(d.text));
        }
        // Spaces are left out on both sides, so the check does not depend on whether a space at
        // the end of a piece is drawn.
        QCOMPARE(drawn.remove(QLatin1Char(' ')), QString(line).remove(QLatin1Char(' ')));
    }

    void tabsBecomeSpaces()
    {
        RecordingDevice device(8, 10.5);
        QPainter dc(&device);
        const QSize size = BeginTwips(dc);
        // Tab stops are 8 columns apart: "ab" is padded with 6 spaces to column 8, and "c" with 7
        // and then 8 more to column 24. A tab advances to the next stop and is not a fixed number
        // of spaces.
        QCOMPARE(PrintLinesOf(QStringLiteral("ab\tc\t\td"), dc, size.width()),
                 QStringList{QStringLiteral("ab      c               d")});
    }

    void tinyPageIsSafe()
    {
        // The page is 288 twips wide, less than the 1000 taken by the body's margins, so no
        // character fits. Wrapping still has to move forward and draw every x. Even at one
        // character a piece, the 50 pieces and the line after them make 51, within one page.
        RecordingDevice device(0.2, 0.2);
        renderPage(device, QString(50, QLatin1Char('x')) + QStringLiteral("\nline 1"), 1, QDateTime());
        QString drawn;
        for (const Drawn& d : bodyLines(device.texts()))
            drawn += d.text;
        QVERIFY(drawn.startsWith(QString(50, QLatin1Char('x'))));
    }

    void printToPdf_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<int>("pages");
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("55") << 55 << 1;
        QTest::newRow("56") << 56 << 2;
    }
    void printToPdf()
    {
        QFETCH(int, lineCount);
        QFETCH(int, pages);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        QString docName;
        bool allPages = false;
        // The hook stands in for the dialog: it gets the printer as prepared for the job, may
        // change it, and returns true to print. The name and range are copied out here, before the
        // printer goes out of use.
        SetPrintDialogHook([&](QPrinter& printer) {
            docName = printer.docName();
            allPages = printer.printRange() == QPrinter::AllPages;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return true;
        });
        QVERIFY(PrintStatusTextWithDialog(nullptr, QStringLiteral("Kovarin"), kTitle, numberedLines(lineCount)));
        QCOMPARE(docName, QStringLiteral("Kovarin"));
        QVERIFY(allPages);
        QCOMPARE(pdfPageCount(path), pages);
    }

    void cancelPrintsNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        int calls = 0;
        SetPrintDialogHook([&](QPrinter& printer) {
            ++calls;
            // The file is set up before the hook refuses, so a job started in spite of the refusal
            // would leave a file for the last check to find.
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return false;
        });
        QVERIFY(!PrintStatusTextWithDialog(nullptr, QStringLiteral("Kovarin"), kTitle, numberedLines(3)));
        QCOMPARE(calls, 1);
        QVERIFY(!QFile::exists(path));
    }

    // A machine without a printer: the dialog starts on a PDF file in the
    // user's documents folder, named after the report, and prints to it.
    void printDialogOffersAPdfFile()
    {
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QSKIP("a printer is configured on this machine");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Pointing both variables into a temporary folder keeps the user's own documents folder
        // and folder settings out of the test. The Documents folder has to exist before the dialog
        // looks for it.
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        // The report name contains dots, so this also checks that the suffix is added to the whole
        // name and does not replace the part after the last dot.
        const QString expected = home.filePath(QStringLiteral("Documents/12-17-2026_09.58.03.pdf"));

        ModalDriver driver;
        // The click is arranged beforehand because the print call does not return until the dialog
        // closes.
        driver.onNext([](QWidget* dialog) { ModalDriver::click(dialog, QStringLiteral("Print")); });
        MsgResponder boxes;
        const bool printed = PrintStatusTextWithDialog(nullptr, QStringLiteral("Kovarin"), kTitle, numberedLines(3),
                                                       QStringLiteral("12-17-2026_09.58.03"));
        // The environment is restored before any check, because a failing QVERIFY returns from the
        // test at once and would leave later tests with the temporary home.
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        // qgetenv gives an empty value for an unset variable too, so an empty one is removed
        // rather than left set to nothing.
        if (savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(printed);
        QVERIFY(driver.finished());
        QCOMPARE(pdfPageCount(expected), 1);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }

    void failedJobSaysSo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no such folder") << "missing/report.pdf" << "its folder does not exist";
        QTest::newRow("a folder's name") << "folder" << "that name is a folder";
    }
    void failedJobSaysSo()
    {
        QFETCH(QString, name);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folder is made for both rows, but only the second uses its name as the output file.
        // The "missing" folder of the first row is never created.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString path = dir.filePath(name);
        SetPrintDialogHook([&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return true;
        });
        MsgResponder boxes;
        boxes.expect(QStringLiteral("The report could not be printed to the file %1: %2.")
                         .arg(QDir::toNativeSeparators(path), cause));
        // Besides silencing the warning, this makes the test fail if the warning does not come,
        // which shows that the painter really tried to open the file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QPainter::begin")));
        QVERIFY(!PrintStatusTextWithDialog(nullptr, QStringLiteral("Kovarin"), kTitle, numberedLines(3)));
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        // Checks for a regular file because in the second row the path does exist, as a folder.
        QVERIFY(!QFileInfo(path).isFile());
    }

    void unwritableOutputFails()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("missing/report.pdf")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QPainter::begin")));
        // Calls the printing step without the dialog around it: the failure has to reach the
        // caller as false.
        QVERIFY(!PrintStatusText(printer, kTitle, numberedLines(3)));
    }
};

QTEST_MAIN(TestStatusPrint)
#include "tst_statusprint.moc"
