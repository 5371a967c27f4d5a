/*
 * Runs a wizard whose pages are created when first activated and shown one at a time in a stack.
 * Next and Back ask the active page where to go, switch through ActivatePage and, once that
 * succeeds, update m_route, the list of pages the user came through. The route serves Back and
 * decides which pages take part in Finish. A shared busy flag makes button presses during a step
 * do nothing. Page objects belong to the launcher, so the wizard holds them in QPointers and
 * detaches them before it goes. Pages have to be added before the dialog is shown, as showing it
 * starts the wizard.
 */
#include "ui/newwizdialog.h"

#include "platform/classlib/resizabledialog.h"
#include "platform/win/messagebox.h"
#include "ui/viewservices.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

// The picture of the welcome pages lives in the program's resource file,
// which a static library only brings along when someone asks for it.
static void InitPictureResources()
{
    // Qt does not allow this macro inside a namespace, which is why the function stands outside
    // the unnamed one below.
    Q_INIT_RESOURCE(kovarin);
}

namespace {

int DluX(const QWidget* w, int x) { return DialogUnitsRect(w, 0, 0, x, 0).width(); }
int DluY(const QWidget* w, int y) { return DialogUnitsRect(w, 0, 0, 0, y).height(); }

void MakeWhite(QWidget* w)
{
    // Text colours are set along with the backgrounds, so a dark system palette cannot put light
    // text on the white area.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    w->setPalette(pal);
    // A child widget does not paint its Window colour by itself, so without this the parent's
    // background would show through.
    w->setAutoFillBackground(true);
}

QLabel* PlainLabel(const QString& text, QWidget* parent, int id)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("static%1").arg(id));
    return label;
}

QFrame* SunkenLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The strip down the left of the welcome and completing pages.
class PictureStrip : public QWidget {
public:
    explicit PictureStrip(QWidget* parent) : QWidget(parent)
    {
        InitPictureResources();
        m_icon = QPixmap(QStringLiteral(":/icons/kovarin.png"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(24, 64, 128));
        gradient.setColorAt(1, QColor(120, 170, 220));
        p.fillRect(rect(), gradient);
        if (m_icon.isNull())
            return;
        // Two thirds of the strip's width, but at most 64 pixels: a width of 90 gives 60, and 120
        // would give 80 and is cut to 64.
        const int side = std::min(width() * 2 / 3, 64);
        const QPixmap icon = m_icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawPixmap((width() - icon.width()) / 2, height() / 6, icon);
    }

private:
    QPixmap m_icon;
};

// Runs a step with the engine marked busy, restoring the mark afterwards so
// nested steps of the engine itself can run.
class BusyScope {
public:
    // Keeps the former value instead of assuming false. ActivatePage called from PressNextButton
    // saves true and puts true back, so the flag drops only when the outer step returns, by
    // whichever return.
    explicit BusyScope(bool& busy) : m_busy(busy), m_old(busy) { m_busy = true; }
    ~BusyScope() { m_busy = m_old; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
    bool m_old;
};

} // namespace

// --- CNewWizPage ----------------------------------------------------------------

CNewWizPage::CNewWizPage() = default;

CNewWizPage::~CNewWizPage() = default;

// Sets the fonts that CreateHeader and CreateBigTitlePage use, so an override has to call this
// before building either. Returning 0 makes ActivatePage take the page down again.
BOOL CNewWizPage::OnInitDialog()
{
    m_fontTitle = QFont(QStringLiteral("Arial"));
    m_fontTitle.setPixelSize(12);
    m_fontTitle.setBold(true);
    m_fontBigTitle = font();
    m_fontBigTitle.setPixelSize(16);
    m_fontBigTitle.setBold(true);
    return TRUE_;
}

// Can be called before or after the page lays out its own controls, because the header always ends
// up on top. The title font must already be set.
QWidget* CNewWizPage::CreateHeader(const QString& title, const QString& subtitle)
{
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("static%1").arg(NewWizId::Header));
    MakeWhite(band);
    band->setMinimumHeight(DluY(this, 39));

