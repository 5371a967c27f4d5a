// The Reports tab: the report tree over a lab host's report share and the
// report text, against files the test lays out in the share.

#include "app/mainframe.h"
#include "connectionedit.h"
#include "connection/serverconnection.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "platform/shell/shellexec.h"
#include "platform/win/messagebox.h"
#include "reports/delallfiledlg.h"
#include "reports/doctreeview.h"
#include "reports/docview.h"
#include "simconnection.h"
#include "simtesthelpers.h"
#include "ui/statusprint.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {

// Ends in a backslash, so a folder name can be appended directly; the folder names below do not,
// and tests add the separator before the report name.
const QString kShare = QStringLiteral("\\\\EXCH01\\KovarinReport$\\");
const QString kBackup = QStringLiteral("Backup [EXCH01]");
const QString kRestore = QStringLiteral("Restore [EXCH01]");

// A report as the server writes it: UTF-16LE with a byte order mark.
QByteArray utf16(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    // The bytes are taken straight from the string's memory, which is little-endian only on a
    // little-endian machine. The size is passed as two bytes per QChar, so a NUL inside the text
    // is kept.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// The tree as "folder: report, report" lines under the root.
QStringList dump(const CDocTreeView& tree)
{
    QStringList out;
    const QTreeWidgetItem* root = tree.RootItem();
    for (int f = 0; f < root->childCount(); ++f) {
        const QTreeWidgetItem* folder = root->child(f);
        QStringList files;
        for (int i = 0; i < folder->childCount(); ++i)
            files << folder->child(i)->text(0);
        // A folder without reports still gives a line, ending in a colon and a space, as in
        // "Config [EXCH01]: ".
        out << folder->text(0) + QStringLiteral(": ") + files.join(QStringLiteral(", "));
    }
    return out;
}

// Picks a report by its position as shown, so the tree's sort order decides which one index 0
// means. A negative index returns the folder itself; an unknown folder or a position past the end
// gives null.
QTreeWidgetItem* findItem(const CDocTreeView& tree, const QString& folder, int index)
{
    const QTreeWidgetItem* root = tree.RootItem();
    for (int f = 0; f < root->childCount(); ++f)
        if (root->child(f)->text(0) == folder)
            return index < 0 ? root->child(f) : root->child(f)->child(index);
    return nullptr;
}

// Builds the system part of expected messages from the error code, so the tests do not carry the
// wording themselves.
QString systemText(DWORD code)
{
    QString text;
    FormatMessage(code, &text);
    return text;
}

// Counts page objects in the raw bytes of the file. The character after "/Type /Page" is part of
// each pattern, since without it the page tree's "/Type /Pages" would be counted as a page too. It
// relies on the page dictionaries standing uncompressed in the file.
int pdfPages(const QString& file)
{
    const QByteArray pdf = ReadAll(file);
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/") +
               pdf.count("/Type /Page>"));
}

} // namespace

// Each test function and data row gets its own simulated lab: init() creates it, and cleanup()
// takes it down. Tests of the tree call buildShare() first, because the lab has to exist and be
// connected before makeViews() hands its connection to the tree, and then load the tree with
// LoadTree() or by showing it. The tree works with the connection and the view it was given, so
// m_sim is declared first and is destroyed last.
class TestReportViews : public QObject {
    Q_OBJECT

    std::unique_ptr<SimConnection> m_sim;
    std::unique_ptr<CDocTreeView> m_tree;
    std::unique_ptr<CDocView> m_view;

    // The share's folder on this machine.
    QString shareFolder() const { return m_sim->lab().localPathFor(QStringLiteral("EXCH01"), QStringLiteral("D:\\Reports")); }
    QString local(const QString& rest) const { return shareFolder() + QLatin1Char('/') + rest; }

