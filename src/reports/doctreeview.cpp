/*
 * Shows a server's report share as a tree of folders and reports and runs the commands on them.
 * LoadTree resolves the share to a local folder and stores each entry's kind and real name in its
 * item; GetReportFilePath later rebuilds the share path from those names for showing, opening and
 * deleting. m_strShown holds the path last announced through reportChosen, and it is emptied
 * before the signal with an empty path goes out. Listing waits until the tree is first shown and
 * is repeated on refresh or when the server changes.
 */
#include "reports/doctreeview.h"

#include "connection/serverconnection.h"
#include "platform/net/netshare.h"
#include "platform/shell/shellexec.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "reports/delallfiledlg.h"
#include "reports/docview.h"
#include "reports/reportpath.h"
#include "reports/reportmenu.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStyle>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {
const char* const kItemNotDeleted = "Failed to delete the tree item!";

// The report categories a folder name begins with, in the order tested.
const char* const kCategories[] = {"Backup",      "Restore",       "Config", "Delete Snapshot",
                                   "Run Command", "Miscellaneous", "Debug"};

QString withBackslash(const QString& path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('\\')) ? path : path + QLatin1Char('\\');
}

// A name the share's paths can carry: with a backslash in it, the path built
// from it would lead to another entry of the share.
bool isShareName(const QString& name) { return !name.contains(QLatin1Char('\\')); }

// A report is "<name>.txt", the extension in any case, with a name.
bool isReportName(const QString& name)
{
    // Five characters are one for the name and four for the extension: "a.txt" passes, ".txt" does
    // not.
    return name.size() >= 5 && name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) && isShareName(name);
}

// Compares the beginning with case: "Backup 01" gives "Backup", while "backup 01" gives an empty
// string, which OnDeleteAllReports treats as an invalid selection.
QString categoryOf(const QString& text)
{
    for (const char* category : kCategories)
        if (text.startsWith(QLatin1String(category)))
            return QString::fromLatin1(category);
    return QString();
}

// Falls back to the bare number when no text is found for the code, so a message box has something
// to say.
QString systemText(DWORD code)
{
    QString text;
    if (!FormatMessage(code, &text))
        text = QString::asprintf("Error %lu.", static_cast<unsigned long>(code));
    return text;
}

// The entries of a folder in the share as the host lists them: links are
// left out, as they may lead out of the share.
QFileInfoList entriesOf(const QString& folder)
{
    // This filter still lets links through; the isSymLink tests in LoadTree are what drop them.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name | QDir::IgnoreCase);
}
} // namespace

CDocTreeView::CDocTreeView(CServerConnection* connection, QWidget* parent)
    : QTreeWidget(parent), m_pConnection(connection)
{
    setObjectName(QStringLiteral("tree1001"));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setRootIsDecorated(true);

    // The root is made once and stays: forgetItems takes only its children, and RootItem relies on
    // it being top-level item 0.
    auto* root = new QTreeWidgetItem({QStringLiteral("Kovarin Report")});
    root->setData(0, KindRole, RootKind);
    root->setIcon(0, style()->standardIcon(QStyle::SP_DirHomeIcon));
    QFont bold = root->font(0);
    bold.setBold(true);
    root->setFont(0, bold);
    addTopLevelItem(root);

    connect(this, &QTreeWidget::itemSelectionChanged, this, &CDocTreeView::onSelectionChanged);
    // A null connection is accepted; the tree then shows its root alone.
    if (m_pConnection)
        connect(m_pConnection, &CServerConnection::serverChanged, this, &CDocTreeView::onServerChanged);
}

void CDocTreeView::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    // Later shows keep the list as it is, since LoadTree sets the flag even when it could list
    // nothing.
    if (!m_bLoaded)
        LoadTree();
}

void CDocTreeView::onServerChanged()
{
    // Another server has another share: nothing of the old one may stay.
    forgetItems();
    // A hidden tree only drops the flag and lists the new share at its next showEvent.
    m_bLoaded = false;
    if (isVisible())
        LoadTree();
}

void CDocTreeView::forgetItems()
{
    QTreeWidgetItem* root = RootItem();
    // Removing rows can change the selection. With signals blocked, onSelectionChanged does not
    // run and announce an item that is about to be deleted. The previous state is put back, not
    // simply false, so a caller's own blocking survives.
    const bool wasBlocked = blockSignals(true);
    // takeChildren gives up ownership of the items, so they have to be deleted here; each folder
    // deletes its own reports.
    qDeleteAll(root->takeChildren());
    blockSignals(wasBlocked);
    // The empty path is sent only if a report was shown, and m_strShown is cleared first so that a
    // slot calling back finds the new state.
    if (!m_strShown.isEmpty()) {
        m_strShown.clear();
        Q_EMIT reportChosen(QString());
    }
}