    QLabel* titleLabel = PlainLabel(title, band, NewWizId::Title);
    titleLabel->setFont(m_fontTitle);
    QLabel* subtitleLabel = PlainLabel(subtitle, band, NewWizId::Subtitle);
    subtitleLabel->setWordWrap(true);

    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(DluX(this, 19), DluY(this, 7), DluX(this, 10), DluY(this, 5));
    bandLayout->setSpacing(DluY(this, 4));
    bandLayout->addWidget(titleLabel);
    auto* subtitleRow = new QHBoxLayout;
    subtitleRow->setContentsMargins(DluX(this, 12), 0, 0, 0);
    subtitleRow->addWidget(subtitleLabel);
    bandLayout->addLayout(subtitleRow);
    bandLayout->addStretch(1);

    auto* box = qobject_cast<QVBoxLayout*>(layout());
    if (!box) {
        // Whatever the page laid out so far goes below the header.
        QWidget* body = nullptr;
        if (QLayout* old = layout()) {
            body = new QWidget(this);
            // Installing the layout on another widget moves the widgets it manages along with it.
            // That frees the page for the new vertical layout, as a widget can have only one.
            body->setLayout(old);
        }
        box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        if (body)
            box->addWidget(body, 1);
    }
    // Inserted at 0 and 1, the band and its line push down whatever the layout already holds.
    box->insertWidget(0, band);
    box->insertWidget(1, SunkenLine(this));
    return band;
}

// Builds the picture strip and the title, and returns the empty area under the title. The page
// adds its own controls to that widget's layout, not to the page itself.
QWidget* CNewWizPage::CreateBigTitlePage(const QString& title)
{
    auto* page = new QWidget(this);
    MakeWhite(page);
    auto* strip = new PictureStrip(page);
    strip->setFixedWidth(DluX(this, 109));

    QLabel* titleLabel = PlainLabel(title, page, NewWizId::BigTitle);
    titleLabel->setFont(m_fontBigTitle);
    titleLabel->setWordWrap(true);
    auto* content = new QWidget(page);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(DluX(this, 12), DluY(this, 8), DluX(this, 12), DluY(this, 8));
    right->setSpacing(DluY(this, 10));
    right->addWidget(titleLabel);
    right->addWidget(content, 1);

    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(strip);
    row->addLayout(right, 1);

    if (auto* box = qobject_cast<QVBoxLayout*>(layout())) {
        box->addWidget(page, 1);
    } else if (layout()) {
        layout()->addWidget(page);
    } else {
        // The variable from the first condition is still in scope here and is null, so it is
        // reused for the new layout.
        box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(page, 1);
    }
    return content;
}

// Gives null for a page outside a wizard, for an index out of range and for a page object already
// deleted, so callers must check.
CNewWizPage* CNewWizPage::Sibling(int index) const { return m_pWizard ? m_pWizard->GetPage(index) : nullptr; }

bool CNewWizPage::SiblingOnRoute(int index) const
{
    const CNewWizPage* page = Sibling(index);
    // Both tests are needed: a page the user backed out of stays created but is off the route.
    return page && page->m_bCreated && m_pWizard->IsOnRoute(page);
}

// --- CNewWizDialog --------------------------------------------------------------

