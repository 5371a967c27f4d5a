/*
 * Moves values between Qt widgets and plain variables, in a direction fixed by one flag in the
 * exchange object, and checks ranges on the way in. UpdateData wraps DoDataExchange in
 * RunDataExchange, which owns the CDataExchange and turns whatever is thrown into a 0 result. The
 * DDX_ functions record their control there for Fail() and DDV_MaxChars to use, so a DDV_ call has
 * to come straight after the DDX_ call for the same control.
 */
#include "platform/classlib/ddx.h"

#include "platform/win/messagebox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace {
// Thrown by Fail() and caught by RunDataExchange only.
struct DataExchangeFailure {};

// The class library accepts blanks around a number and nothing else.
bool parseInt(const QString& text, qint64 minVal, qint64 maxVal, qint64* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10); // C locale, no group separators
    // The number is parsed as 64 bits and then compared, so 3000000000 is refused for an int but
    // accepted for a DWORD. Digits beyond 64 bits clear ok and fail as well.
    if (!ok || v < minVal || v > maxVal)
        return false;
    *out = v;
    return true;
}

bool parseDouble(const QString& text, double* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok); // C locale: "1,5" is not a number
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// %.*g with the double's significant digits, as the class library prints.
QString formatDouble(double v)
{
    // digits10 is 15 for an IEEE double, so 0.1 + 0.2 prints as 0.3 and not with its rounding
    // tail.
    return QString::asprintf("%.*g", std::numeric_limits<double>::digits10, v);
}
} // namespace

void CDataExchange::Fail()
{
    if (m_pLastControl) {
        m_pLastControl->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(m_pLastControl))
            edit->selectAll();
    }
    // Throwing leaves DoDataExchange at once: later controls are not visited, and a DDX_ that
    // could not parse its text has not touched its variable.
    throw DataExchangeFailure{};
}

void CDataExchange::Fail(const QString& message)
{
    KvrMessageBox(message, MB_ICONEXCLAMATION);
    Fail();
}

BOOL RunDataExchange(bool saveAndValidate, const std::function<void(CDataExchange*)>& exchange)
{
    CDataExchange dx(saveAndValidate);
    try {
        // There is no rollback. Variables saved before a failure keep their new values.
        exchange(&dx);
    } catch (const DataExchangeFailure&) {
        return 0;
    } catch (const std::exception& e) {
        qWarning("Data exchange aborted: %s", e.what());
        return 0;
    } catch (...) {
        qWarning("Data exchange aborted by an unknown exception");
        return 0;
    }
    return TRUE_;
}

