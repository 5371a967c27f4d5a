/*
 * Lets the user choose a folder, a file or a computer through one entry point. SelectFolder picks
 * the browser from its argument and the flags, and stores a choice only when the browser reports
 * success with a non-empty value. The file chooser and the computer picker run as watched heap
 * dialogs: m_hWnd points to them while they are open, and their selection changes go to the
 * virtual OnSelChanged. The computer picker keeps a list and a name field in step, and the field
 * alone decides the result.
 */
#include "ui/browseforfolder.h"

#include "platform/net/netshare.h"
#include "platform/shell/folderbrowser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
CBrowseForFolder::FileBrowserHook g_fileHook;

// Turns "\\SRV1 " into "SRV1". The second trim catches blanks that stood behind the slashes, and
// input of only blanks and slashes ends up empty, which callers treat as no name.
QString StripComputerName(const QString& text)
{
    QString name = text.trimmed();
    while (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name.trimmed();
}
} // namespace

void CBrowseForFolder::SetFileBrowserHook(FileBrowserHook hook) { g_fileHook = std::move(hook); }

CBrowseForFolder::CBrowseForFolder(QWidget* owner, int /*unused*/, const QString& title, const QString& initialPath)
    : m_szPath(bounded(initialPath, kPathChars)), m_szTitle(bounded(title, kTitleChars)), m_hWnd(owner),
      m_pOwner(owner)
{
}

CBrowseForFolder::~CBrowseForFolder() = default;