CNewWizDialog::CNewWizDialog(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_pStack = new QStackedWidget(this);
    m_pStack->setObjectName(QStringLiteral("placeholder%1").arg(NewWizId::Placeholder));
    m_pStack->setGeometry(DialogUnitsRect(this, 0, 0, 322, 193));

    QFrame* line = SunkenLine(this);
    line->setObjectName(QStringLiteral("static%1").arg(NewWizId::Separator));
    QRect lineRect = DialogUnitsRect(this, 0, 192, 321, 1);
    // A sunken line needs two pixels, one for its dark edge and one for its light edge, however
    // small the font makes a unit.
    lineRect.setHeight(std::max(2, lineRect.height()));
    line->setGeometry(lineRect);

    auto makeButton = [this](int id, const QString& text, int x) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("button%1").arg(id));
        // A push button handles Enter itself only when it is default or auto-default. Otherwise
        // the key would reach the dialog, and Enter on Back or Cancel would act as Next.
        button->setAutoDefault(true);
        button->setGeometry(DialogUnitsRect(this, x, 202, 50, 14));
        IgnoreHeldEnter(button);
        return button;
    };
    m_pHelp = makeButton(NewWizId::Help, QStringLiteral("&Help"), 11);
    m_pBack = makeButton(NewWizId::Back, QString::fromLatin1(kBackText), 157);
    m_pNext = makeButton(NewWizId::Next, QString::fromLatin1(kNextText), 207);
    m_pCancel = makeButton(NewWizId::Cancel, QStringLiteral("Cancel"), 264);

    // QDialog makes the first auto-default button its default when it is
    // shown and falls back to it whenever a focused button loses the focus.
    // This hidden button takes that role, so no visible button is the
    // default: Enter belongs to the focused button, else to Next.
    auto* defaultHolder = new QPushButton(this);
    defaultHolder->setObjectName(QStringLiteral("defaultHolder"));
    defaultHolder->setFocusPolicy(Qt::NoFocus);
    defaultHolder->setEnabled(false);
    defaultHolder->hide();
    defaultHolder->setDefault(true);

    connect(m_pHelp, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(m_pBack, &QPushButton::clicked, this, &CNewWizDialog::PressBackButton);
    connect(m_pNext, &QPushButton::clicked, this, &CNewWizDialog::PressNextButton);
    connect(m_pCancel, &QPushButton::clicked, this, &CNewWizDialog::PressCancelButton);

    setFixedSize(DialogUnitsRect(this, 0, 0, 322, 223).size());
}

// Must run while m_pStack still exists. The created pages are its children, and Qt would delete
// the launcher's page objects with it if they were not detached first.
CNewWizDialog::~CNewWizDialog() { destroyAllPages(); }

void CNewWizDialog::AddPage(CNewWizPage* page, UINT templateId)
{
    if (!page)
        return;
    // A page answers Next or Back with such an id, so 0 and -1, which have meanings of their own
    // there, cannot be reached as ids. FindPage returns the first match, so ids should not repeat.
    page->m_nTemplateID = templateId;
    page->m_pWizard = this;
    m_listPages.append(page);
}

CNewWizPage* CNewWizDialog::GetPage(int index) const
{
    return index >= 0 && index < m_listPages.size() ? m_listPages.at(index).data() : nullptr;
}

CNewWizPage* CNewWizDialog::GetFirstPage() const { return GetPage(0); }

CNewWizPage* CNewWizDialog::GetLastPage() const { return GetPage(GetPageCount() - 1); }

CNewWizPage* CNewWizDialog::GetActivePage() const
{
    for (const QPointer<CNewWizPage>& page : m_listPages)
        if (page && page->m_bActive)
            return page;
    return nullptr;
}

// The next page in the order of AddPage, whatever the route. It is null when no page is active or
// the last one is.
CNewWizPage* CNewWizDialog::GetNextPage() const
{
    const int active = GetActiveIndex();
    return active < 0 ? nullptr : GetPage(active + 1);
}

CNewWizPage* CNewWizDialog::FindPage(UINT templateId) const
{
    for (const QPointer<CNewWizPage>& page : m_listPages)
        if (page && page->m_nTemplateID == templateId)
            return page;
    return nullptr;
}

int CNewWizDialog::GetPageIndex(const CNewWizPage* page) const
{
    if (!page)
        return -1;
    for (int i = 0; i < m_listPages.size(); ++i)
        if (m_listPages.at(i) == page)
            return i;
    return -1;
}

int CNewWizDialog::GetActiveIndex() const { return GetPageIndex(GetActivePage()); }

// Skips pages deleted in the meantime, so positions in the result can differ from those in
// m_route. PressBackButton therefore takes all its indexes from one such copy.
QList<CNewWizPage*> CNewWizDialog::Route() const
{
    QList<CNewWizPage*> route;
    for (const QPointer<CNewWizPage>& page : m_route)
        if (page)
            route.append(page);
    return route;
}

