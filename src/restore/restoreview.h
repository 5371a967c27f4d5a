#pragma once
// The Restore tab. It shares the backup view's tree, details list, images
// and anchoring, on a form of its own without the backup options.

#include "backup/kovarinview.h"

class CRestoreView : public CKovarinView {
    Q_OBJECT
public:
    explicit CRestoreView(CServerConnection* connection, QWidget* parent = nullptr);

    void Refresh() override;
    void OnActivateView(BOOL activate) override;

    BOOL LoadTree() override;
    void InitControls() override {}
    void ShowItemDetails(DWORD) override {}
    void ShowContextMenu(QPoint) override {}
    DWORD OnHelpHitTest(QPoint viewPos) override;

    // The server whose backups the view shows.
    QString m_strLoadServer;
};
