#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString m_strVersion;
    QString m_strBuild;

private:
    void OnSystemInfo();
};