    // EXCH01 shares D:\Reports as KovarinReport$; "entries" are paths below
    // it: "dir/" a folder, "dir/name" a report holding its own name, and
    // prefixes "ro:" read-only, "link:" a link to the Backup folder, "raw:"
    // a report written straight into the folder.
    void buildShare(const QStringList& entries)
    {
        HostBuilder& h = m_sim->host(QStringLiteral("EXCH01")).drives(QStringLiteral("CD"));
        h.share(QStringLiteral("KovarinReport$"), QStringLiteral("D:\\Reports"));
        // The second server is laid out along with the first, with another drive and folder, so
        // that a test can switch to it without more setup.
        m_sim->host(QStringLiteral("EXCH02"))
            .drives(QStringLiteral("CE"))
            .share(QStringLiteral("KovarinReport$"), QStringLiteral("E:\\Rep"))
            .file(QStringLiteral("E:\\Rep\\Config [EXCH02]\\03-05-2026_10.00.00.txt"), utf16(QStringLiteral("two")));
        QStringList readOnly, links, raw;
        // Taken by value, since the prefix is cut off the entry in place.
        for (QString entry : entries) {
            if (entry.startsWith(QLatin1String("link:"))) {
                links << entry.mid(5);
                continue;
            }
            if (entry.startsWith(QLatin1String("raw:"))) {
                raw << entry.mid(4);
                continue;
            }
            // Unlike the other two prefixes this one falls through: the entry is still created,
            // and its permissions are taken away at the end.
            if (entry.startsWith(QLatin1String("ro:")))
                readOnly << (entry = entry.mid(3));
            QString windows = QStringLiteral("D:\\Reports\\") + entry;
            windows.replace(QLatin1Char('/'), QLatin1Char('\\'));
            // The slash at the end, by now a backslash, is cut off for a folder. A report's first
            // line is its own file name, which lets a test tell from the shown text which file was
            // read.
            if (entry.endsWith(QLatin1Char('/')))
                h.folder(windows.chopped(1));
            else
                h.file(windows, utf16(entry.section(QLatin1Char('/'), -1) + QStringLiteral("\r\nsecond line\r\n")));
        }
        // The steps after this work on the real folders on disk, so the lab has to be built first.
        QVERIFY2(m_sim->build(), qPrintable(m_sim->error()));
        // The lab matches names without case, as the host would; a name
        // differing in case only is written here.
        for (const QString& name : raw) {
            QFile file(local(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(utf16(name.section(QLatin1Char('/'), -1) + QStringLiteral("\r\nsecond line\r\n")));
        }
        for (const QString& link : links)
            QVERIFY(QFile::link(local(kBackup), local(link)));
        // Last of the changes on disk, because nothing more could be written into a folder once it
        // is read-only. The execute bit stays, without which a folder could not be entered.
        for (const QString& entry : readOnly)
            QVERIFY(QFile::setPermissions(local(entry.endsWith(QLatin1Char('/')) ? entry.chopped(1) : entry),
                                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));
        connectTo(QStringLiteral("EXCH01"));
    }
    // Changes the state of the simulated connection; for EXCH02 and no share it sets
    // "\\EXCH02\KovarinReport$\". Switching servers in the middle of a test goes through here too.
    void connectTo(const QString& host, const QString& share = QString())
    {
        m_sim->connect(host, [&](CConnectionState& st) {
            st.m_strServerComputer = host;
            st.m_strReportShare = share.isEmpty() ? QStringLiteral("\\\\%1\\KovarinReport$\\").arg(host) : share;
        });
    }
    void makeViews()
    {
        // The tree reaches the view in two ways, by pointer and by signal. Both are set before
        // anything is loaded, so the first selection already shows its report. Neither widget is
        // shown here; a test that wants the load on first show relies on that.
        m_tree = std::make_unique<CDocTreeView>(m_sim->connection());
        m_view = std::make_unique<CDocView>();
        m_tree->SetReportView(m_view.get());
        connect(m_tree.get(), &CDocTreeView::reportChosen, m_view.get(), &CDocView::ShowFile);
    }

private Q_SLOTS:
    void init()
    {
        m_sim = std::make_unique<SimConnection>();
    }
    void cleanup()
    {
        // A hook may refer to locals of the test that set it, so it must not stay in place for the
        // next one.
        SetShellExecuteHook({});
        // The tree goes before the view and the connection it was given.
        m_tree.reset();
        m_view.reset();
        // The lab's paths are asked for only if it was built, since tests without a share never
        // call build(). Restoring the folders is enough: on Unix, removing a file takes write
        // permission on its folder and not on the file.
        if (m_sim->built()) // read-only folders are writable again, so the lab can go
            for (const QFileInfo& fi : QDir(shareFolder()).entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot))
                QFile::setPermissions(fi.filePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_sim.reset();
    }

    void listing_data();
    void listing();
    void unreachableShare_data();
    void unreachableShare();
    void firstShowLoadsOnce();
    void selectionShowsTheListedFile();
    void reportIsPlainText();
    void decodeReport_data();
    void decodeReport();
    void openFailure();
    void deleteReport_data();
    void deleteReport();
    void deleteAllReports_data();
    void deleteAllReports();
    void openWithTextViewer();
    void anotherServerAnotherShare();
    void refreshKeepsTheShownReport();
    void commandsFollowTheSelection_data();
    void commandsFollowTheSelection();
    void printingPaginatesByLayout_data();
    void printingPaginatesByLayout();
    void printWithDialogToPdf();
    void frameShowsTheChosenReport();
    void findInTheReport_data();
    void findInTheReport();
};

void TestReportViews::listing_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("tree");

    // The entries are given out of order to show that folders and reports are both sorted, and
    // that a category without reports is listed as well.
    QTest::newRow("categories, reports sorted")
        << QStringList{"Restore [EXCH01]/03-02-2026_09.00.00.txt", "Backup [EXCH01]/03-02-2026_22.00.00.txt",
                       "Backup [EXCH01]/03-01-2026_22.00.00.txt", "Config [EXCH01]/"}
        << QStringList{"Backup [EXCH01]: 03-01-2026_22.00.00, 03-02-2026_22.00.00", "Config [EXCH01]: ",
                       "Restore [EXCH01]: 03-02-2026_09.00.00"};
    // Only reports are listed: ".txt" in any case, with a name before it.
    QTest::newRow("only text reports")
        << QStringList{"Backup [EXCH01]/a.txt", "Backup [EXCH01]/b.TXT", "Backup [EXCH01]/c.log",
                       "Backup [EXCH01]/d.txt.bak", "Backup [EXCH01]/.txt", "Backup [EXCH01]/e.tx",
                       "Backup [EXCH01]/f", "Backup [EXCH01]/Tx.Txt"}
        << QStringList{"Backup [EXCH01]: a, b, Tx"};
    // A folder named like a report is a folder; folders below a category
    // are not browsed.
    QTest::newRow("folders are never reports")
        << QStringList{"Backup [EXCH01]/old.txt/", "Backup [EXCH01]/old.txt/x.txt", "Backup [EXCH01]/r.txt"}
        << QStringList{"Backup [EXCH01]: r"};
    QTest::newRow("files beside the folders") << QStringList{"loose.txt", "Debug [EXCH01]/d.txt"}
                                              << QStringList{"Debug [EXCH01]: d"};
    // Attributes beyond the directory bit change nothing.
    QTest::newRow("hidden and read-only")
        << QStringList{".Hidden [EXCH01]/h.txt", "ro:Backup [EXCH01]/", "Backup [EXCH01]/.dot.txt",
                       "ro:Restore [EXCH01]/r.txt"}
        << QStringList{".Hidden [EXCH01]: h", "Backup [EXCH01]: .dot", "Restore [EXCH01]: r"};
    QTest::newRow("read-only folder with reports")
        << QStringList{"Backup [EXCH01]/a.txt", "ro:Backup [EXCH01]/"} << QStringList{"Backup [EXCH01]: a"};
    // The link points at Backup, which holds a report, so a listing that followed links would show
    // a second folder with a in it.
    QTest::newRow("links lead out of the share") << QStringList{"Backup [EXCH01]/a.txt", "link:Linked [EXCH01]"}
                                                 << QStringList{"Backup [EXCH01]: a"};
    // Both files lose their extension in the tree and read the same; the name kept under NameRole
    // tells them apart.
    QTest::newRow("same name, two cases") << QStringList{"Backup [EXCH01]/r.txt", "raw:Backup [EXCH01]/r.TXT"}
                                          << QStringList{"Backup [EXCH01]: r, r"};
    // Its path would name "x/y.txt" below the folder, another file.
    QTest::newRow("a backslash in a name")
        << QStringList{"Backup [EXCH01]/r.txt", "Backup [EXCH01]/x/", "Backup [EXCH01]/x/y.txt",
                       "raw:Backup [EXCH01]/x\\y.txt"}
        << QStringList{"Backup [EXCH01]: r"};
    QTest::newRow("empty share") << QStringList{} << QStringList{};
}

void TestReportViews::listing()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, tree);
    buildShare(entries);
    makeViews();
    MsgResponder boxes;
    m_tree->LoadTree();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(m_tree->RootItem()->text(0), QStringLiteral("Kovarin Report"));
    QVERIFY(m_tree->RootItem()->font(0).bold());
    QVERIFY(m_tree->RootItem()->isExpanded());
    QCOMPARE(dump(*m_tree), tree);
}

