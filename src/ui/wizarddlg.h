#pragma once
// The one wizard window of the program: the engine with the help topics of
// the configuration, backup and restore wizards' pages.

#include "ui/newwizdialog.h"

class CWizardDlg : public CNewWizDialog {
    Q_OBJECT
public:
    explicit CWizardDlg(QWidget* parent = nullptr);

    // 1 configuration, 2 backup, 3 restore; set by the launcher right after
    // construction.
    void SetWizardKind(int kind) { m_nWizardKind = kind; }
    // The help topic of a page by its place in the launcher's AddPage
    // order; 0 (the help file's default topic) for every other page.
    static DWORD HelpContextId(int kind, int index);

    int m_nWizardKind = 0;

protected:
    void OnHelp() override;
};
