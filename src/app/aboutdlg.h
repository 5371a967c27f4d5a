/*
 * Declares the About dialog, with its version and build texts and a link to the web site.
 */
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class CUrlLink;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString m_strVersion;
    QString m_strBuild;

    // The maker's web site: the client setting "WebSiteAddress", else
    // kDefaultWebSite.
    static QString WebSiteAddress();
    static constexpr const char* kDefaultWebSite = "https://www.brevane.example/";

    CUrlLink* Link() const { return m_pLink; }

private:
    void OnSystemInfo();

    // Created in the constructor and deleted by Qt along with the dialog.
    CUrlLink* m_pLink = nullptr;
};