void TestReportViews::unreachableShare_data()
{
    // Three values are not share names but switches for the test: "none" clears the share, "gone"
    // deletes its folder and "disconnected" resets the whole state.
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("message"); // empty: none

    QTest::newRow("unknown share") << "\\\\EXCH01\\Missing$\\"
                                   << "Failed to open report folder\n \\\\EXCH01\\Missing$\\*.*.\n\n"
                                          + systemText(ERROR_BAD_NETPATH) + "\n";
    QTest::newRow("unknown host") << "\\\\NOWHERE\\KovarinReport$"
                                  << "Failed to open report folder\n \\\\NOWHERE\\KovarinReport$\\*.*.\n\n"
                                         + systemText(ERROR_BAD_NETPATH) + "\n";
    QTest::newRow("no share set up") << "none" << "";
    // The share is still known and just its folder is missing, hence a path error and not the
    // network error of the first two rows.
    QTest::newRow("share folder gone") << "gone"
                                       << "Failed to open report folder\n \\\\EXCH01\\KovarinReport$\\*.*.\n\n"
                                              + systemText(ERROR_PATH_NOT_FOUND) + "\n";
    QTest::newRow("not connected") << "disconnected" << "";
}

void TestReportViews::unreachableShare()
{
    QFETCH(QString, share);
    QFETCH(QString, message);
    buildShare({"Backup [EXCH01]/a.txt"});
    makeViews();
    m_tree->LoadTree();
    // One folder has to be there first; otherwise the empty tree at the end would not show that
    // the old items were dropped.
    QCOMPARE(dump(*m_tree).size(), 1);
    if (share == QLatin1String("gone"))
        QVERIFY(QDir(shareFolder()).removeRecursively());
    else if (share == QLatin1String("disconnected"))
        EditState(*m_sim->connection(), [](CConnectionState& st) { st = CConnectionState(); });
    else
        EditState(*m_sim->connection(), [&](CConnectionState& st) {
            st.m_strReportShare = share == QLatin1String("none") ? QString() : share;
        });

    MsgResponder boxes;
    // An empty message means that the tree empties silently, with no box.
    if (!message.isEmpty())
        boxes.expect(message);
    m_tree->LoadTree();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(dump(*m_tree), QStringList());
}

