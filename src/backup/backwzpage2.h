#pragma once
// The backup wizard's selection page (index 1): the connected server's
// storage groups in the check-box tree the backup tab shows, with the
// details of the selected row beside it. Next turns the checks into the
// selection the later pages and the finish read, and decides the two
// Farlink flags that route and word the Farlink page.

#include "backup/exchangegrouptree.h"
#include "engine/backupsets.h"
#include "interfaces/kvrexchange.h"
#include "ui/kvrimagelist.h"
#include "ui/newwizdialog.h"

#include <QPoint>
#include <QString>

#include <vector>

class CServerConnection;
class QContextMenuEvent;

// Control ids of the page (template 157).
namespace BackWzPage2Id {
constexpr int Tree = 1000;
constexpr int Details = 1001;
constexpr int Instruction = 1249;
} // namespace BackWzPage2Id

class CBackWzPage2 : public CNewWizPage {
    Q_OBJECT
public:
    explicit CBackWzPage2(CServerConnection* connection);
    ~CBackWzPage2() override;

    BOOL OnInitDialog() override;
    void OnDestroyPage() override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override;
    void OnSelectItem() override;
    void OnDeselectItem() override;

    bool Exchange55() const;

    // --- what the later pages and the finish read ---
    // One flag per storage group of the record, in record order (1 =
    // checked); empty until the first accepted Next, rebuilt by each one.
    // A refused Next changes neither this nor the warning below.
    std::vector<DWORD> m_pSelected;
    // The record the tree shows; the page's own (null when none was read).
    KVR_EXCHANGE_INFO* m_pExchangeInfo = nullptr;
    // Some group or the Drevlin directory is replicated by Farlink.
    bool m_bFarlinkPresent = true;
    // Farlink is present but the selection is not wholly replicated.
    bool m_bFarlinkWarning = false;
    int m_nBackupSets = 0;
    std::vector<BackupSet> m_lstBackupSets;
    CStateTreeCtrl* m_treeGroups = nullptr;
    CStateListCtrl* m_listDetails = nullptr;

    // (-1, -1): from the keyboard, at the selected row.
    void ShowContextMenu(QPoint globalPos);

    static constexpr const char* kTitle = "Databases to Back Up or Verify";

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool LoadTree();
    void ShowDetails(DWORD itemData);
    void OnTreeSelChanged();
    CExchangeGroupTree Groups() const;

    CServerConnection* m_pConn;
    KvrImageList m_imlItems;
    KvrImageList m_imlStates;
};
