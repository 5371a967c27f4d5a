/*
 * Looks up the help topic for the current wizard kind and active page in a fixed table and hands
 * it to WinHelp.
 */
#include "ui/wizarddlg.h"

#include "ui/viewservices.h"

CWizardDlg::CWizardDlg(QWidget* parent) : CNewWizDialog(parent) {}

DWORD CWizardDlg::HelpContextId(int kind, int index)
{
    struct Topic {
        int kind;
        int index;
        DWORD id;
    };
    static constexpr Topic kTopics[] = {
        {1, 4, 0x200A9}, {1, 5, 0x200AB}, {1, 6, 0x2010E}, {1, 7, 0x200C0}, {1, 9, 0x200E7},
        {2, 4, 0x200F5}, {2, 5, 0x200F6}, {2, 7, 0x20104}, {2, 8, 0x20115}, {2, 11, 0x200F7},
        {3, 5, 0x20112}, {3, 8, 0x200D0},
    };
    // Kind 1 at index 4 gives 0x200A9; kind 1 at index 8 has no entry and falls through to 0.
    for (const Topic& topic : kTopics)
        if (topic.kind == kind && topic.index == index)
            return topic.id;
    return 0;
}

void CWizardDlg::OnHelp() { WinHelp(HelpContextId(m_nWizardKind, GetActiveIndex())); }