void TestReportViews::firstShowLoadsOnce()
{
    buildShare({"Backup [EXCH01]/a.txt"});
    makeViews();
    // Building the tree reads nothing from the share; the load waits for the first show.
    QVERIFY(!m_tree->IsLoaded());
    QCOMPARE(dump(*m_tree), QStringList());
    m_tree->show();
    QVERIFY(m_tree->IsLoaded());
    QCOMPARE(dump(*m_tree), QStringList{"Backup [EXCH01]: a"});
    // Shown again, it keeps what it has until refreshed.
    QFile(local(kBackup + "/a.txt")).remove();
    m_tree->hide();
    m_tree->show();
    // The deleted report is still listed, which proves that the second show did not read the share
    // again.
    QCOMPARE(dump(*m_tree), QStringList{"Backup [EXCH01]: a"});
}

void TestReportViews::selectionShowsTheListedFile()
{
    buildShare({"Backup [EXCH01]/r.txt", "raw:Backup [EXCH01]/r.TXT", "Backup [EXCH01]/s.Txt"});
    makeViews();
    m_tree->LoadTree();
    QSignalSpy chosen(m_tree.get(), &CDocTreeView::reportChosen);
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* item = findItem(*m_tree, kBackup, i);
        m_tree->setCurrentItem(item);
        // The item's text has no extension, so "r" would fit two files here; NameRole gives the
        // name exactly as listed.
        const QString name = item->data(0, CDocTreeView::NameRole).toString();
        // Taking the signal out leaves the spy empty, so the count of 0 at the end also shows that
        // no selection emitted twice.
        QCOMPARE(chosen.takeLast().at(0).toString(), kShare + kBackup + "\\" + name);
        QCOMPARE(m_view->toPlainText(), name + "\nsecond line\n");
    }
    // The root and folders show nothing.
    m_tree->setCurrentItem(findItem(*m_tree, kBackup, -1));
    m_tree->setCurrentItem(m_tree->RootItem());
    QCOMPARE(chosen.count(), 0);
}

