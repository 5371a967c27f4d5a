#pragma once
// A question with Yes and No and a check box against asking again. The
// box counts whichever answer the user gives.

#include "platform/classlib/ddx.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

class CMsgCheckDlg : public QDialog, public CDialogDX {
    Q_OBJECT
public:
    explicit CMsgCheckDlg(QWidget* parent = nullptr);

    // Set before DoModal; m_bDontShow holds the box's state afterwards.
    BOOL m_bDontShow = 0;
    QString m_strMessage;

    // IDOK for "&Yes", IDCANCEL for "&No", Esc or closing the window.
    int DoModal();
    int exec() override;

    // Shows the members in the controls.
    BOOL OnInitDialog();
    void OnOK();
    void OnCancel();
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

    void DoDataExchange(CDataExchange* pDX) override;

    QLabel* MessageLabel() const { return m_pMessage; }
    QCheckBox* CheckBox() const { return m_pCheck; }
    QPushButton* YesButton() const { return m_pYes; }
    QPushButton* NoButton() const { return m_pNo; }

private:
    QLabel* m_pMessage = nullptr;
    QCheckBox* m_pCheck = nullptr;
    QPushButton* m_pYes = nullptr;
    QPushButton* m_pNo = nullptr;
};
