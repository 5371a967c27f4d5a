#pragma once
// The Backup and Verification tab.

#include "platform/classlib/cmdrouter.h"

#include <QWidget>

class QLabel;

class CKovarinView : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    explicit CKovarinView(QWidget* parent = nullptr);

    // Reloads the view from the connected server.
    virtual void Refresh();

protected:
    QLabel* m_pPlaceholder = nullptr;
};