void TestReportViews::reportIsPlainText()
{
    buildShare({"Backup [EXCH01]/"});
    const QString text = QStringLiteral("<b>bold</b> <img src=\"x\"> &amp; <a href=\"file:///etc\">link</a>\r\n"
                                        "right-to-left \u202Eevil\r\n");
    QFile file(local(kBackup + "/m.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(utf16(text));
    file.close();
    makeViews();
    m_tree->LoadTree();
    m_tree->setCurrentItem(findItem(*m_tree, kBackup, 0));
    QCOMPARE(m_view->toPlainText(),
             QStringLiteral("<b>bold</b> <img src=\"x\"> &amp; <a href=\"file:///etc\">link</a>\n"
                            "right-to-left <U+202E>evil\n"));
    // Nothing was read as markup.
    for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // The text comparison would miss formatting laid over the literal tags, such as a link
            // made out of an address, so each fragment's format is checked as well.
            QVERIFY(!it.fragment().charFormat().font().bold());
            QVERIFY(!it.fragment().charFormat().isAnchor());
            QVERIFY(!it.fragment().charFormat().isImageFormat());
        }
}

void TestReportViews::decodeReport_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-16LE with mark") << utf16(QStringLiteral("a\r\nb\r\n")) << "a\nb\n";
    // Dropping the first two bytes removes the mark; little-endian is then the assumed order.
    QTest::newRow("UTF-16LE without mark") << utf16(QStringLiteral("ab")).mid(2) << "ab";
    // The server is still writing: half a character at the end.
    QTest::newRow("cut inside a character") << utf16(QStringLiteral("abc")).chopped(1) << "ab";
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    QTest::newRow("UTF-16BE with mark") << QByteArray("\xFE\xFF\x00\x41\x00\x42", 6) << "AB";
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", 9) << QString::fromUtf8("grüß");
    QTest::newRow("lone CR") << utf16(QStringLiteral("a\rb")) << "a\nb";
    QTest::newRow("NUL shown") << utf16(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")) << "a<U+0000>b";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestReportViews::decodeReport()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(CDocView::DecodeReport(bytes), text);
}

void TestReportViews::openFailure()
{
    buildShare({"Backup [EXCH01]/r.txt"});
    makeViews();
    m_tree->LoadTree();
    // Removed behind the tree's back: the item stays in place and selecting it runs into the
    // missing file.
    QVERIFY(QFile::remove(local(kBackup + "/r.txt")));
    MsgResponder boxes;
    // The selection opens the file at once, so the box has to be expected before it.
    boxes.expect(QStringLiteral("Failed to open the report file ") + kShare + kBackup + "\\r.txt.\n\n"
                 + systemText(ERROR_FILE_NOT_FOUND));
    m_tree->setCurrentItem(findItem(*m_tree, kBackup, 0));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(m_view->toPlainText(), QString());
}

void TestReportViews::deleteReport_data()
{
    QTest::addColumn<int>("index");      // the item deleted in Backup: r.TXT, r.txt, s.txt
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("fault");  // "", "read-only", "gone"
    QTest::addColumn<QStringList>("left"); // the files left on disk
    QTest::addColumn<QStringList>("tree");

    // QDir::Name puts upper case first, which is why r.TXT stands before r.txt; the tree is
    // expected to use the same order.
    const QStringList all{"r.TXT", "r.txt", "s.txt"};
    // Of two reports shown alike, the one chosen is the one deleted.
    QTest::newRow("first of two alike") << 0 << IDYES << "" << QStringList{"r.txt", "s.txt"}
                                        << QStringList{"Backup [EXCH01]: r, s"};
    // The tree reads the same as in the row above, so it is the files left on disk that tell the
    // two rows apart.
    QTest::newRow("second of two alike") << 1 << IDYES << "" << QStringList{"r.TXT", "s.txt"}
                                         << QStringList{"Backup [EXCH01]: r, s"};
    QTest::newRow("no") << 2 << IDNO << "" << all << QStringList{"Backup [EXCH01]: r, r, s"};
    // On Unix a read-only file in a writable folder could be removed; the test asks for the
    // refusal that Windows gives.
    QTest::newRow("read-only") << 2 << IDYES << "read-only" << all << QStringList{"Backup [EXCH01]: r, r, s"};
    // The deletion fails, so the tree keeps its item although the test has already removed the
    // file.
    QTest::newRow("gone meanwhile") << 2 << IDYES << "gone" << QStringList{"r.TXT", "r.txt"}
                                    << QStringList{"Backup [EXCH01]: r, r, s"};
}

void TestReportViews::deleteReport()
{
    QFETCH(int, index);
    QFETCH(int, answer);
    QFETCH(QString, fault);
    QFETCH(QStringList, left);
    QFETCH(QStringList, tree);
    buildShare({"raw:Backup [EXCH01]/r.TXT", "Backup [EXCH01]/r.txt",
                fault == QLatin1String("read-only") ? "ro:Backup [EXCH01]/s.txt" : "Backup [EXCH01]/s.txt"});
    makeViews();
    m_tree->LoadTree();
    QTreeWidgetItem* item = findItem(*m_tree, kBackup, index);
    m_tree->setCurrentItem(item);
    // Worked out before the command runs, since a successful deletion takes the item away.
    const QString path = kShare + kBackup + "\\" + item->data(0, CDocTreeView::NameRole).toString();
    if (fault == QLatin1String("gone"))
        QVERIFY(QFile::remove(local(kBackup + "/s.txt")));

    MsgResponder boxes;
    boxes.expect(QStringLiteral("Are you sure that you want to delete the report file: \"") + path + "\" ?", answer);
    // A failure brings two boxes, one with the path and then one with the system's text.
    if (fault == QLatin1String("read-only"))
        boxes.expect(QStringLiteral("Failed to delete file: ") + path).expect(systemText(ERROR_ACCESS_DENIED));
    else if (fault == QLatin1String("gone"))
        boxes.expect(QStringLiteral("Failed to delete file: ") + path).expect(systemText(ERROR_FILE_NOT_FOUND));
    // True means that the command was handled, which also holds for a No and for a failed
    // deletion.
    QVERIFY(m_tree->OnCmdMsg(ReportCmd::DeleteReport));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(QDir(local(kBackup)).entryList(QDir::Files, QDir::Name), left);
    QCOMPARE(dump(*m_tree), tree);
}

void TestReportViews::deleteAllReports_data()
{
    QTest::addColumn<QString>("select"); // "folder", "file", "root", "other folder", "empty folder", "none"
    QTest::addColumn<QStringList>("answers"); // the buttons, in turn
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("left");

    const QStringList all{"a.txt", "b.txt", "c.txt", "d.txt"};
    QTest::newRow("yes to each") << "folder" << QStringList{"Yes", "Yes", "Yes", "Yes"} << "" << QStringList{};
    // Selecting a report stands for its whole folder. No keeps a.txt, then Yes to All deletes
    // b.txt, c.txt and d.txt with no further dialog, so two answers are enough for four files.
    QTest::newRow("yes to all from the second") << "file" << QStringList{"No", "Yes to All"} << ""
                                                << QStringList{"a.txt"};
    // a.txt is kept, b.txt is deleted, and Cancel at c.txt also spares d.txt.
    QTest::newRow("no, yes, cancel") << "folder" << QStringList{"No", "Yes", "Cancel"} << ""
                                     << QStringList{"a.txt", "c.txt", "d.txt"};
    QTest::newRow("escape cancels") << "folder" << QStringList{"Escape"} << "" << all;
    QTest::newRow("root") << "root" << QStringList{} << "Invalid selection!" << all;
    QTest::newRow("folder of no category") << "other folder" << QStringList{} << "Invalid selection!" << all;
    QTest::newRow("report of no category") << "other file" << QStringList{} << "Invalid selection!" << all;
    QTest::newRow("category without reports") << "empty folder" << QStringList{} << "Not report file to delete!"
                                              << all;
    QTest::newRow("nothing selected") << "none" << QStringList{} << "" << all;
}

void TestReportViews::deleteAllReports()
{
    QFETCH(QString, select);
    QFETCH(QStringList, answers);
    QFETCH(QString, message);
    QFETCH(QStringList, left);
    // Three kinds of folder: a category with reports, an empty category, and Archive, which counts
    // as no category.
    buildShare({"Run Command [EXCH01]/a.txt", "Run Command [EXCH01]/b.txt", "Run Command [EXCH01]/c.txt",
                "Run Command [EXCH01]/d.txt", "Delete Snapshot [EXCH01]/", "Archive [EXCH01]/x.txt"});
    makeViews();
    m_tree->LoadTree();
    const QString folder = QStringLiteral("Run Command [EXCH01]");
    QTreeWidgetItem* item = nullptr;
    if (select == QLatin1String("folder"))
        item = findItem(*m_tree, folder, -1);
    else if (select == QLatin1String("file"))
        item = findItem(*m_tree, folder, 0);
    else if (select == QLatin1String("root"))
        item = m_tree->RootItem();
    else if (select == QLatin1String("other folder"))
        item = findItem(*m_tree, QStringLiteral("Archive [EXCH01]"), -1);
    else if (select == QLatin1String("other file"))
        item = findItem(*m_tree, QStringLiteral("Archive [EXCH01]"), 0);
    else if (select == QLatin1String("empty folder"))
        item = findItem(*m_tree, QStringLiteral("Delete Snapshot [EXCH01]"), -1);
    if (item)
        m_tree->setCurrentItem(item);
    else
        m_tree->clearSelection();

    MsgResponder boxes;
    if (!message.isEmpty())
        boxes.expect(message);
    // One handler is queued for each answer, and each dialog uses up the next one; finished()
    // below then checks that none was left over.
    ModalDriver driver;
    QStringList asked;
    for (const QString& answer : answers)
        driver.onNext([&asked, answer](QWidget* w) {
            QVERIFY(qobject_cast<CDelAllFileDlg*>(w));
            QStringList labels;
            for (const QLabel* label : w->findChildren<QLabel*>())
                labels << label->text();
            asked << labels.join(QLatin1Char('|'));
            if (answer == QLatin1String("Escape"))
                QTest::keyClick(w, Qt::Key_Escape);
            else
                ModalDriver::click(w, answer);
        });
    m_tree->OnCmdMsg(ReportCmd::DeleteAllReports);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(driver.finished());
    QCOMPARE(QDir(local(folder)).entryList(QDir::Files, QDir::Name), left);
    // The dialogs go through the reports in order whatever the answers were: the second, i = 1,
    // names b.txt.
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(asked[i], QStringLiteral("Delete All Reports of Catagory:|Run Command|Are you sure that you want to "
                                          "delete the following file?|")
                               + kShare + folder + "\\" + QString(QChar(u'a' + i)) + ".txt");
    if (!answers.isEmpty()) {
        // The tree holds what is left.
        QStringList names;
        for (const QString& name : left)
            names << name.chopped(4);
        // Sorted, the folders are Archive, Delete Snapshot and Run Command, so Run Command has
        // index 2. It stays in the tree even when its last report is gone.
        QCOMPARE(dump(*m_tree).value(2), folder + ": " + names.join(QStringLiteral(", ")));
    }
}

void TestReportViews::openWithTextViewer()
{
    // A name from the share is one argument, whatever it holds.
    const QString name = QStringLiteral("a 'b'; $(touch x) `c` & d.TXT");
    buildShare({"Backup [EXCH01]/" + name});
    makeViews();
    m_tree->LoadTree();
    QStringList launched;
    // Takes the place of the real launch; returning true reports a started program.
    SetShellExecuteHook([&](const QString& program, const QStringList& args) {
        launched << program << args;
        return true;
    });
    m_tree->setCurrentItem(findItem(*m_tree, kBackup, 0));
    QVERIFY(m_tree->OnCmdMsg(ReportCmd::OpenWithNotepad));
    // Two strings in all: the program and one argument, with the share path turned into the local
    // one and the name neither quoted nor split.
    QCOMPARE(launched, (QStringList{"xdg-open", local(kBackup + "/" + name)}));

    // Returning false stands for a failed launch; the message then names the share path, not the
    // local one.
    SetShellExecuteHook([](const QString&, const QStringList&) { return false; });
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Failed to open the report file ") + kShare + kBackup + "\\" + name
                 + " with the text viewer.");
    m_tree->OnCmdMsg(ReportCmd::OpenWithNotepad);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestReportViews::anotherServerAnotherShare()
{
    buildShare({"Backup [EXCH01]/a.txt"});
    makeViews();
    m_tree->show();
    m_tree->setCurrentItem(findItem(*m_tree, kBackup, 0));
    QVERIFY(!m_view->toPlainText().isEmpty());
    // Made after the first selection, so the first signal it holds comes from the switch of
    // server.
    QSignalSpy chosen(m_tree.get(), &CDocTreeView::reportChosen);

    connectTo(QStringLiteral("EXCH02"));
    QCOMPARE(dump(*m_tree), QStringList{"Config [EXCH02]: 03-05-2026_10.00.00"});
    QCOMPARE(chosen.value(0).value(0).toString(), QString());
    QCOMPARE(m_view->toPlainText(), QString());

    // Hidden, it forgets the old share at once and lists the new one when shown.
    m_tree->hide();
    connectTo(QStringLiteral("EXCH01"));
    QCOMPARE(dump(*m_tree), QStringList());
    m_tree->show();
    QCOMPARE(dump(*m_tree), QStringList{"Backup [EXCH01]: a"});
}

void TestReportViews::refreshKeepsTheShownReport()
{
    buildShare({"Backup [EXCH01]/a.txt", "Backup [EXCH01]/b.txt"});
    makeViews();
    m_tree->LoadTree();
    m_tree->setCurrentItem(findItem(*m_tree, kBackup, 1));
    QFile file(local(kBackup + "/b.txt"));
    QVERIFY(file.open(QIODevice::Append));
    // Appended without its mark, which belongs at the start of a file and would land in the middle
    // here.
    file.write(utf16(QStringLiteral("more\r\n")).mid(2));
    file.close();
    QVERIFY(m_tree->OnCmdMsg(ReportCmd::Refresh));
    // Looked up again, because a reload may replace the items and leave earlier pointers dangling.
    QCOMPARE(m_tree->currentItem(), findItem(*m_tree, kBackup, 1));
    // The appended line shows that the refresh read the report again and did not just keep the old
    // text.
    QCOMPARE(m_view->toPlainText(), QStringLiteral("b.txt\nsecond line\nmore\n"));

    QVERIFY(QFile::remove(local(kBackup + "/b.txt")));
    // With its file gone the report is no longer listed, so the view has to be emptied.
    m_tree->LoadTree();
    QCOMPARE(m_view->toPlainText(), QString());
}

void TestReportViews::commandsFollowTheSelection_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<bool>("deleteOne");
    QTest::addColumn<bool>("deleteAll");

    QTest::newRow("report") << "file" << true << true;
    QTest::newRow("folder") << "folder" << false << true;
    QTest::newRow("root") << "root" << false << false;
    QTest::newRow("nothing") << "none" << false << false;
}

