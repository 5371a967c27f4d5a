#pragma once
// "Advanced Options" of a backup: whether the logs Exchange truncates are
// backed up, and whether older backups of other management groups keep their
// up-to-the-minute restore when backups are deleted.

#include "platform/classlib/propertysheet.h"

class QCheckBox;

class CAdvOptions : public CPropertyPage {
    Q_OBJECT
public:
    // Only a VSS-based Exchange lets the truncated logs be left out.
    explicit CAdvOptions(bool vssMode, QWidget* parent = nullptr);

    bool m_bBackupTruncatedLogs = true;
    // The run deletes older backups; only then is the retain choice offered.
    bool m_bDeleting = false;
    bool m_bRetainUpToMinute = false;
    // Still warn before the retain choice is cleared.
    bool m_bWarnRetainOff = true;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnRetainClicked();

    QCheckBox* TruncatedLogsCheck() const { return m_pTruncatedLogs; }
    QCheckBox* RetainCheck() const { return m_pRetain; }

    static const char* const kRetainOffWarning;

private:
    bool m_bVssMode;
    QCheckBox* m_pTruncatedLogs = nullptr;
    QCheckBox* m_pRetain = nullptr;
};
