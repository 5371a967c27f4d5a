#pragma once
// "Current Status": every LUN the monitoring service reports, by its drive
// letter or mount points, with its volume's reserve figures and policy
// triggers.

#include "interfaces/kvrfractspace.h"
#include "platform/classlib/propertysheet.h"

class CFractSpacePropertySheet;
class CListCtrlEx;

// A mount point as listed: without a trailing "\"; a bare letter gets ":".
QString FormatMountPoint(const QString& path);
// The LUN's mount points that are not deleted, joined with ", ". The
// separator goes before every one but the LUN's first, deleted or not.
QString JoinMountPoints(const KVR_FS_LUN& lun);
// Column 1..7 of a LUN's row: its volume's figures, "N/A" where the service
// has none or the figure does not apply.
QString FractSpaceStatusCell(const KVR_FS_VOLUME& volume, int column);

class CFractSpaceFilerSettingsDlg : public CPropertyPage {
    Q_OBJECT
public:
    static constexpr DWORD kHelpId = 131609;

    explicit CFractSpaceFilerSettingsDlg(CFractSpacePropertySheet* sheet);

    BOOL OnInitDialog() override;
    // Refills the list from the sheet's record, keeping the selected row.
    void Refresh();
    void FillStatusList();

    CListCtrlEx* m_pList = nullptr;

private:
    void addColumns();

    CFractSpacePropertySheet* m_pSheet;
    bool m_bColumns = false;
};
