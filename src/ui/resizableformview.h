#pragma once
// The base of the program's form views: registered controls follow the
// view's size by their anchors, and never become smaller, or move further
// up or left, than they were designed. On a small screen the form keeps its
// design size and scrolls instead.
//
// The controls live on a form widget inside a scroll area and are placed in
// the form's coordinates, so the scroll offset never enters the sums. The
// form follows the viewport but never shrinks below its design size; below
// it the view scrolls.

#include "platform/classlib/anchorlayout.h"
#include "platform/win/win.h"

#include <QPointer>
#include <QRect>
#include <QScrollArea>

#include <vector>

// The control id a form gives its children (the template's ids).
void SetDlgCtrlID(QWidget* control, int id);
// 0 when the control has none.
int GetDlgCtrlID(const QWidget* control);
// The descendant of `parent` with that id (direct children first), or null.
QWidget* GetDlgItem(const QWidget* parent, int id);

struct FORMCONTROL {
    UINT id = 0;
    QRect designRect; // in the form's coordinates at registration
    ANCHOR topLeft;
    ANCHOR bottomRight;
    QPointer<QWidget> hwnd;
};

// Window size types of a resize, as the form sees them.
enum KvrSizeType { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2, SIZE_MAXSHOW = 3, SIZE_MAXHIDE = 4 };

class CResizableFormView : public QScrollArea {
    Q_OBJECT
public:
    explicit CResizableFormView(QWidget* parent = nullptr);
    ~CResizableFormView() override;

    // The widget derived views put their controls on.
    QWidget* Form() const { return m_form; }
    // The size the form was laid out at. Without it the first update takes
    // the extent of the form's children.
    void SetFormSize(const QSize& designSize);
    QSize FormDesignSize() const { return m_designSize; }

    // Registers a descendant of the form by id with its current rectangle as
    // the designed one; an unknown id is ignored.
    void AddControl(UINT id, int tlx, int tly, int brx, int bry);
    void AddControl(UINT id, ANCHOR topLeft, ANCHOR bottomRight = ANCHOR_NONE)
    {
        AddControl(id, topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    }
    // Moves a control by (dx, dy) and widens it by dw, now and for every
    // later resize (its designed rectangle moves with it).
    void AdjustControl(UINT id, int dx, int dy, int dw);
    virtual void OnInitialUpdate();
    // One resize record per registration, margins taken at the form's
    // current size.
    void ApplyAnchors();
    // The view's form is now width x height: resizes the controls for it.
    // Called for every size change of the form; a derived view may call it.
    void OnSize(KvrSizeType type, int width, int height);

    const std::vector<FORMCONTROL>& Controls() const { return m_controls; }

    bool m_bSmallScreen = false;
    bool m_bInitialUpdateDone = false;

    // A screen is small only when both sides are below 1024 x 768.
    static bool IsSmallScreen(const QSize& screen);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void syncFormPolicy();

    QWidget* m_form = nullptr;
    QSize m_designSize{0, 0};
    std::vector<FORMCONTROL> m_controls;
    // What ApplyAnchors took; the controls never go below their designs.
    CAnchorSet m_anchors{true};
};