bool CNewWizDialog::IsOnRoute(const CNewWizPage* page) const { return page && Route().contains(page); }

QWidget* CNewWizDialog::PageArea() const { return m_pStack; }

void CNewWizDialog::PressNextButton()
{
    if (m_bBusy || !m_pNext->isEnabled())
        return;
    CNewWizPage* active = GetActivePage();
    if (!active)
        return;
    // A page may open a message box or otherwise run events during its step. The flag keeps a
    // second press from starting another step inside this one.
    BusyScope busy(m_bBusy);
    // On the last page this button is Finish, so that page gets OnKillActive and OnWizardFinish
    // but no OnWizardNext.
    if (active == GetLastPage()) {
        finish();
        return;
    }
    const LRESULT r = active->OnWizardNext();
    if (r == -1)
        return;
    // An answer of -1 stays on the page, 0 goes on in list order, and another value is the
    // template id of the page to jump to.
    CNewWizPage* target = r == 0 ? GetNextPage() : FindPage(UINT(r));
    if (!target || target == active || !ActivatePage(target))
        return;
    // Added only after the switch has succeeded. If the old page refuses to leave or the new one
    // cannot be made, the route and the buttons stay as they were.
    m_route.append(target);
    // Set after the target's OnSetActive has run, so these states replace what the page set there.
    EnableBack(TRUE_);
    SetFinishText(target == GetLastPage());
    EnableNext(TRUE_);
}

void CNewWizDialog::PressBackButton()
{
    if (m_bBusy || !m_pBack->isEnabled())
        return;
    CNewWizPage* active = GetActivePage();
    if (!active)
        return;
    BusyScope busy(m_bBusy);
    const LRESULT r = active->OnWizardBack();
    if (r == -1)
        return;
    const QList<CNewWizPage*> route = Route();
    CNewWizPage* target = nullptr;
    if (r == 0) {
        const qsizetype at = route.lastIndexOf(active);
        // Back follows the route, not the list: after pages 0, 1 and 3, it leads from 3 to 1. On
        // the first page there is nothing before it, and the step ends.
        target = at > 0 ? route.at(at - 1) : nullptr;
    } else {
        target = FindPage(UINT(r));
    }
    if (!target || target == active || !ActivatePage(target))
        return;

    QList<QPointer<CNewWizPage>> newRoute;
    const qsizetype activeAt = route.lastIndexOf(active);
    qsizetype targetAt = -1;
    // Only the part before the page being left is searched, or the whole route if that page is not
    // on it. The last match wins, so as little of the route as possible is dropped.
    for (qsizetype i = 0; i < (activeAt < 0 ? route.size() : activeAt); ++i)
        if (route.at(i) == target)
            targetAt = i;
    // With the route 0, 1, 3, 4, going back from 4 to 1 leaves 0, 1. Going back from 4 to page 2,
    // which was never passed, leaves 0, 1, 3, 2.
    if (targetAt >= 0) {
        for (qsizetype i = 0; i <= targetAt; ++i)
            newRoute.append(route.at(i));
    } else {
        // A page the route never passed: it takes the place of the page
        // left, so Back from there returns to where the route came from.
        for (qsizetype i = 0; i < route.size(); ++i)
            if (i != activeAt)
                newRoute.append(route.at(i));
        newRoute.append(target);
    }
    m_route = newRoute;

    // Both branches above put the target on the new route, so it is never empty and first() is
    // valid.
    EnableBack(m_route.first() != target);
    SetFinishText(target == GetLastPage());
    EnableNext(TRUE_);
}

void CNewWizDialog::PressCancelButton()
{
    if (m_bBusy || m_bFinishing)
        return;
    BusyScope busy(m_bBusy);
    // Walks a copy, so a page that changes the list from its callback does not upset the loop. The
    // pointer is tested again before OnCancel, as OnQueryCancel may have deleted the page.
    for (const QPointer<CNewWizPage>& page : QList<QPointer<CNewWizPage>>(m_listPages)) {
        if (!page || !page->m_bCreated)
            continue;
        if (!page->OnQueryCancel())
            return;
        if (page)
            page->OnCancel();
    }
    // Closes through the base class, because reject leads back to PressCancelButton, which does
    // nothing while the busy flag is set.
    QDialog::done(IDCANCEL);
}

