#pragma once
// The Restore tab.

#include "backup/kovarinview.h"

class CRestoreView : public CKovarinView {
    Q_OBJECT
public:
    explicit CRestoreView(QWidget* parent = nullptr);

    void Refresh() override;

    BOOL m_bTreeLoaded = 0;
    // The server whose backups the view shows.
    QString m_strLoadServer;
};