// One of the chars places is kept for the terminator: with 260, a text of 259 characters passes
// whole and one of 260 is cut to 259, or to 258 if the cut would split a surrogate pair.
QString CBrowseForFolder::bounded(const QString& text, int chars)
{
    if (text.size() < chars)
        return text;
    QString cut = text.left(chars - 1);
    // Never keep half of a surrogate pair.
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// Computer mode wins over BIF_BROWSEINCLUDEFILES, which is looked at only when computerMode is
// false.
BOOL CBrowseForFolder::SelectFolder(BOOL computerMode)
{
    QString chosen;
    bool ok = false;
    if (computerMode)
        ok = browseComputer(&chosen);
    else if (m_uFlags & BIF_BROWSEINCLUDEFILES)
        ok = browseFile(&chosen);
    else
        ok = browseFolder(&chosen);
    // The browse window is gone by now, so GetWindow() has to return the owner again, after a
    // cancel too.
    m_hWnd = m_pOwner;
    if (!ok || chosen.isEmpty())
        return 0;
    m_strResult = chosen;
    // The result keeps its full length while the path buffer is cut. The buffer is also the start
    // of the next SelectFolder call, so browsing resumes at the last choice.
    m_szPath = bounded(chosen, kPathChars);
    return TRUE_;
}

bool CBrowseForFolder::browseFolder(QString* chosen)
{
    return BrowseForFolder(m_pOwner, m_szTitle, m_szPath, chosen);
}

bool CBrowseForFolder::browseFile(QString* chosen)
{
    // With a hook set, no dialog is made, and OnInit and OnSelChanged are not called.
    if (g_fileHook)
        return g_fileHook(m_pOwner, m_szTitle, m_szPath, chosen);

    // On the heap and watched: the owner may go while the dialog runs.
    QPointer<QFileDialog> dlg = new QFileDialog(m_pOwner, m_szTitle);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setFileMode(QFileDialog::ExistingFile);
    // An existing folder is opened as it is. For another path whose parent folder exists, the
    // parent is opened with the name filled in, even if the file itself doesn't exist. Otherwise
    // the dialog keeps its own starting folder.
    const QFileInfo start(m_szPath);
    if (!m_szPath.isEmpty() && start.isDir()) {
        dlg->setDirectory(start.absoluteFilePath());
    } else if (!m_szPath.isEmpty() && start.dir().exists()) {
        dlg->setDirectory(start.absolutePath());
        dlg->selectFile(start.fileName());
    }
    QObject::connect(dlg, &QFileDialog::currentChanged, dlg, [this](const QString& path) { OnSelChanged(path); });
    // Set before OnInit(), so an override that calls GetWindow() gets the dialog and not the
    // owner.
    m_hWnd = dlg.data();
    OnInit();
    const bool accepted = dlg->exec() == QDialog::Accepted;
    // The dialog is a child of the owner and dies with it; the QPointer is null then, and the
    // selected files can't be read.
    if (!dlg)
        return false;
    const QStringList files = dlg->selectedFiles();
    delete dlg.data();
    if (!accepted || files.isEmpty() || files.first().isEmpty())
        return false;
    *chosen = QDir::cleanPath(files.first());
    return true;
}

bool CBrowseForFolder::browseComputer(QString* chosen)
{
    QPointer<CComputerPickerDlg> dlg = new CComputerPickerDlg(m_szTitle, NetEnumComputers(), m_szPath, m_pOwner);
    QObject::connect(dlg, &CComputerPickerDlg::selectionChanged, dlg,
                     [this](const QString& name) { OnSelChanged(name); });
    m_hWnd = dlg.data();
    OnInit();
    const bool accepted = dlg->exec() == QDialog::Accepted;
    if (!dlg)
        return false;
    // Read before the delete, since the name lives in the dialog's edit field.
    const QString name = dlg->ComputerName();
    delete dlg.data();
    if (!accepted || name.isEmpty())
        return false;
    *chosen = name;
    return true;
}

CComputerPickerDlg::CComputerPickerDlg(const QString& title, const QStringList& computers, const QString& initial,
                                       QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Browse for Computer"));
    auto* prompt = new QLabel(title);
    // Keeps a title that looks like markup from being rendered as rich text.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    m_pList = new QListWidget;
    m_pList->setObjectName(QStringLiteral("computers"));
    m_pList->addItems(computers);
    auto* nameLabel = new QLabel(QStringLiteral("&Computer:"));
    m_pName = new QLineEdit;
    m_pName->setObjectName(QStringLiteral("computer"));
    nameLabel->setBuddy(m_pName);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_pOk = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The selection, not the current row: focus alone makes a row current
    // and must not fill in a name the user did not pick.
    connect(m_pList, &QListWidget::itemSelectionChanged, this, [this] {
        // setText does not emit textEdited, so filling the field from a picked row doesn't run
        // nameEdited in turn. With no row picked the typed name stays, and OK follows the field.
        const QList<QListWidgetItem*> picked = m_pList->selectedItems();
        if (!picked.isEmpty())
            m_pName->setText(picked.first()->text());
        m_pOk->setEnabled(!ComputerName().isEmpty());
        Q_EMIT selectionChanged(picked.isEmpty() ? QString() : picked.first()->text());
    });
    connect(m_pList, &QListWidget::itemActivated, this, [this] {
        if (!ComputerName().isEmpty())
            accept();
    });
    connect(m_pName, &QLineEdit::textEdited, this, &CComputerPickerDlg::nameEdited);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_pList, 1);
    layout->addWidget(nameLabel);
    layout->addWidget(m_pName);
    layout->addWidget(buttons);

    // setText doesn't trigger nameEdited, so it is called by hand to select the matching row and
    // set the first state of OK.
    m_pName->setText(StripComputerName(initial));
    nameEdited(m_pName->text());
}

QString CComputerPickerDlg::ComputerName() const { return StripComputerName(m_pName->text()); }

// The comparison ignores case and takes the whole name: "srv1" selects a row "SRV1", but "srv"
// selects nothing. An empty name skips the search.
void CComputerPickerDlg::nameEdited(const QString&)
{
    // A typed name that is listed selects its row; anything else clears
    // the selection so the list never contradicts the field.
    const QString name = ComputerName();
    QListWidgetItem* match = nullptr;
    for (int i = 0; !name.isEmpty() && i < m_pList->count(); ++i)
        if (m_pList->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            match = m_pList->item(i);
    {
        // Without the blocker, selecting the row would run the selection handler, which would
        // replace the text being typed with the row's spelling. The signal for listeners is
        // therefore emitted by hand below.
        const QSignalBlocker block(m_pList);
        m_pList->setCurrentItem(match);
        if (!match)
            m_pList->clearSelection();
    }
    m_pOk->setEnabled(!name.isEmpty());
    // A typed name that is not listed is reported as an empty selection, though OK stays enabled
    // for it.
    Q_EMIT selectionChanged(match ? match->text() : QString());
}