void TestReportViews::commandsFollowTheSelection()
{
    QFETCH(QString, select);
    QFETCH(bool, deleteOne);
    QFETCH(bool, deleteAll);
    buildShare({"Backup [EXCH01]/a.txt"});
    makeViews();
    m_tree->LoadTree();
    if (select == QLatin1String("file"))
        m_tree->setCurrentItem(findItem(*m_tree, kBackup, 0));
    else if (select == QLatin1String("folder"))
        m_tree->setCurrentItem(findItem(*m_tree, kBackup, -1));
    else if (select == QLatin1String("root"))
        m_tree->setCurrentItem(m_tree->RootItem());
    else
        m_tree->clearSelection();
    // A command counts as enabled only if the tree claims it and leaves it enabled; one the tree
    // does not claim gives false.
    const auto enabled = [&](UINT id) {
        CCmdUI ui;
        ui.id = id;
        return m_tree->OnUpdateCmdUI(ui) && ui.enabled;
    };
    QCOMPARE(enabled(ReportCmd::DeleteReport), deleteOne);
    QCOMPARE(enabled(ReportCmd::OpenWithNotepad), deleteOne);
    QCOMPARE(enabled(ReportCmd::DeleteAllReports), deleteAll);
    QVERIFY(enabled(ReportCmd::Refresh));
}

