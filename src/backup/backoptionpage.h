#pragma once
// "Backup Naming Convention": whether each backup gets a time-stamp name or
// the newest takes the generic "_recent" name (client value UseRecent).

#include "platform/classlib/propertysheet.h"

class QRadioButton;

class CBackOptionPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CBackOptionPage(QWidget* parent = nullptr);

    // KVR_NAMING_UNIQUE or KVR_NAMING_RECENT; -1 until the page is loaded.
    int m_nNaming = -1;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;

    QRadioButton* UniqueRadio() const { return m_pUnique; }
    QRadioButton* GenericRadio() const { return m_pGeneric; }

private:
    QRadioButton* m_pUnique = nullptr;
    QRadioButton* m_pGeneric = nullptr;
};
