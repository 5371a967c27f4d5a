#pragma once
// "Delete Report": asked for each report while all reports of a category
// are deleted.

#include "platform/win/messagebox.h"

#include <QDialog>
#include <QString>

class CDelAllFileDlg : public QDialog {
    Q_OBJECT
public:
    // exec() answers IDYES, IDNO, IDCANCEL or this.
    static constexpr int IDYESTOALL = 0x100;

    CDelAllFileDlg(const QString& category, const QString& path, QWidget* parent = nullptr);
    // Escape and the close box mean Cancel.
    void reject() override { done(IDCANCEL); }
};