void TestReportViews::printingPaginatesByLayout_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("width"); // characters a line
    QTest::addColumn<int>("atLeast");
    QTest::addColumn<int>("atMost");

    QTest::newRow("150 short lines") << 150 << 40 << 2 << 3;
    // Each line wraps several times: counting lines alone would cut it short.
    QTest::newRow("wrapped lines") << 100 << 600 << 5 << 40;
    QTest::newRow("one line") << 1 << 10 << 1 << 1;
    QTest::newRow("empty") << 0 << 0 << 1 << 1;
}

void TestReportViews::printingPaginatesByLayout()
{
    QFETCH(int, lines);
    QFETCH(int, width);
    QFETCH(int, atLeast);
    QFETCH(int, atMost);
    CDocView view;
    QStringList text;
    // Each line starts with its number, padded to four places, and a space. In the 600-character
    // row the x at position 70 becomes a space, and the rest of the line has no place to break
    // between words. In shorter lines the replacement lies past the end and does nothing.
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("%1 ").arg(i, 4).append(QString(width, QLatin1Char('x')).replace(70, 1, QLatin1Char(' ')));
    view.setPlainText(text.join(QLatin1Char('\n')));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    int pages = 0;
    {
        // The writer finishes the file when it is destroyed, so it lives in its own block and
        // pdfPages() reads a complete PDF.
        QPdfWriter pdf(file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(300);
        pages = view.PrintReport(pdf);
    }
    QVERIFY2(pages >= atLeast && pages <= atMost, qPrintable(QString::number(pages)));
    QCOMPARE(pdfPages(file), pages);
}

void TestReportViews::printWithDialogToPdf()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.pdf"));
    // Stands in for the print dialog: true means accepted, and the printer is turned to a PDF file
    // so that no real printer is needed.
    SetPrintDialogHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    });
    CDocView view;
    view.setPlainText(QStringLiteral("line\n").repeated(200));
    QVERIFY(view.OnCmdMsg(ReportViewCmd::FilePrint));
    // cleanup() does not clear this hook, and it refers to a local, so it is removed here.
    SetPrintDialogHook({});
    QVERIFY(pdfPages(file) >= 2);
}

