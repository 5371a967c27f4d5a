#pragma once
// Resizable dialogs: each child keeps its distance to anchor points given
// in percent of the dialog's size (anchorlayout.h). The dialog gets a size
// grip, cannot shrink below the size it was laid out at, and can keep its
// placement in the per-user profile.

#include "platform/classlib/anchorlayout.h"
#include "platform/classlib/cmdrouter.h"

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class QSizeGrip;

// Dialog units of the widget's font to pixels, rounded as the class library
// does; each edge is converted, so adjacent rectangles stay adjacent.
QRect DialogUnitsRect(const QWidget* widget, int x, int y, int width, int height);

// The dialog base. A derived dialog builds its controls, places them with
// SetDesignSize and AddAnchor, and calls InitResizable once it is laid out.
class CResizableDialog : public QDialog {
    Q_OBJECT
public:
    explicit CResizableDialog(QWidget* parent = nullptr);
    ~CResizableDialog() override;

    // Design size of the client area and each control's place in it.
    void SetDesignSize(const QSize& size);
    void AddAnchor(QWidget* control, const QRect& designRect, ANCHOR topLeft, ANCHOR bottomRight = ANCHOR_NONE);
    // Size grip on, minimum tracking size = the design size.
    void InitResizable(bool sizeGrip = true);
    void ShowSizeGrip(bool show);
    // Placement kept in the profile section `section` (entry "WindowPlacement",
    // "left,top,width,height,maximized" of the normal client rectangle).
    // Restores it when there is one and it is sound and on a screen; saved
    // again when the dialog closes. An empty section turns saving off.
    void EnableSaveRestore(const QString& section);

    // Dialog units of the dialog's font to pixels, rounded as the class
    // library does; each edge is converted, so adjacent rectangles stay
    // adjacent.
    QRect DluRect(int x, int y, int width, int height) const;
    QSize DluSize(int width, int height) const;

    // The hooks the program adds: a context menu and the edit commands.
    // Each is empty here. A context menu event reaches OnContextMenu with the
    // dialog's own control under the point (or the dialog) and the global
    // point, (-1, -1) from the keyboard; the Copy and Select All shortcuts
    // (dialog and children) reach the edit hooks, Copy only when
    // OnUpdateEditCopy leaves it enabled.
    static constexpr UINT ID_EDIT_COPY = 57634;
    static constexpr UINT ID_EDIT_SELECT_ALL = 57642;
    virtual void OnContextMenu(QWidget* window, QPoint globalPos);
    virtual void OnEditCopy();
    virtual void OnUpdateEditCopy(CCmdUI* ui);
    virtual void OnEditSelectAll();

    CAnchorLayout* AnchorLayout() const { return m_layout; }

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeGrip();
    void savePlacement();

    CAnchorLayout* m_layout = nullptr;
    QSizeGrip* m_grip = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_selectAll = nullptr;
    QString m_placementSection;
};
