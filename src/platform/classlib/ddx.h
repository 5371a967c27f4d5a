#pragma once
// Dialog data exchange: members <-> controls in one DoDataExchange routine,
// run in either direction by UpdateData. When saving, each DDX_ parses its
// control and each DDV_ checks the value just exchanged; the first failure
// shows the class library's message (exclamation icon), puts the focus on
// the offending control and makes UpdateData return FALSE. Numbers are read
// and written in the C locale whatever the user's locale is.

#include "platform/com/com.h"

#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QWidget;

class CDataExchange {
public:
    explicit CDataExchange(bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}

    // TRUE: controls -> members with validation; FALSE: members -> controls.
    bool m_bSaveAndValidate;
    // The control the last DDX_ worked on; DDV_ failures focus it.
    QWidget* m_pLastControl = nullptr;

    void PrepareCtrl(QWidget* control) { m_pLastControl = control; }
    // Focus the last control and end the exchange (UpdateData returns FALSE).
    // The message, if any, has already been shown.
    [[noreturn]] void Fail();
    // Show the message box, then Fail().
    [[noreturn]] void Fail(const QString& message);
};

// Runs one exchange; FALSE when a check failed. Nothing thrown inside
// escapes.
BOOL RunDataExchange(bool saveAndValidate, const std::function<void(CDataExchange*)>& exchange);

// Base for anything with a DoDataExchange: QDialogs of the program and
// property pages.
class CDialogDX {
public:
    virtual ~CDialogDX() = default;
    virtual void DoDataExchange(CDataExchange* pDX) {}
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE_);
};

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, QString& value);
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, int& value);
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, DWORD& value);
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, double& value);
// 0 unchecked, 1 checked, 2 indeterminate (tri-state boxes).
void DDX_Check(CDataExchange* pDX, QCheckBox* box, BOOL& value);
// A two-state box; an indeterminate one saves as checked.
void DDX_Check(CDataExchange* pDX, QCheckBox* box, bool& value);
// Index of the checked button in the group, -1 for none.
void DDX_Radio(CDataExchange* pDX, const QList<QRadioButton*>& group, int& value);
void DDX_CBIndex(CDataExchange* pDX, QComboBox* combo, int& index);
// Saving takes the edit text (editable) or the selected item's text. Loading
// selects the first item that starts with the value, ignoring case; an
// editable box without such an item shows the value as typed.
void DDX_CBString(CDataExchange* pDX, QComboBox* combo, QString& value);

// Checks run only when saving, on the value the preceding DDX_ produced.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal);
void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal);
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal);
// Loading also limits the preceding line edit to maxChars.
void DDV_MaxChars(CDataExchange* pDX, const QString& value, int maxChars);
