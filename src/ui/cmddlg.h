#pragma once
// "Run Command After Operation": the computer, program and arguments of the
// command the product's server runs after a backup or a verification. The
// settings live on the product server of the chosen computer; the program
// keeps only the computer (client value RunCmdComputer).

#include "interfaces/ikvrserver.h"
#include "platform/classlib/ddx.h"

#include <QDialog>
#include <QString>

class CServerConnection;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class CCmdDlg : public QDialog, public CDialogDX {
    Q_OBJECT
public:
    explicit CCmdDlg(CServerConnection* connection, QWidget* parent = nullptr);
    ~CCmdDlg() override;

    QString m_strArguments;
    QString m_strProgram;
    QString m_strComputer;
    // Cleared by callers that report the outcome themselves.
    bool m_bShowSuccess = true;
    // As loaded, to tell whether the user changed anything.
    QString m_strInitialProgram;
    QString m_strInitialArguments;
    QString m_strInitialComputer;

    // Refused while an operation runs (its worker calls through the server
    // a cluster check could replace); otherwise loads and runs the dialog.
    // QDialog::Accepted after the settings were stored or left unchanged.
    int DoModal();

    void OnInitDialog();
    void DoDataExchange(CDataExchange* pDX) override;
    void OnSelectVariable();
    void OnBrowseProgram();
    void OnBrowseComputer();

    // The computer is the connected server (its name or its host, any case).
    bool IsConnectedServer(const QString& computer) const;
    void LoadSettings(QString& computer, QString& program, QString& arguments);
    // True when the server of the computer stored the settings.
    bool SaveSettings();

    // A server object of its own on another computer, probed for its
    // version as the main connection is; null after the box that says why.
    ComPtr<IKvrServer> OpenComputer(const QString& computer);

    QListWidget* VariablesList() const { return m_pVariables; }
    QLineEdit* ArgumentsEdit() const { return m_pArguments; }
    QLineEdit* ProgramEdit() const { return m_pProgram; }
    QLineEdit* ComputerEdit() const { return m_pComputer; }


public Q_SLOTS:
    void accept() override;

private:
    CServerConnection* m_pConnection;
    QListWidget* m_pVariables = nullptr;
    QLineEdit* m_pArguments = nullptr;
    QLineEdit* m_pProgram = nullptr;
    QLineEdit* m_pComputer = nullptr;
};