void CDocTreeView::LoadTree()
{
    CWaitCursor wait;
    // The report shown is chosen again when it is still there, which also
    // shows what was written to it since.
    QString folderName, fileName;
    // The names are copied because forgetItems deletes the items; the report is found again by
    // folder and file name, not by pointer.
    if (const QTreeWidgetItem* current = selectedFile()) {
        folderName = current->parent()->data(0, NameRole).toString();
        fileName = current->data(0, NameRole).toString();
    }
    forgetItems();
    // Set before the early returns, so a share that cannot be listed brings its message once and
    // not at every show. Refresh tries again regardless of the flag.
    m_bLoaded = true;
    QTreeWidgetItem* root = RootItem();
    // Without a server, or a server whose share could not be set up (which
    // connecting has said), there is nothing to list.
    if (!m_pConnection || !m_pConnection->IsConnected() || m_pConnection->ReportShare().isEmpty())
        return;

    const QString share = withBackslash(m_pConnection->ReportShare());
    // The pattern serves only the error message; the listing itself works on the local folder.
    const QString search = share + QStringLiteral("*.*");
    const QString local = ResolveUncPath(share);
    const QFileInfo top(local);
    // The tests run from the general to the particular: no local path, no folder there, no access.
    // Both read and execute permission are needed, as on a folder the first allows listing the
    // names and the second reaching the entries.
    DWORD error = ERROR_SUCCESS;
    if (local.isEmpty())
        error = ERROR_BAD_NETPATH;
    else if (!top.isDir())
        error = ERROR_PATH_NOT_FOUND;
    else if (!top.isReadable() || !top.isExecutable())
        error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
        KvrMessageBox(QString::asprintf("Failed to open report folder\n %ls.\n\n%ls\n", qUtf16Printable(search),
                                        qUtf16Printable(systemText(error))));
        return;
    }

    const QStyle* s = style();
    const QIcon folderIcon = s->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = s->standardIcon(QStyle::SP_FileIcon);
    // Only remembered here, because an item can be made current only once it is in the tree.
    QTreeWidgetItem* reselect = nullptr;
    QList<QTreeWidgetItem*> folders;
    for (const QFileInfo& entry : entriesOf(local)) {
        // isDir follows a link to its target, so a linked folder would pass without the separate
        // isSymLink test.
        if (!entry.isDir() || entry.isSymLink() || !isShareName(entry.fileName()))
            continue;
        auto* folder = new QTreeWidgetItem({entry.fileName()});
        folder->setData(0, KindRole, FolderKind);
        folder->setData(0, NameRole, entry.fileName());
        folder->setIcon(0, folderIcon);

        struct Report {
            QString text;
            QString name;
        };
        std::vector<Report> reports;
        // The last four characters are cut for display only. NameRole keeps the full name, because
        // the extension may be ".TXT" and could not be rebuilt from the text.
        for (const QFileInfo& file : entriesOf(entry.filePath()))
            if (!file.isDir() && !file.isSymLink() && isReportName(file.fileName()))
                reports.push_back({file.fileName().chopped(4), file.fileName()});
        // The listing was sorted with the extension, which puts "a-1.txt" before "a.txt" since '-'
        // precedes '.'. Sorting by the shown text puts "a" first. Names that differ only in case,
        // such as "a.txt" and "A.TXT", are ordered by their real names, so the order is the same
        // at each load.
        std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
            const int byText = QString::compare(a.text, b.text, Qt::CaseInsensitive);
            return byText != 0 ? byText < 0 : a.name < b.name;
        });
        QList<QTreeWidgetItem*> files;
        files.reserve(qsizetype(reports.size()));
        for (const Report& report : reports) {
            auto* file = new QTreeWidgetItem({report.text});
            file->setData(0, KindRole, FileKind);
            file->setData(0, NameRole, report.name);
            file->setIcon(0, fileIcon);
            files << file;
            if (report.name == fileName && entry.fileName() == folderName)
                reselect = file;
        }
        folder->addChildren(files);
        folders << folder;
    }
    // The folders go in together with their reports already attached, so the view is not updated
    // for every single item.
    root->addChildren(folders);
    root->setExpanded(true);
    // This runs onSelectionChanged, which announces the path again. As forgetItems has sent an
    // empty path before, the receiver sees a fresh choice even though the report is the same.
    if (reselect)
        setCurrentItem(reselect);
    setFocus();
}

