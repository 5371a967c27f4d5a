#pragma once
// The small dialogs that feed the restore view: another server's backups,
// the Drevlin directory of the archive and mailbox-recovery modes, and the
// options of a test restore. The caller presets the members, runs exec()
// and reads the members back after OK.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CServerConnection;

// "Restore from Another Server Backup...": the server whose backups are
// listed and, unless its own directories are used, a Drevlin directory. It
// asks the server nothing.
class CAlterServerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAlterServerDlg(CServerConnection* connection, QWidget* parent = nullptr);

    // In: the preset server and directory. Out: the choice.
    QString m_strServer;
    QString m_strDrevlinDir;
    bool m_bUseOwnDir = false;

    void accept() override;

    void OnBrowse();
    void OnUseOwnDirectory();

    QComboBox* ServerCombo() const { return m_pServer; }
    QLineEdit* DirectoryEdit() const { return m_pDir; }
    QPushButton* BrowseButton() const { return m_pBrowse; }
    QCheckBox* UseOwnDirCheck() const { return m_pUseOwn; }

    // The presets reach the controls before the dialog first takes its size.
    void setVisible(bool visible) override;

private:
    void toControls();
    void fromControls();
    void updateDirControls();

    CServerConnection* m_pConnection;
    QComboBox* m_pServer = nullptr;
    QLineEdit* m_pDir = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QCheckBox* m_pUseOwn = nullptr;
    bool m_bShown = false;
};

// The Drevlin directory the archive and mailbox-recovery modes take their
// backups from. OK checks the directory with the chosen server, the one the
// restore view then loads the catalogue with.
class CDrevlinSourceDlg : public QDialog {
    Q_OBJECT
public:
    // In: nothing (the connected server is preselected). Out: the chosen
    // server and directory.
    QString m_strServer;
    QString m_strDrevlinDir;

    void accept() override;

    // The directory of each storage group's first backup, as the connected
    // server lists them.
    void FillDrevlinDirs();
    void OnBrowse();

    QComboBox* ServerCombo() const { return m_pServer; }
    QComboBox* DirectoryCombo() const { return m_pDir; }
    QPushButton* BrowseButton() const { return m_pBrowse; }
    QLabel* Explanation() const { return m_pExplain; }

    void setVisible(bool visible) override;

protected:
    CDrevlinSourceDlg(CServerConnection* connection, bool archive, QWidget* parent);

private:
    void initControls();
    void fromControls();

    CServerConnection* m_pConnection;
    const bool m_bArchive;
    QComboBox* m_pServer = nullptr;
    QComboBox* m_pDir = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QLabel* m_pExplain = nullptr;
    bool m_bInitialised = false;
};

// "Restore from Archive".
class CArchiveDlg : public CDrevlinSourceDlg {
    Q_OBJECT
public:
    explicit CArchiveDlg(CServerConnection* connection, QWidget* parent = nullptr);
};

// "Mailbox Restore To Recovery Server".
class CSingleMailboxDlg : public CDrevlinSourceDlg {
    Q_OBJECT
public:
    explicit CSingleMailboxDlg(CServerConnection* connection, QWidget* parent = nullptr);
};

// "Select Test Restore Options".
class CTestRestoreDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTestRestoreDlg(QWidget* parent = nullptr);

    // In: all four. Out: the two check boxes.
    QString m_strSnapshotText;
    bool m_bRunVerification = false;
    bool m_bCheckCurrentLog = false;
    bool m_bDisableCheckLog = false;
    void SetVerifyCheckText(const QString& text) { m_strVerifyCheckText = text; }

    void accept() override;

    QLineEdit* SnapshotEdit() const { return m_pSnapshot; }
    QCheckBox* RunVerificationCheck() const { return m_pRunVerification; }
    QCheckBox* CheckCurrentLogCheck() const { return m_pCheckLog; }

    // The presets reach the controls before the dialog first takes its size.
    void setVisible(bool visible) override;

private:
    void toControls();

    QString m_strVerifyCheckText;
    QLineEdit* m_pSnapshot = nullptr;
    QCheckBox* m_pRunVerification = nullptr;
    QCheckBox* m_pCheckLog = nullptr;
    bool m_bShown = false;
};
