#pragma once
// The first tab: three large buttons that start the wizards.

#include "platform/classlib/cmdrouter.h"

#include <QWidget>

#include <utility>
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
    std::vector<std::pair<QPushButton*, UINT>> m_commands;
};