BOOL CDialogDX::UpdateData(BOOL bSaveAndValidate)
{
    return RunDataExchange(bSaveAndValidate != 0, [this](CDataExchange* pDX) { DoDataExchange(pDX); });
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, QString& value)
{
    pDX->PrepareCtrl(edit);
    if (pDX->m_bSaveAndValidate)
        value = edit->text();
    else
        edit->setText(value);
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, int& value)
{
    pDX->PrepareCtrl(edit);
    if (pDX->m_bSaveAndValidate) {
        qint64 v = 0;
        if (!parseInt(edit->text(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &v))
            pDX->Fail(QStringLiteral("Please enter an integer."));
        value = static_cast<int>(v);
    } else {
        edit->setText(QString::number(value));
    }
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, DWORD& value)
{
    pDX->PrepareCtrl(edit);
    if (pDX->m_bSaveAndValidate) {
        qint64 v = 0;
        // 0 is accepted and "-1" is refused, since the lower bound is applied before the cast
        // could wrap it to 4294967295.
        if (!parseInt(edit->text(), 0, std::numeric_limits<DWORD>::max(), &v))
            pDX->Fail(QStringLiteral("Please enter a positive integer."));
        value = static_cast<DWORD>(v);
    } else {
        edit->setText(QString::number(value));
    }
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, double& value)
{
    pDX->PrepareCtrl(edit);
    if (pDX->m_bSaveAndValidate) {
        double v = 0;
        if (!parseDouble(edit->text(), &v))
            pDX->Fail(QStringLiteral("Please enter a number."));
        value = v;
    } else {
        edit->setText(formatDouble(value));
    }
}

void DDX_Check(CDataExchange* pDX, QCheckBox* box, BOOL& value)
{
    pDX->PrepareCtrl(box);
    if (pDX->m_bSaveAndValidate) {
        switch (box->checkState()) {
        case Qt::Unchecked: value = 0; break;
        case Qt::Checked: value = 1; break;
        case Qt::PartiallyChecked: value = 2; break;
        }
    } else {
        // Setting PartiallyChecked would itself make the box tri-state, so a 2 meant for a
        // two-state box shows as checked.
        if (value == 2 && box->isTristate())
            box->setCheckState(Qt::PartiallyChecked);
        else
            box->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    }
}

void DDX_Check(CDataExchange* pDX, QCheckBox* box, bool& value)
{
    // The BOOL overload needs a variable of its own type to write. Loading leaves state alone, so
    // value comes back unchanged.
    BOOL state = value ? 1 : 0;
    DDX_Check(pDX, box, state);
    value = state != 0;
}

void DDX_Radio(CDataExchange* pDX, const QList<QRadioButton*>& group, int& value)
{
    if (group.isEmpty())
        return;
    pDX->PrepareCtrl(group.first());
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (int i = 0; i < group.size(); ++i) {
            if (group[i]->isChecked()) {
                value = i;
                break;
            }
        }
    } else {
        // With exclusivity off, checking one button does not clear the others, so each is set
        // explicitly. For three buttons and value 1 the states are off, on, off; -1 or an index
        // past the end clears them all.
        for (int i = 0; i < group.size(); ++i) {
            // Auto-exclusive buttons refuse to uncheck the last checked one.
            const bool exclusive = group[i]->autoExclusive();
            group[i]->setAutoExclusive(false);
            group[i]->setChecked(i == value);
            group[i]->setAutoExclusive(exclusive);
        }
    }
}

void DDX_CBIndex(CDataExchange* pDX, QComboBox* combo, int& index)
{
    pDX->PrepareCtrl(combo);
    if (pDX->m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void DDX_CBString(CDataExchange* pDX, QComboBox* combo, QString& value)
{
    pDX->PrepareCtrl(combo);
    if (pDX->m_bSaveAndValidate) {
        value = combo->isEditable() ? combo->currentText() : combo->itemText(combo->currentIndex());
        return;
    }
    // Each item starts with the empty string, so searching for it would select the first item.
    const int found = value.isEmpty() ? -1 : combo->findText(value, Qt::MatchStartsWith);
    if (combo->isEditable()) {
        // With an item "Paris", the value "par" ends up shown as "Paris". Without a match the list
        // selection is not touched here.
        if (found >= 0)
            combo->setCurrentIndex(found);
        combo->setEditText(found >= 0 ? combo->itemText(found) : value);
    } else {
        combo->setCurrentIndex(found);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    // Both bounds are allowed: for 1 to 10, 1 and 10 pass and 0 fails. The DDX_ has already stored
    // the number, so a refused one remains in the variable.
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal))
        pDX->Fail(QString::asprintf("Please enter an integer between %d and %d.", minVal, maxVal));
}

void DDV_MinMaxUInt(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal)
{
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal))
        pDX->Fail(QString::asprintf("Please enter an integer between %u and %u.", minVal, maxVal));
}

void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal)
{
    DDV_MinMaxUInt(pDX, value, minVal, maxVal);
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal)
{
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal))
        pDX->Fail(QString::asprintf("Please enter a number between %s and %s.", qPrintable(formatDouble(minVal)),
                                    qPrintable(formatDouble(maxVal))));
}

void DDV_MaxChars(CDataExchange* pDX, const QString& value, int maxChars)
{
    if (pDX->m_bSaveAndValidate) {
        if (value.size() > maxChars)
            pDX->Fail(QString::asprintf("Please enter no more than %d characters.", maxChars));
    } else if (auto* edit = qobject_cast<QLineEdit*>(pDX->m_pLastControl)) {
        // setMaxLength cuts text that is already longer, so the loaded string may be shown
        // shortened.
        edit->setMaxLength(maxChars);
    }
}