void CNewWizDialog::RouteCommand(UINT id)
{
    CNewWizPage* active = GetActivePage();
    if (!active || !active->m_bCreated)
        return;
    if (id == NewWizCmd::Select)
        active->OnSelectItem();
    else if (id == NewWizCmd::Deselect)
        active->OnDeselectItem();
}

int CNewWizDialog::DoModal()
{
    // Clearing the flag lets showEvent start the wizard again on every run. Pages created in an
    // earlier run stay created and keep their controls.
    m_bStarted = false;
    return exec();
}

void CNewWizDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // One step per key press: a held key must not walk into Finish.
        e->accept();
        if (!e->isAutoRepeat())
            PressNextButton();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Esc and closing the window arrive here in a QDialog, so the pages are asked just as they are for
// the Cancel button.
void CNewWizDialog::reject() { PressCancelButton(); }

void CNewWizDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show event comes from the window system, for example when a minimized window
    // is restored, and must not send the user back to the first page.
    if (!m_bStarted && !e->spontaneous())
        StartWizard();
}

BOOL CNewWizDialog::ActivatePage(CNewWizPage* page)
{
    if (!page)
        return 0;
    BusyScope busy(m_bBusy);
    if (!page->m_bCreated) {
        page->m_pWizard = this;
        // Being a child of the stack is also how DestroyPage recognises a page that failed in
        // OnInitDialog, before m_bCreated was set.
        page->setParent(m_pStack);
        page->hide();
        page->resize(m_pStack->size());
        if (!page->OnInitDialog()) {
            // Nothing of a page that could not be made stays behind.
            DestroyPage(page);
            return 0;
        }
        // Set before OnCreatePage, so a failure there still gets the page its OnDestroyPage call.
        // A failure in OnInitDialog does not.
        page->m_bCreated = true;
        if (!page->OnCreatePage()) {
            DestroyPage(page);
            return 0;
        }
        for (QPushButton* button : page->findChildren<QPushButton*>())
            IgnoreHeldEnter(button);
    }
    const CNewWizPage* old = GetActivePage();
    // Read before DeactivatePage, because hiding the old page moves the focus and the answer would
    // be lost.
    const QPointer<QWidget> focus = focusWidget();
    const bool focusOnOldPage = !old || !focus || old->isAncestorOf(focus);
    // If the old page refuses, it stays active. The new page remains created but hidden, and a
    // later attempt skips the creation.
    if (!DeactivatePage())
        return 0;
    if (m_pStack->indexOf(page) < 0)
        m_pStack->addWidget(page);
    m_pStack->setCurrentWidget(page);
    page->setEnabled(true);
    page->show();
    page->update();
    // m_bActive is still false for every page during this call, so GetActivePage returns null and
    // a RouteCommand sent from here is dropped.
    page->OnSetActive();
    page->m_bActive = true;
    // Focus left on a hidden page, or on a button the new page hid (Help),
    // would fall to the next button in the chain (Back), and the next Enter
    // would go back.
    if (focusOnOldPage || !focus || !focus->isVisible())
        focusFirstControl(page);
    return TRUE_;
}

void CNewWizDialog::focusFirstControl(CNewWizPage* page)
{
    // The focus chain is a ring through the whole window, so the walk ends when it comes back to
    // the page. The ancestor test passes over the wizard's own buttons, and isVisibleTo leaves out
    // controls hidden within the page.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy()
            && w->isVisibleTo(page) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // A page without a control to focus, such as one with text only, leaves Enter on Next.
    if (m_pNext->isEnabled())
        m_pNext->setFocus(Qt::TabFocusReason);
}

BOOL CNewWizDialog::DeactivatePage()
{
    CNewWizPage* active = GetActivePage();
    if (!active)
        return TRUE_;
    BusyScope busy(m_bBusy);
    // The page may refuse, for instance over bad input. It then stays visible and active, and the
    // caller must give up its step. Having no active page counts as success.
    if (!active->OnKillActive())
        return 0;
    active->hide();
    active->m_bActive = false;
    return TRUE_;
}

