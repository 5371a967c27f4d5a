/*
 * Runs a tabbed dialog whose pages are set up only when first visited, and routes tab switches,
 * OK, Apply and Cancel through virtual page calls that can refuse. start() opens the first page,
 * activate() does later switches and applyPass() serves both OK and Apply; done() resets the page
 * states so the sheet can be shown again. m_active is the page that counts. The tab widget may
 * briefly differ, since a click moves the tab before the pages have agreed; showTab() puts it back
 * with m_settingTab set, so that onTabChanged() ignores the change.
 */
#include "platform/classlib/propertysheet.h"

#include "platform/shell/help.h"
#include "platform/win/messagebox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

// ---- CPropertyPage ---------------------------------------------------------

CPropertyPage::CPropertyPage(const QString& caption, DWORD helpId, QWidget* parent)
    : QWidget(parent), m_caption(caption), m_helpId(helpId)
{
}

CPropertyPage::~CPropertyPage() = default;

BOOL CPropertyPage::OnInitDialog()
{
    UpdateData(0);
    return TRUE_;
}

BOOL CPropertyPage::OnSetActive()
{
    // createPage() runs OnInitDialog just before the first activation, so loading again here would
    // repeat that work.
    if (m_firstSetActive)
        m_firstSetActive = false;
    else
        UpdateData(0);
    return TRUE_;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE_); }

BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE_;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL changed)
{
    m_modified = changed != 0;
    if (m_sheet)
        m_sheet->updateApply();
}

// ---- CPropertySheet --------------------------------------------------------

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_startPage(selectPage)
{
    setWindowTitle(caption);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pages"));
    // The sheet shows its tab even for a single page.
    m_tabs->tabBar()->setAutoHide(false);

    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_apply = new QPushButton(tr("&Apply"), this);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_apply->setEnabled(false);
    m_help = new QPushButton(tr("Help"), this);
    m_help->setObjectName(QStringLiteral("help"));
    // A focused autoDefault button would take over Enter; with it off, Enter stays with OK.
    for (QPushButton* b : {m_cancel, m_apply, m_help})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);

    connect(m_tabs, &QTabWidget::currentChanged, this, &CPropertySheet::onTabChanged);
    connect(m_ok, &QPushButton::clicked, this, &CPropertySheet::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CPropertySheet::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApplyNow(); });
    connect(m_help, &QPushButton::clicked, this, [this] { OnHelp(); });
    updateButtons();
}

CPropertySheet::~CPropertySheet()
{
    // Unowned pages outlive the sheet: take them out before Qt deletes the
    // tab widget's children.
    for (Entry& e : m_pages) {
        CPropertyPage* page = e.page.data();
        if (!page)
            continue;
        if (e.owner == Ownership::Sheet) {
            delete page;
            continue;
        }
        page->m_sheet = nullptr;
        page->m_created = false;
        // A page that was never opened still has the caller's parent, and that link must not be
        // cut.
        if (page->parentWidget() == e.holder) {
            page->hide();
            page->setParent(nullptr);
        }
    }
}

void CPropertySheet::AddPage(CPropertyPage* page, Ownership owner)
{
    Q_ASSERT(page);
    page->m_sheet = this;
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages.append({page, holder, owner});
    // Adding the first tab makes it current and emits currentChanged; the flag keeps this from
    // counting as a user's switch. The page itself stays with its old parent until createPage().
    m_settingTab = true;
    m_tabs->addTab(holder, page->caption());
    if (m_active >= 0)
        m_tabs->setCurrentIndex(m_active);
    m_settingTab = false;
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].page.data() : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const
{
    for (int i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].page == page)
            return i;
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

// m_active is -1 until start() has run, so before that the planned page is reported.
int CPropertySheet::GetActiveIndex() const { return m_started ? m_active : m_startPage; }

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= m_pages.size())
        return 0;
    if (!m_started) {
        m_startPage = index;
        return TRUE_;
    }
    if (index == m_active)
        return TRUE_;
    return activate(index, m_active) ? TRUE_ : 0;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheet::setFlags(DWORD flags)
{
    m_flags = flags;
    updateButtons();
}

