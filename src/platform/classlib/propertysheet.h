#pragma once
// Property sheets and pages with the class library's order of calls.
//
// A page is "created" the first time it becomes active: OnInitDialog runs
// then, once per showing of the sheet, and pages the user never opened are
// never created. Switching pages: OnKillActive of the current page (FALSE
// keeps the user there), then OnSetActive of the new one (FALSE refuses and
// the previous page comes back). OK: OnKillActive of the current page, then
// OnApply of every created page in page order; a FALSE stops, keeps the
// sheet open and activates that page. Apply: the same pass without closing,
// then OnSetActive of the current page again. Cancel: OnQueryCancel of the
// current page, then OnReset of every created page. The base OnApply calls
// OnOK and the base OnReset calls OnCancel, so a page that overrides OnApply
// without calling the base gets no OnOK.
//
// Ownership: AddPage does not take the page unless asked. Pages are usually
// members or stack objects of the caller and may die before or after the
// sheet; the sheet gives unowned pages back (unparented) when it is
// destroyed. Owned pages are deleted with the sheet.

#include "platform/classlib/ddx.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

class CPropertySheet;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
constexpr DWORD PSH_HASHELP = 0x00000200;

// PressButton ids.
constexpr int PSBTN_APPLYNOW = 4;
constexpr int PSBTN_OK = 5;
constexpr int PSBTN_CANCEL = 6;
constexpr int PSBTN_HELP = 7;

class CPropertyPage : public QWidget, public CDialogDX {
    Q_OBJECT
public:
    // helpId is the help context id the sheet's Help button asks for while
    // this page is active; 0 disables Help on this page.
    explicit CPropertyPage(const QString& caption, DWORD helpId = 0, QWidget* parent = nullptr);
    ~CPropertyPage() override;

    QString caption() const { return m_caption; }
    DWORD helpId() const { return m_helpId; }
    void setHelpId(DWORD id) { m_helpId = id; }

    // Loads the controls (UpdateData(FALSE)).
    virtual BOOL OnInitDialog();
    // Reloads the controls on every activation but the first.
    virtual BOOL OnSetActive();
    // Saves and validates the controls (UpdateData(TRUE)).
    virtual BOOL OnKillActive();
    // Calls OnOK.
    virtual BOOL OnApply();
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // Calls OnCancel.
    virtual void OnReset();
    // FALSE keeps the sheet open on Cancel.
    virtual BOOL OnQueryCancel() { return TRUE_; }

    // Marks the page changed; the sheet's Apply button is enabled while any
    // page is changed.
    void SetModified(BOOL changed = TRUE_);
    BOOL IsModified() const { return m_modified ? TRUE_ : 0; }
    CPropertySheet* GetParentSheet() const { return m_sheet; }
    bool IsCreated() const { return m_created; }

private:
    friend class CPropertySheet;
    QString m_caption;
    DWORD m_helpId = 0;
    QPointer<CPropertySheet> m_sheet;
    bool m_created = false;
    bool m_firstSetActive = true;
    bool m_modified = false;
};

class CPropertySheet : public QDialog {
    Q_OBJECT
public:
    enum class Ownership { Caller, Sheet };

    explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page, Ownership owner = Ownership::Caller);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // Before the sheet shows: the page it opens on. While it shows: a page
    // switch with the usual calls; FALSE when the current page refused.
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);

    // PSH_ flags; PSH_HASHELP is on by default. Change them before showing.
    DWORD flags() const { return m_flags; }
    void setFlags(DWORD flags);
    void ModifyFlags(DWORD remove, DWORD add) { setFlags((m_flags & ~remove) | add); }

    // Application modal, whatever the parent. IDOK or IDCANCEL.
    int DoModal();
    // As the user pressing the button; a disabled or hidden button does nothing.
    void PressButton(int button);

    QTabWidget* tabWidget() const { return m_tabs; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* helpButton() const { return m_help; }

    // OK and Cancel with the page calls; a vetoing page keeps the sheet open.
    void accept() override;
    void reject() override;
    void done(int result) override;

Q_SIGNALS:
    void helpRequested(DWORD helpId);

protected:
    // Help for the active page: emits helpRequested and asks the help
    // service for the page's context id.
    virtual void OnHelp();
    // The Apply button's pass; TRUE when every created page applied.
    virtual BOOL OnApplyNow();

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CPropertyPage;
    struct Entry {
        QPointer<CPropertyPage> page;
        QWidget* holder = nullptr; // the tab; the page moves in when created
        Ownership owner = Ownership::Caller;
    };

    void onTabChanged(int index);
    void start();
    void createPage(int index);
    bool activate(int index, int previous);
    void showTab(int index);
    // Kill-active of the current page, then OnApply of each created page.
    bool applyPass();
    void updateApply();
    void updateButtons();
    void destroyPages();

    QList<Entry> m_pages;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_help = nullptr;
    DWORD m_flags = PSH_HASHELP;
    int m_startPage = 0;
    int m_active = -1;
    bool m_started = false;
    bool m_settingTab = false;
};