void TestReportViews::frameShowsTheChosenReport()
{
    buildShare({"Backup [EXCH01]/a.txt", "Restore [EXCH01]/b.txt"});
    CMainFrame frame;
    // The frame has its own connection, so the lab's state is copied into it before the tab is
    // first shown.
    EditState(frame.Connection(), [&](CConnectionState& st) { st = m_sim->connection()->State(); });
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.ActivateTab(Tab::Reports);
    CDocTreeView& tree = *frame.m_pDocTreeView;
    QCOMPARE(dump(tree), (QStringList{"Backup [EXCH01]: a", "Restore [EXCH01]: b"}));

    tree.setCurrentItem(findItem(tree, kRestore, 0));
    QCOMPARE(frame.m_pDocView->toPlainText(), QStringLiteral("b.txt\nsecond line\n"));
    // The tree's commands take the frame's route while the list is active.
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Are you sure that you want to delete the report file: \"") + kShare + kRestore
                     + "\\b.txt\" ?",
                 IDNO);
    QVERIFY(frame.Router()->route(ReportCmd::DeleteReport));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Another server: its share only, and no report of the old one shown.
    EditState(frame.Connection(),
              [](CConnectionState& st) { st.m_strReportShare = QStringLiteral("\\\\EXCH02\\KovarinReport$\\"); });
    QCOMPARE(dump(tree), QStringList{"Config [EXCH02]: 03-05-2026_10.00.00"});
    QCOMPARE(frame.m_pDocView->toPlainText(), QString());
}

void TestReportViews::findInTheReport_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QList<int>>("found"); // the positions found by Find, then Find Next again and again

    // The first "group" starts at 8. The first line is 23 characters plus a newline, so the second
    // starts at 24 and its "Group" at 24 + 8 = 32. Then comes -1: the search stops at the end and
    // does not start over.
    QTest::newRow("each in turn") << "group" << false << QList<int>{8, 32, -1};
    QTest::newRow("any case") << "GROUP" << false << QList<int>{8, 32, -1};
    QTest::newRow("matching case") << "Group" << true << QList<int>{32, -1};
    QTest::newRow("nowhere") << "<b>" << false << QList<int>{-1};
}

void TestReportViews::findInTheReport()
{
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(QList<int>, found);
    CDocView view;
    view.setPlainText(QStringLiteral("Storage group SG1 done.\nStorage Group SG2 failed.\n"));
    view.OnCmdMsg(ReportViewCmd::EditFind);
    QDialog* dlg = view.FindDialog();
    QVERIFY(dlg && dlg->isVisible());
    dlg->findChild<QLineEdit*>()->setText(needle);
    dlg->findChild<QCheckBox*>()->setChecked(matchCase);
    MsgResponder boxes;
    // Each row has a single -1, at its end, so one box is expected.
    if (found.contains(-1))
        boxes.expect(QString::asprintf("Cannot find \"%ls\".", qUtf16Printable(needle)));
    for (int i = 0; i < found.size(); ++i) {
        // The first search goes through the dialog's button, later ones through the command, which
        // has to remember the text and the case setting.
        if (i == 0)
            ModalDriver::click(dlg, QStringLiteral("Find Next"));
        else
            view.OnCmdMsg(ReportViewCmd::EditFindNext);
        if (found[i] >= 0) {
            QCOMPARE(view.textCursor().selectionStart(), found[i]);
            QCOMPARE(view.textCursor().selectedText().compare(needle, Qt::CaseInsensitive), 0);
        }
    }
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Copy goes with a selection only.
    CCmdUI copy;
    copy.id = ReportViewCmd::EditCopy;
    // Moving the cursor drops the selection; Copy must then be known but disabled.
    view.moveCursor(QTextCursor::Start);
    QVERIFY(view.OnUpdateCmdUI(copy) && !copy.enabled);
    view.selectAll();
    QVERIFY(view.OnUpdateCmdUI(copy) && copy.enabled);
}

QTEST_MAIN(TestReportViews)
#include "tst_reportviews.moc"