int CPropertySheet::DoModal()
{
    // The class library disables the owner, in practice the main window.
    setWindowModality(Qt::ApplicationModal);
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CPropertySheet::PressButton(int button)
{
    QPushButton* b = button == PSBTN_OK         ? m_ok
                     : button == PSBTN_CANCEL   ? m_cancel
                     : button == PSBTN_APPLYNOW ? m_apply
                     : button == PSBTN_HELP     ? m_help
                                                : nullptr;
    if (b && !b->isHidden() && b->isEnabled())
        b->click();
}

void CPropertySheet::accept()
{
    // On a refusal applyPass() has left the refusing page in front. A sheet that was never shown
    // has nothing to apply.
    if (m_started && !applyPass())
        return;
    QDialog::accept();
}

void CPropertySheet::reject()
{
    if (m_started) {
        CPropertyPage* current = GetActivePage();
        // OnKillActive is not called on this path, so invalid input does not block Cancel.
        if (current && !current->OnQueryCancel())
            return;
        for (const Entry& e : m_pages)
            if (e.page && e.page->m_created)
                e.page->OnReset();
    }
    QDialog::reject();
}

void CPropertySheet::done(int result)
{
    // QDialog::done hides the sheet and emits its signals first, so slots called directly by them
    // still find the pages created.
    QDialog::done(result);
    destroyPages();
}

void CPropertySheet::OnHelp()
{
    CPropertyPage* page = GetActivePage();
    if (!page || !page->helpId())
        return;
    Q_EMIT helpRequested(page->helpId());
    HelpService::instance().HtmlHelpContext(page->helpId());
}

BOOL CPropertySheet::OnApplyNow()
{
    if (!m_started || !applyPass())
        return 0;
    // The current page gave up its activation for the pass; it gets it back.
    if (CPropertyPage* page = GetActivePage())
        page->OnSetActive();
    return TRUE_;
}

void CPropertySheet::showEvent(QShowEvent* event)
{
    // Runs before the base so the page is in place when the dialog appears. A show event after
    // minimizing finds m_started set and does not start over.
    if (!m_started)
        start();
    QDialog::showEvent(event);
}

void CPropertySheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (!m_help->isHidden() && m_help->isEnabled())
            OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPropertySheet::start()
{
    m_started = true;
    // GetActivePage() returns null until m_active is set below, also inside the first page's
    // OnInitDialog.
    m_active = -1;
    if (m_pages.isEmpty())
        return;
    // A start page of 5 in a sheet of three pages falls back to 0.
    const int index = m_startPage >= 0 && m_startPage < m_pages.size() ? m_startPage : 0;
    showTab(index);
    createPage(index);
    m_active = index;
    if (CPropertyPage* page = GetPage(index))
        page->OnSetActive();
    updateButtons();
}

void CPropertySheet::createPage(int index)
{
    Entry& e = m_pages[index];
    CPropertyPage* page = e.page.data();
    if (!page || page->m_created)
        return;
    // Set before OnInitDialog, so a nested call for this page returns early instead of
    // initialising it twice.
    page->m_created = true;
    page->m_firstSetActive = true;
    if (page->parentWidget() != e.holder)
        e.holder->layout()->addWidget(page);
    // Moving a widget to a new parent hides it, so it has to be shown explicitly.
    page->show();
    page->OnInitDialog();
}

bool CPropertySheet::activate(int index, int previous)
{
    CPropertyPage* from = GetPage(previous);
    // After a click the new tab is already in front, so a refusal has to switch it back.
    if (from && !from->OnKillActive()) {
        showTab(previous);
        return false;
    }
    CPropertyPage* to = GetPage(index);
    if (!to) {
        showTab(previous);
        return false;
    }
    createPage(index);
    // Set before OnSetActive so that GetActivePage() inside it gives the new page.
    m_active = index;
    showTab(index);
    if (!to->OnSetActive()) {
        // The old page had given up its activation and gets it again. The refused page stays
        // created and so still takes part in later OnApply and OnReset rounds.
        m_active = previous;
        showTab(previous);
        if (from)
            from->OnSetActive();
        updateButtons();
        return false;
    }
    updateButtons();
    return true;
}

void CPropertySheet::onTabChanged(int index)
{
    if (m_settingTab || !m_started || index == m_active)
        return;
    activate(index, m_active);
}

void CPropertySheet::showTab(int index)
{
    if (index < 0)
        return;
    m_settingTab = true;
    m_tabs->setCurrentIndex(index);
    m_settingTab = false;
}

bool CPropertySheet::applyPass()
{
    // With the base implementation this stores the controls, so it has to come before any OnApply
    // reads the values.
    if (CPropertyPage* current = GetActivePage(); current && !current->OnKillActive())
        return false;
    for (int i = 0; i < m_pages.size(); ++i) {
        CPropertyPage* page = m_pages[i].page.data();
        if (!page || !page->m_created)
            continue;
        // There is no undo: with three created pages and a refusal by page 1, page 0 has applied
        // and lost its modified mark, and page 2 is not asked.
        if (!page->OnApply()) {
            m_active = i;
            showTab(i);
            page->OnSetActive();
            updateButtons();
            return false;
        }
        // Cleared after the call, so a SetModified() made inside OnApply does not last.
        page->m_modified = false;
    }
    updateApply();
    return true;
}

void CPropertySheet::updateApply()
{
    // Worked out over all pages, since one page losing its mark must not disable Apply while
    // another is still changed.
    bool modified = false;
    for (const Entry& e : m_pages)
        if (e.page && e.page->m_modified)
            modified = true;
    m_apply->setEnabled(modified);
}

void CPropertySheet::updateButtons()
{
    m_apply->setHidden((m_flags & PSH_NOAPPLYNOW) != 0);
    m_help->setHidden((m_flags & PSH_HASHELP) == 0);
    CPropertyPage* page = m_started ? GetActivePage() : nullptr;
    m_help->setEnabled(page && page->helpId() != 0);
    updateApply();
}

void CPropertySheet::destroyPages()
{
    // The pages' windows go with the sheet's; the next showing creates them
    // anew. The widgets themselves stay in their tabs.
    for (Entry& e : m_pages) {
        if (!e.page)
            continue;
        e.page->m_created = false;
        e.page->m_modified = false;
    }
    // Must precede updateButtons(), which disables Help once m_started is false. The next showing
    // opens at m_startPage again, not at the page last viewed.
    m_started = false;
    m_active = -1;
    updateButtons();
}
