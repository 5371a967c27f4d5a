#pragma once
// "Override Verification": whether a restore may use a backup that was
// never verified.

#include "platform/classlib/propertysheet.h"

class QCheckBox;

class COverVerifyPage : public CPropertyPage {
    Q_OBJECT
public:
    COverVerifyPage();

    bool m_bOverride = false;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnOverrideClicked();

    QCheckBox* m_pOverride = nullptr;
};
