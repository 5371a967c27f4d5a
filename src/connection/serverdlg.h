#pragma once
// "Connect to Exchange Server...": pick a known server or type a name.

#include <QDialog>
#include <QString>

class QComboBox;
class QStandardItemModel;
class CServerConnection;

class CServerDlg : public QDialog {
    Q_OBJECT
public:
    // Without a parent the dialog is application modal, as at start-up.
    explicit CServerDlg(CServerConnection* connection, QWidget* parent = nullptr);

    // In: the current server (preselected). Out: the chosen name.
    QString m_strServerName;
    // In: a server the program just failed to reach; it is never
    // preselected nor added, so Enter cannot choose it again unasked.
    QString m_strFailedServer;

    int exec() override;
    QComboBox* Combo() const { return m_pCombo; }

    // OK: the selected entry, or the typed name (added to the list once).
    void accept() override;

protected:
    // Enter in the name's edit, its completion list or the drop-down list
    // chooses as OK does; the combo box would keep the key to itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    bool isFailed(const QString& name) const;
    CServerConnection* m_pConnection;
    QComboBox* m_pCombo = nullptr;
    QStandardItemModel* m_pModel = nullptr;
};
