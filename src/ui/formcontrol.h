#pragma once
// The controls the tab views' forms are made of, each made by its kind at
// its design place and with its control id.

#include <QRect>
#include <QString>

class QWidget;

// Combo: editable, and what is typed never joins the list; DropList: choose
// from the list only. AppIcon is the program's icon, InfoIcon the
// information sign.
enum class FormControl {
    AppIcon,
    InfoIcon,
    Label,
    WrapLabel,
    Tree,
    List,
    ReadOnlyEdit,
    Edit,
    Frame,
    Radio,
    Check,
    Combo,
    DropList,
    Line,
    Button
};

QWidget* CreateFormControl(FormControl kind, int id, const QString& text, const QRect& rect, QWidget* form);
