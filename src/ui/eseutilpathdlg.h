#pragma once
// "Eseutil Path": the eseutil path to store on a verification computer whose
// server has none it can use.

#include "platform/classlib/ddx.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class CEseUtilPathDlg : public QDialog, public CDialogDX {
    Q_OBJECT
public:
    explicit CEseUtilPathDlg(QWidget* parent = nullptr);

    QString m_strComputer;
    QString m_strEseutilPath;

    // IDOK with m_strEseutilPath, or IDCANCEL.
    int DoModal();
    void DoDataExchange(CDataExchange* pDX) override;
    void OnBrowse();
    void accept() override;

    QLineEdit* m_pComputer = nullptr;
    QLineEdit* m_pPath = nullptr;
    QPushButton* m_pBrowse = nullptr;
};
