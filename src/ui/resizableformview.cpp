/*
 * Keeps registered controls in line with a form widget that sits in a scroll area. AddControl
 * records a control in m_controls, ApplyAnchors turns the records into margins in m_anchors, and a
 * later resize of the form reaches OnSize through the event filter and places the controls again.
 * OnSize does nothing until OnInitialUpdate has run, and a control registered after ApplyAnchors
 * needs another call of it. On a small screen this resizing is off and the form stays at its
 * design size.
 */
#include "ui/resizableformview.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

namespace {

const char* const kCtrlIdProperty = "kvrDlgCtrlID";

bool hasCtrlId(const QWidget* w, int id)
{
    // The validity test keeps a widget without an id from matching id 0, because an unset property
    // also converts to 0.
    const QVariant v = w->property(kCtrlIdProperty);
    return v.isValid() && v.toInt() == id;
}

// Where `w` sits in the form's coordinates; the form must be its ancestor.
QPoint formOffset(const QWidget* form, const QWidget* w)
{
    return w == form ? QPoint(0, 0) : w->mapTo(form, QPoint(0, 0));
}

QRect formRect(const QWidget* form, const QWidget* w) { return QRect(formOffset(form, w), w->size()); }

} // namespace

void SetDlgCtrlID(QWidget* control, int id)
{
    if (control)
        control->setProperty(kCtrlIdProperty, id);
}

int GetDlgCtrlID(const QWidget* control)
{
    return control ? control->property(kCtrlIdProperty).toInt() : 0;
}

QWidget* GetDlgItem(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    // Direct children win, so an id used again inside a nested container does not hide the one on
    // the parent itself.
    for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (hasCtrlId(w, id))
            return w;
    }
    for (QWidget* w : parent->findChildren<QWidget*>()) {
        if (hasCtrlId(w, id))
            return w;
    }
    return nullptr;
}

CResizableFormView::CResizableFormView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    m_form = new QWidget(viewport());
    m_form->setObjectName(QStringLiteral("form"));
    setWidget(m_form);
    // HORZRES x VERTRES of the display: the whole screen, not its free part.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_bSmallScreen = IsSmallScreen(screen->geometry().size());
    syncFormPolicy();
}

CResizableFormView::~CResizableFormView() = default;

bool CResizableFormView::IsSmallScreen(const QSize& screen)
{
    // 800 x 600 is small; 800 x 768 and 1024 x 600 are not.
    return screen.width() < 1024 && screen.height() < 768;
}

void CResizableFormView::SetFormSize(const QSize& designSize)
{
    m_designSize = designSize.expandedTo(QSize(0, 0));
    syncFormPolicy();
    // Until the view is shown its viewport size means nothing: the form is
    // at its design size, so anchors taken before then are taken there.
    if (m_bSmallScreen || !isVisible())
        m_form->resize(m_designSize);
    else
        setWidgetResizable(true); // lays the form out for the viewport again
}

void CResizableFormView::AddControl(UINT id, int tlx, int tly, int brx, int bry)
{
    QWidget* control = GetDlgItem(m_form, static_cast<int>(id));
    if (!control)
        return;
    FORMCONTROL fc;
    fc.id = id;
    fc.designRect = formRect(m_form, control);
    fc.topLeft = ANCHOR{tlx, tly};
    fc.bottomRight = ANCHOR{brx, bry};
    fc.hwnd = control;
    m_controls.push_back(fc);
}

void CResizableFormView::AdjustControl(UINT id, int dx, int dy, int dw)
{
    QWidget* control = GetDlgItem(m_form, static_cast<int>(id));
    if (!control)
        return;
    // With dx 5 and dw 10 the left edge moves by 5 and the right one by 15. The result is in form
    // coordinates while setGeometry wants the parent's: a left of 50 inside a group box at 20
    // becomes 30.
    const QRect now = formRect(m_form, control).adjusted(dx, dy, dx + dw, dy);
    control->setGeometry(now.translated(-formOffset(m_form, control->parentWidget())));
    for (FORMCONTROL& fc : m_controls)
        if (fc.hwnd == control)
            fc.designRect.adjust(dx, dy, dx + dw, dy);
    if (CAnchorSet::Entry* e = m_anchors.Find(control)) {
        // The current rectangle may be a stretched one, so it only gives the margins at the
        // present form size; the floor is the old design shifted by the same amounts.
        const QRect design = e->designRect.adjusted(dx, dy, dx + dw, dy);
        m_anchors.Anchor(control, now, m_form->size(), e->margins.topLeft, e->margins.bottomRight).designRect = design;
    }
}

void CResizableFormView::OnInitialUpdate()
{
    if (m_designSize.isEmpty()) {
        // Adding the origin keeps the blank border before the children: an extent that starts at x
        // 10 and is 300 wide gives 310.
        const QRect extent = m_form->childrenRect();
        SetFormSize(QSize(extent.x() + extent.width(), extent.y() + extent.height()));
    }
    m_bInitialUpdateDone = true;
}

void CResizableFormView::ApplyAnchors()
{
    m_controls.shrink_to_fit();
    m_anchors.Clear();
    const QSize client = m_form->size();
    for (const FORMCONTROL& fc : m_controls) {
        if (!fc.hwnd || !m_form->isAncestorOf(fc.hwnd))
            continue;
        // Margins from where it is now; the floor stays where it was designed.
        m_anchors.Anchor(fc.hwnd, formRect(m_form, fc.hwnd), client, fc.topLeft, fc.bottomRight).designRect =
            fc.designRect;
    }
}

void CResizableFormView::OnSize(KvrSizeType type, int width, int height)
{
    if (type == SIZE_MAXSHOW || type == SIZE_MAXHIDE || m_bSmallScreen || !m_bInitialUpdateDone)
        return;
    m_anchors.Apply(m_form, QSize(width, height));
}

void CResizableFormView::syncFormPolicy()
{
    m_form->setMinimumSize(m_designSize);
    // Equality means the setting is wrong, since the form is resizable just when the screen is not
    // small.
    if (widgetResizable() == m_bSmallScreen)
        setWidgetResizable(!m_bSmallScreen);
    if (m_bSmallScreen && !m_designSize.isEmpty() && m_form->size() != m_designSize)
        m_form->resize(m_designSize);
}

void CResizableFormView::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    syncFormPolicy();
}

bool CResizableFormView::eventFilter(QObject* watched, QEvent* e)
{
    const bool handled = QScrollArea::eventFilter(watched, e);
    // QScrollArea::setWidget makes the view an event filter of its form, which is how the form's
    // new size arrives here.
    if (watched == m_form && e->type() == QEvent::Resize)
        OnSize(SIZE_RESTORED, m_form->width(), m_form->height());
    return handled;
}
