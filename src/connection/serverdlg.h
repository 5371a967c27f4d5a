#pragma once
// "Connect to Exchange Server...": pick a known server or type a name.

#include <QDialog>
#include <QString>

class QComboBox;
class CMainFrame;

class CServerDlg : public QDialog {
    Q_OBJECT
public:
    // Without a parent the dialog is application modal, as at start-up.
    explicit CServerDlg(CMainFrame* frame, QWidget* parent = nullptr);

    // In: the current server (preselected). Out: the chosen name.
    QString m_strServerName;

    int exec() override;
    QComboBox* Combo() const { return m_pCombo; }

    // "%ls%48ls": the name, then the version text right-aligned.
    static QString ItemText(const QString& name, const QString& versionText);

    // OK: the selected entry, or the typed name (added to the list once).
    void accept() override;

private:
    void fill();
    CMainFrame* m_pFrame;
    QComboBox* m_pCombo = nullptr;
};
