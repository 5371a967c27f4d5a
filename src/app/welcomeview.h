#pragma once
// The first tab: three large buttons that start the wizards.

#include <QWidget>

class QPushButton;

class CWelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit CWelcomeView(QWidget* parent = nullptr);

    QPushButton* m_btnBackup = nullptr;
    QPushButton* m_btnConfig = nullptr;
    QPushButton* m_btnRestore = nullptr;
};