void CNewWizDialog::DestroyPage(CNewWizPage* page)
{
    // A page never made (or made and already destroyed) has no window.
    if (!page || (!page->m_bCreated && page->parent() != m_pStack))
        return;
    if (page->m_bCreated)
        page->OnDestroyPage();
    // Takes the page out of the stack without deleting it or changing its parent, so it is
    // detached separately below.
    m_pStack->removeWidget(page);
    page->hide();
    // The page's window goes; the page object is the launcher's.
    delete page->layout();
    // Deleting one child may delete another, and a QPointer then turns null, so nothing is deleted
    // twice.
    QList<QPointer<QWidget>> children;
    for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        children.append(child);
    for (const QPointer<QWidget>& child : children)
        delete child.data();
    // Without a parent the page survives the stack's destruction. With both flags cleared, it can
    // be activated again and is then built anew.
    page->setParent(nullptr);
    page->hide();
    page->m_bCreated = false;
    page->m_bActive = false;
}

void CNewWizDialog::StartWizard()
{
    BusyScope busy(m_bBusy);
    // Set before the first page is activated, so a show event arriving meanwhile does not start
    // the wizard a second time.
    m_bStarted = true;
    m_route.clear();
    DeactivatePage();
    EnableBack(0);
    // A single page is also the last, so its button reads Finish at once. It starts disabled, and
    // PressNextButton ignores it until EnableNext turns it on.
    const bool several = GetPageCount() >= 2;
    SetFinishText(!several);
    EnableNext(several);
    CNewWizPage* first = GetFirstPage();
    // The buttons are set before this call, so the first page can change them in OnSetActive. If
    // it cannot be made, the route stays empty.
    if (first && ActivatePage(first))
        m_route.append(first);
}

void CNewWizDialog::SetFinishText(BOOL finish)
{
    m_pNext->setText(QString::fromLatin1(finish ? kFinishText : kNextText));
}

void CNewWizDialog::EnableBack(BOOL enable) { m_pBack->setEnabled(enable); }

void CNewWizDialog::EnableNext(BOOL enable) { m_pNext->setEnabled(enable); }

void CNewWizDialog::finish()
{
    // The page is asked but not hidden or marked inactive, so it is still in place if a page
    // refuses below.
    CNewWizPage* active = GetActivePage();
    if (active && !active->OnKillActive())
        return;
    m_bFinishing = true;
    // Only the pages on the way here: a page the user backed out of keeps
    // its values but must not reach the operation.
    for (const QPointer<CNewWizPage>& page : QList<QPointer<CNewWizPage>>(m_listPages)) {
        // Pages are asked in the order they were added, not in route order. The first refusal ends
        // the loop and leaves the wizard open, with the pages before it already called.
        if (page && page->m_bCreated && IsOnRoute(page) && !page->OnWizardFinish()) {
            m_bFinishing = false;
            return;
        }
    }
    m_bFinishing = false;
    // DoModal thus returns 0 after Finish and IDCANCEL after Cancel. QDialog::Accepted is not
    // used, so callers must not test for it.
    QDialog::done(0);
}

void CNewWizDialog::destroyAllPages()
{
    // The active page goes last, so the stack never shows another one on
    // the way.
    CNewWizPage* active = qobject_cast<CNewWizPage*>(m_pStack->currentWidget());
    for (const QPointer<CNewWizPage>& page : m_listPages)
        if (page && page != active)
            DestroyPage(page);
    // The current widget is destroyed only if it is one of the listed pages.
    if (active && m_listPages.contains(active))
        DestroyPage(active);
    // The page objects can outlive the wizard. Clearing the pointer makes Sibling return null
    // afterwards instead of following a dangling one.
    for (const QPointer<CNewWizPage>& page : m_listPages)
        if (page)
            page->m_pWizard = nullptr;
    m_listPages.clear();
    m_route.clear();
}
