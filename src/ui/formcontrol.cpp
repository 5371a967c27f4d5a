/*
 * Creates one child widget of a form from its kind, id, text and rectangle. The switch picks the
 * widget class and its fixed settings, and the shared end places the widget and gives it its id.
 */
#include "ui/formcontrol.h"

#include "ui/resizableformview.h"
#include "ui/statectrls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

// The form becomes the widget's Qt parent and deletes it, so callers must not delete it after the
// form. The text is used by labels, frames, radio buttons, check boxes and push buttons; the other
// kinds ignore it.
QWidget* CreateFormControl(FormControl kind, int id, const QString& text, const QRect& rect, QWidget* form)
{
    // Every kind needs a case that sets w, because the lines after the switch use it unchecked.
    QWidget* w = nullptr;
    switch (kind) {
    case FormControl::AppIcon: {
        auto* l = new QLabel(form);
        // Takes the application's icon as it is at this moment; a later change does not reach the
        // label.
        l->setPixmap(QApplication::windowIcon().pixmap(32, 32));
        w = l;
        break;
    }
    case FormControl::InfoIcon: {
        auto* l = new QLabel(form);
        l->setPixmap(form->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(20, 20));
        w = l;
        break;
    }
    case FormControl::Label: w = new QLabel(text, form); break;
    case FormControl::WrapLabel: {
        auto* l = new QLabel(text, form);
        l->setWordWrap(true);
        w = l;
        break;
    }
    case FormControl::Tree: w = new CStateTreeCtrl(form); break;
    case FormControl::List: w = new CStateListCtrl(form); break;
    case FormControl::ReadOnlyEdit:
    case FormControl::Edit: {
        auto* e = new QLineEdit(form);
        // Both edit kinds share this case and differ in this flag alone.
        e->setReadOnly(kind == FormControl::ReadOnlyEdit);
        w = e;
        break;
    }
    case FormControl::Frame: w = new QGroupBox(text, form); break;
    case FormControl::Radio: w = new QRadioButton(text, form); break;
    case FormControl::Check: w = new QCheckBox(text, form); break;
    case FormControl::Combo: {
        auto* c = new QComboBox(form);
        c->setEditable(true);
        // Without this, pressing Enter would add the typed text to the list.
        c->setInsertPolicy(QComboBox::NoInsert);
        w = c;
        break;
    }
    case FormControl::DropList: w = new QComboBox(form); break;
    case FormControl::Line: {
        auto* f = new QFrame(form);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        w = f;
        break;
    }
    case FormControl::Button: w = new QPushButton(text, form); break;
    }
    // The rectangle is relative to the form, as for any child widget.
    w->setGeometry(rect);
    SetDlgCtrlID(w, id);
    return w;
}
