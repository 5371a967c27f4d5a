#pragma once
// The first tab: three large buttons that start the wizards.

#include "platform/classlib/cmdrouter.h"

#include <QList>
#include <QWidget>

#include <vector>

class QPushButton;

class CWelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit CWelcomeView(QWidget* parent = nullptr);

    QPushButton* m_btnBackup = nullptr;
    QPushButton* m_btnConfig = nullptr;
    QPushButton* m_btnRestore = nullptr;

    void BindCommands(CCmdRouter* router);

private:
    // A wizard's button with its two texts: enabled and disabled together.
    struct Tile {
        QPushButton* button;
        QList<QWidget*> texts;
        UINT command;
    };
    std::vector<Tile> m_tiles;
};