bool CDocTreeView::GetReportFilePath(const QTreeWidgetItem* item, QString* path) const
{
    // Null, the root and folders are refused here, so callers may pass what selectedFile returns
    // without a check; path is left untouched on failure. For "a.txt" in folder "Backup" the
    // result is the share, then "Backup\a.txt".
    if (!item || item->data(0, KindRole).toInt() != FileKind || !item->parent() || !m_pConnection)
        return false;
    *path = withBackslash(m_pConnection->ReportShare()) + item->parent()->data(0, NameRole).toString()
            + QLatin1Char('\\') + item->data(0, NameRole).toString();
    return true;
}

// Touches the file only. The tree keeps its item until the caller, on true, calls removeItem.
bool CDocTreeView::DeleteReportFile(const QString& path)
{
    const QString local = ReportLocalPath(path);
    DWORD error = ERROR_SUCCESS;
    if (local.isEmpty()) {
        // unlink needs write permission on the folder, not on the file, so without this test a
        // read-only report would be deleted. A missing file skips the test and gets its error from
        // unlink.
        error = ERROR_BAD_NETPATH;
    } else if (const QFileInfo info(local); info.exists() && !(info.permissions() & QFile::WriteOwner)) {
        // The share's host refuses to delete a read-only file.
        error = ERROR_ACCESS_DENIED;
    } else if (::unlink(QFile::encodeName(local).constData()) != 0) {
        // errno is translated so that systemText can word the reason; values not listed count as
        // access denied.
        switch (errno) {
        case ENOENT: error = ERROR_FILE_NOT_FOUND; break;
        case ENOTDIR: error = ERROR_PATH_NOT_FOUND; break;
        case EBUSY: error = ERROR_SHARING_VIOLATION; break;
        default: error = ERROR_ACCESS_DENIED; break;
        }
    }
    if (error == ERROR_SUCCESS)
        return true;
    KvrMessageBox(QStringLiteral("Failed to delete file: ") + path);
    KvrMessageBox(systemText(error));
    return false;
}

// Removes the row of a report that is already deleted. The item is freed here, so the caller must
// not use it after a true result.
bool CDocTreeView::removeItem(QTreeWidgetItem* item)
{
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent) {
        KvrMessageBox(QString::fromLatin1(kItemNotDeleted));
        return false;
    }
    QString path;
    // Must come before the row is taken: the path is built from the item's parent, and taking the
    // row can select another report, whose announcement a later clear would wipe out.
    if (GetReportFilePath(item, &path) && path == m_strShown) {
        m_strShown.clear();
        Q_EMIT reportChosen(QString());
    }
    delete parent->takeChild(parent->indexOfChild(item));
    return true;
}

// The current item can be unselected, so both states are tested along with the kind.
QTreeWidgetItem* CDocTreeView::selectedFile() const
{
    QTreeWidgetItem* item = currentItem();
    return item && item->isSelected() && item->data(0, KindRole).toInt() == FileKind ? item : nullptr;
}

void CDocTreeView::onSelectionChanged()
{
    QTreeWidgetItem* item = selectedFile();
    QString path;
    // Choosing the root or a folder sends nothing, so the last report stays shown and m_strShown
    // still names it.
    if (!item || item->childCount() > 0 || !GetReportFilePath(item, &path))
        return;
    m_strShown = path;
    Q_EMIT reportChosen(path);
}

