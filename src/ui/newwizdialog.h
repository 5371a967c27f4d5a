#pragma once
// The program's wizard engine: a modal dialog that shows one page at a time
// over a page area and routes Back, Next, Finish and Cancel through the
// pages' virtual steps. Pages are created when first shown and keep their
// values while hidden.
//
// The engine keeps the route: the pages shown on the way from the first
// page to the active one. Next adds the page it shows; Back returns to the
// page shown before (or to the page it names, cutting the route there).
// Finish asks only the pages on the route, so a page the user backed out of
// never reaches an operation; pages that read their siblings ask
// IsOnRoute for the same reason.
//
// Ownership: AddPage does not take the page. The launcher constructs the
// pages and lets them outlive the dialog (declare them before it); the
// dialog's destruction destroys every page's window, whatever the pages
// answer, and gives the pages back.

#include "platform/classlib/ddx.h"
#include "platform/win/win.h"

#include <QDialog>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class CNewWizDialog;
class QLabel;
class QPushButton;
class QStackedWidget;

// Control ids the engine knows.
namespace NewWizId {
constexpr int Header = 1027;     // the white band at the top of an inner page
constexpr int Title = 1026;      // the inner page's title
constexpr int Subtitle = 1030;   // its one-line explanation
constexpr int BigTitle = 1018;   // the welcome and completing pages' title
constexpr int Placeholder = 1010;
constexpr int Separator = 1004;
constexpr int Help = 57670;
constexpr int Back = 12323;
constexpr int Next = 12324;
constexpr int Cancel = 2;
} // namespace NewWizId

// Commands the pages' context menus send to the active page.
namespace NewWizCmd {
constexpr UINT Select = 32803;
constexpr UINT Deselect = 32804;
} // namespace NewWizCmd

class CNewWizPage : public QWidget, public CDialogDX {
    Q_OBJECT
public:
    CNewWizPage();
    ~CNewWizPage() override;

    // --- the page's steps (defaults as named) ---
    // Builds the page's controls and loads them; runs once per creation,
    // right after the page's window is made. The base makes the fonts.
    // FALSE: the page could not be made.
    virtual BOOL OnInitDialog();
    // Once, right after OnInitDialog; FALSE aborts the activation and the
    // page is destroyed again (never shown half-made). TRUE.
    virtual BOOL OnCreatePage() { return TRUE_; }
    // Before the page's window is destroyed. Nothing.
    virtual void OnDestroyPage() {}
    // Before the page is hidden and before Finish; FALSE keeps it. TRUE.
    virtual BOOL OnKillActive() { return TRUE_; }
    // After the page has been shown: refresh from earlier pages. Nothing.
    virtual void OnSetActive() {}
    // Asked of every created page on Cancel; FALSE vetoes. TRUE.
    virtual BOOL OnQueryCancel() { return TRUE_; }
    // -1 stay; 0 the page shown before; else the template id to show.
    virtual LRESULT OnWizardBack() { return 0; }
    // -1 stay (input refused); 0 the next page in list order; else the
    // template id to show.
    virtual LRESULT OnWizardNext() { return 0; }
    // Asked of every page on the route, in list order; FALSE stops the
    // finish with the wizard open. TRUE.
    virtual BOOL OnWizardFinish() { return TRUE_; }
    // The context menus' Select and Deselect.
    virtual void OnSelectItem() {}
    virtual void OnDeselectItem() {}
    // After the page agreed to a cancel. Nothing: a page never ends itself.
    virtual void OnCancel() {}

    // --- for the pages ---
    // The band with the title and the explanation at the top of an inner
    // page (ids 1027, 1026, 1030), black on white; returns the band.
    QWidget* CreateHeader(const QString& title, const QString& subtitle);
    // The white page of the welcome and completing pages: a picture down
    // the left and the big title (id 1018); the content goes into the
    // returned widget's layout (a QVBoxLayout, below the title).
    QWidget* CreateBigTitlePage(const QString& title);
    // The wizard's other pages by list index (null when out of range).
    CNewWizPage* Sibling(int index) const;
    // The page at index lies on the route to this page and exists.
    bool SiblingOnRoute(int index) const;

    QFont m_fontTitle;    // Arial, 12 px, bold
    QFont m_fontBigTitle; // 16 px, bold
    CNewWizDialog* m_pWizard = nullptr;
    bool m_bCreated = false;
    bool m_bActive = false;
    UINT m_nTemplateID = 0;

private:
    friend class CNewWizDialog;
};

class CNewWizDialog : public QDialog {
    Q_OBJECT
public:
    explicit CNewWizDialog(QWidget* parent = nullptr);
    ~CNewWizDialog() override;

    // Appends the page and gives it its template id; before DoModal.
    void AddPage(CNewWizPage* page, UINT templateId);

    CNewWizPage* GetPage(int index) const;
    int GetPageCount() const { return int(m_listPages.size()); }
    CNewWizPage* GetFirstPage() const;
    CNewWizPage* GetLastPage() const;
    CNewWizPage* GetActivePage() const;
    // The page after the active one in list order; null at the end.
    CNewWizPage* GetNextPage() const;
    CNewWizPage* FindPage(UINT templateId) const;
    int GetPageIndex(const CNewWizPage* page) const;
    int GetActiveIndex() const;
    // The pages shown from the first to the active one, in the order shown.
    QList<CNewWizPage*> Route() const;
    bool IsOnRoute(const CNewWizPage* page) const;

    void SetTitle(const QString& title) { setWindowTitle(title); }
    // The Next button's step (Finish on the last page); pages that advance
    // by themselves use it too.
    void PressNextButton();
    void PressBackButton();
    // Cancel, Esc and the close box: every created page must agree.
    void PressCancelButton();
    // Select and Deselect of the pages' context menus, to the active page.
    void RouteCommand(UINT id);

    // 0 after Finish, IDCANCEL after Cancel.
    int DoModal();

    QPushButton* BackButton() const { return m_pBack; }
    QPushButton* NextButton() const { return m_pNext; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QPushButton* HelpButton() const { return m_pHelp; }
    QWidget* PageArea() const;

    static constexpr const char* kNextText = "&Next >";
    static constexpr const char* kFinishText = "&Finish";
    static constexpr const char* kBackText = "< &Back";

protected:
    // The Help button; the host says which topic.
    virtual void OnHelp() {}
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;

    BOOL ActivatePage(CNewWizPage* page);
    BOOL DeactivatePage();
    // Unconditional: the page's window goes whatever it answers.
    void DestroyPage(CNewWizPage* page);
    void StartWizard();
    void SetFinishText(BOOL finish);
    void EnableBack(BOOL enable);
    void EnableNext(BOOL enable);

private:
    void finish();
    void destroyAllPages();
    // The page's first control that takes the focus by Tab, else Next.
    void focusFirstControl(CNewWizPage* page);

    QList<QPointer<CNewWizPage>> m_listPages;
    QList<QPointer<CNewWizPage>> m_route;
    QStackedWidget* m_pStack = nullptr;
    QPushButton* m_pHelp = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pCancel = nullptr;
    bool m_bStarted = false;
    // A page's step that presses a button again is not obeyed.
    bool m_bBusy = false;
    bool m_bFinishing = false;
};
