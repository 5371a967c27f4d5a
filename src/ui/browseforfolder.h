#pragma once
// The folder, file and computer browser the dialogs share. Folder mode
// shows the folder browser (with BIF_BROWSEINCLUDEFILES a file chooser);
// computer mode lists the computers the network knows and takes a typed
// name too.

#include "platform/com/com.h"
#include "platform/win/win.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;
constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

class CBrowseForFolder {
public:
    // The sizes of the buffers the title and path once lived in, each with
    // room for a terminator: longer values are cut to fit.
    static constexpr int kPathChars = 260;
    static constexpr int kTitleChars = 360;

    CBrowseForFolder(QWidget* owner, int unused, const QString& title, const QString& initialPath);
    virtual ~CBrowseForFolder();
    CBrowseForFolder(const CBrowseForFolder&) = delete;
    CBrowseForFolder& operator=(const CBrowseForFolder&) = delete;

    void SetFlags(UINT flags) { m_uFlags = flags; }
    UINT GetFlags() const { return m_uFlags; }
    // TRUE when something was chosen; Cancel leaves the result as it was.
    BOOL SelectFolder(BOOL computerMode);
    QString GetSelectedPath() const { return m_strResult; }

    QString GetTitle() const { return m_szTitle; }
    // The initial path, then the last chosen name or path.
    QString GetPathBuffer() const { return m_szPath; }

    // Called while a browse window of ours is up (the file chooser and the
    // computer picker): once when it opens, and whenever the selection
    // changes (empty path: no selection).
    virtual void OnInit() {}
    virtual void OnSelChanged(const QString& path) {}

    // The owner, or the browse window while one of ours is open.
    QWidget* GetWindow() const { return m_hWnd; }

    // Tests answer the file chooser instead of showing it.
    using FileBrowserHook =
        std::function<bool(QWidget* owner, const QString& title, const QString& startPath, QString* chosen)>;
    static void SetFileBrowserHook(FileBrowserHook hook);

private:
    bool browseFolder(QString* chosen);
    bool browseFile(QString* chosen);
    bool browseComputer(QString* chosen);
    static QString bounded(const QString& text, int chars);

    QString m_szPath;
    QString m_szTitle;
    UINT m_uFlags = 0;
    QString m_strResult;
    QPointer<QWidget> m_hWnd;
    QPointer<QWidget> m_pOwner;
};

// The computer picker of computer mode: the known computers and a field
// for a name that is not listed. OK needs a name.
class CComputerPickerDlg : public QDialog {
    Q_OBJECT
public:
    CComputerPickerDlg(const QString& title, const QStringList& computers, const QString& initial,
                       QWidget* parent = nullptr);

    // The typed or picked name without surrounding blanks or a leading "\\".
    QString ComputerName() const;
    QListWidget* List() const { return m_pList; }
    QLineEdit* NameEdit() const { return m_pName; }

Q_SIGNALS:
    void selectionChanged(const QString& name);

private:
    void nameEdited(const QString& text);

    QListWidget* m_pList = nullptr;
    QLineEdit* m_pName = nullptr;
    QPushButton* m_pOk = nullptr;
};