void CDocTreeView::OnDeleteReport()
{
    QTreeWidgetItem* item = selectedFile();
    QString path;
    if (!GetReportFilePath(item, &path))
        return;
    if (KvrMessageBox(QStringLiteral("Are you sure that you want to delete the report file: \"") + path
                          + QStringLiteral("\" ?"),
                      MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    // The file goes first; if that fails, the row stays and matches what is still on the share.
    if (DeleteReportFile(path))
        removeItem(item);
}

// Works on the selected folder, or on the folder of the selected report. The category only decides
// whether deletion is allowed and what the question shows: other folders of the same category are
// not touched.
void CDocTreeView::OnDeleteAllReports()
{
    QTreeWidgetItem* item = currentItem();
    if (!item || !item->isSelected())
        return;
    QTreeWidgetItem* folder = nullptr;
    QString category;
    if (item->data(0, KindRole).toInt() == FolderKind) {
        category = categoryOf(item->text(0));
        folder = item;
    } else if (item->data(0, KindRole).toInt() == FileKind) {
        category = categoryOf(item->parent()->text(0));
        folder = item->parent();
    }
    // The root also ends here, as it sets no category. Past this point folder is not null, because
    // a category is only set together with it.
    if (category.isEmpty()) {
        KvrMessageBox(QStringLiteral("Invalid selection!"));
        return;
    }
    if (folder->childCount() == 0) {
        KvrMessageBox(QStringLiteral("Not report file to delete!"));
        return;
    }
    bool ask = true;
    // The list is copied because removeItem takes rows out of the folder during the loop, which
    // would shift the indexes of the rest.
    const QList<QTreeWidgetItem*> files = [folder] {
        QList<QTreeWidgetItem*> list;
        for (int i = 0; i < folder->childCount(); ++i)
            list << folder->child(i);
        return list;
    }();
    for (QTreeWidgetItem* file : files) {
        QString path;
        if (!GetReportFilePath(file, &path))
            continue;
        // No skips one report, Cancel ends the loop but does not bring back reports already
        // deleted, and "Yes to All" deletes this one and stops the asking.
        if (ask) {
            CDelAllFileDlg question(category, path, this);
            const int answer = question.exec();
            if (answer == IDCANCEL)
                break;
            if (answer == IDNO)
                continue;
            if (answer == CDelAllFileDlg::IDYESTOALL)
                ask = false;
        }
        // A report that cannot be deleted keeps its row, and the loop goes on with the next.
        if (DeleteReportFile(path))
            removeItem(file);
    }
}

void CDocTreeView::OnOpenWithNotepad()
{
    QString path;
    if (!GetReportFilePath(selectedFile(), &path))
        return;
    // The file opens in the desktop's viewer for text; its name is one
    // argument of the program, never part of a command line.
    const QString local = ReportLocalPath(path);
    if (local.isEmpty() || !ShellExecuteOpen(QStringLiteral("xdg-open"), {local}))
        KvrMessageBox(QString::asprintf("Failed to open the report file %ls with the text viewer.",
                                        qUtf16Printable(path)));
}

// True means the command was handled here, which includes ReportView when no pane has been set.
bool CDocTreeView::OnCmdMsg(UINT id)
{
    switch (id) {
    case ReportCmd::Refresh: LoadTree(); return true;
    case ReportCmd::DeleteReport: OnDeleteReport(); return true;
    case ReportCmd::DeleteAllReports: OnDeleteAllReports(); return true;
    case ReportCmd::OpenWithNotepad: OnOpenWithNotepad(); return true;
    case ReportCmd::ReportList: setFocus(); return true;
    case ReportCmd::ReportView:
        if (m_pReportView)
            m_pReportView->setFocus();
        return true;
    default: return false;
    }
}

bool CDocTreeView::OnUpdateCmdUI(CCmdUI& ui)
{
    QTreeWidgetItem* item = currentItem();
    const bool selected = item && item->isSelected();
    switch (ui.id) {
    case ReportCmd::Refresh:
    case ReportCmd::ReportList:
    case ReportCmd::ReportView: ui.Enable(true); return true;
    case ReportCmd::DeleteReport:
    case ReportCmd::OpenWithNotepad: ui.Enable(selectedFile() != nullptr); return true;
    // Enabled for folders and reports alike; whether the folder has a known category is only
    // tested when the command runs.
    case ReportCmd::DeleteAllReports: ui.Enable(selected && item != RootItem()); return true;
    default: return false;
    }
}

void CDocTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at = event->globalPos();
    // From the keyboard the menu opens at the middle of the current item. visualItemRect is in
    // viewport coordinates, so the viewport and not the tree does the mapping.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        at = QPoint(-1, -1);
        if (QTreeWidgetItem* item = currentItem())
            at = viewport()->mapToGlobal(visualItemRect(item).center());
    }
    ShowReportMenu(this, this,
                   {{ReportCmd::ReportList, "Report &List\tAlt+5"},
                    {ReportCmd::ReportView, "Report &View\tAlt+6"},
                    {0, nullptr},
                    {ReportCmd::DeleteReport, "&Delete Report"},
                    {ReportCmd::DeleteAllReports, "Delete &All Reports..."},
                    {0, nullptr},
                    {ReportCmd::Refresh, "&Refresh"},
                    {ReportCmd::OpenWithNotepad, "Open with &Notepad"}},
                   at);
    event->accept();
}
