// Dialog data exchange: what is accepted, what is refused with which
// message, and where the focus goes. The user's locale is German throughout
// to show that numbers are read and written in the C locale.

#include "platform/classlib/ddx.h"
#include "platform/win/messagebox.h"
#include "support/msgresponder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// Dialog shared by the tests below. Each test puts its DDX and DDV calls into exchange, and
// UpdateData reaches them through DoDataExchange: UpdateData(0) loads variables into the controls,
// UpdateData(TRUE_) saves the controls into variables.
class Form : public QDialog, public CDialogDX {
public:
    Form()
    {
        auto* layout = new QVBoxLayout(this);
        // The pointers are assigned while the list is built. Adding the widgets to the dialog's
        // layout makes them its children, so the dialog deletes them.
        for (QWidget* w : std::initializer_list<QWidget*>{edit = new QLineEdit, second = new QLineEdit,
                                                          check = new QCheckBox("Check"), combo = new QComboBox})
            layout->addWidget(w);
        for (int i = 0; i < 3; ++i) {
            // The buttons share the dialog as parent, which makes them auto-exclusive; radioGroup
            // relies on that.
            radios << new QRadioButton(QString("Option %1").arg(i));
            layout->addWidget(radios.last());
        }
        combo->addItems({"Daily", "Weekly", "Monthly"});
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        // With no function set, the exchange does nothing.
        if (exchange)
            exchange(pDX);
    }
    // A widget reports focus only in an active window, hence the wait. Focus then goes to second,
    // so a later check that edit has focus proves that the failed exchange moved it there.
    void showActive()
    {
        show();
        activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(this));
        second->setFocus();
    }

    std::function<void(CDataExchange*)> exchange;
    QLineEdit* edit;
    QLineEdit* second;
    QCheckBox* check;
    QComboBox* combo;
    QList<QRadioButton*> radios;
};

} // namespace

// Each test builds a fresh Form, sets its exchange and calls UpdateData. Tests that expect a
// refusal announce the exact message to a MsgResponder first and check its problems afterwards.
class TestDdx : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Under German rules "1,5" would be a valid number and "1.5" would not; the rows below expect
    // the opposite.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void saveNumber_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // The bounds are doubles so that one column serves all three kinds. A double holds every
        // 32-bit integer exactly, so 4294967295 survives the trip.
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("value");   // the member afterwards, when accepted

        const QString notInt = "Please enter an integer.";
        const QString notUInt = "Please enter a positive integer.";
        const QString notNumber = "Please enter a number.";
        QTest::newRow("int in range") << "int" << "42" << 0.0 << 100.0 << "" << "42";
        QTest::newRow("int with blanks around") << "int" << " 7 " << 0.0 << 100.0 << "" << "7";
        QTest::newRow("int negative") << "int" << "-5" << -10.0 << 10.0 << "" << "-5";
        QTest::newRow("int at the bounds") << "int" << "100" << 0.0 << 100.0 << "" << "100";
        QTest::newRow("int above") << "int" << "101" << 0.0 << 100.0
                                   << "Please enter an integer between 0 and 100." << "";
        QTest::newRow("int below") << "int" << "-11" << -10.0 << 10.0
                                   << "Please enter an integer between -10 and 10." << "";
        QTest::newRow("int empty") << "int" << "" << 0.0 << 100.0 << notInt << "";
        QTest::newRow("int letters") << "int" << "abc" << 0.0 << 100.0 << notInt << "";
        QTest::newRow("int trailing junk") << "int" << "12abc" << 0.0 << 100.0 << notInt << "";
        QTest::newRow("int decimal") << "int" << "1.5" << 0.0 << 100.0 << notInt << "";
        QTest::newRow("int grouped") << "int" << "1,000" << 0.0 << 5000.0 << notInt << "";
        // The text is all digits but does not fit an int, so it is refused as not being an
        // integer, before the range 0 to 100 is looked at.
        QTest::newRow("int overflow") << "int" << "99999999999" << 0.0 << 100.0 << notInt << "";
        QTest::newRow("uint largest") << "uint" << "4294967295" << 0.0 << 4294967295.0 << "" << "4294967295";
        QTest::newRow("uint below") << "uint" << "5" << 10.0 << 20.0
                                    << "Please enter an integer between 10 and 20." << "";
        // Both bounds exceed 2147483647, so they must be compared and printed as unsigned; as
        // signed numbers they would come out negative in the message.
        QTest::newRow("uint bounds above the int range")
            << "uint" << "1" << 3000000000.0 << 4000000000.0
            << "Please enter an integer between 3000000000 and 4000000000." << "";
        // A minus sign fails the conversion itself, so the message asks for a positive integer and
        // does not mention the range.
        QTest::newRow("uint negative") << "uint" << "-1" << 0.0 << 100.0 << notUInt << "";
        QTest::newRow("uint letters") << "uint" << "x" << 0.0 << 100.0 << notUInt << "";
        QTest::newRow("double C decimal point") << "double" << "1.5" << 0.0 << 10.0 << "" << "1.5";
        QTest::newRow("double exponent") << "double" << "1e3" << 0.0 << 1e4 << "" << "1000";
        QTest::newRow("double decimal comma") << "double" << "1,5" << 0.0 << 10.0 << notNumber << "";
        QTest::newRow("double grouped") << "double" << "1,000.5" << 0.0 << 1e4 << notNumber << "";
        // NaN compares false with both bounds, so a range check alone might let it pass. It is
        // refused as not being a number.
        QTest::newRow("double nan") << "double" << "nan" << 0.0 << 10.0 << notNumber << "";
        QTest::newRow("double empty") << "double" << "" << 0.0 << 10.0 << notNumber << "";
        QTest::newRow("double above") << "double" << "20" << 0.5 << 10.0
                                      << "Please enter a number between 0.5 and 10." << "";
        // The bounds appear in the message in short form, 0.1 and 2.25, without padding zeros or
        // rounding noise.
        QTest::newRow("double fraction bounds") << "double" << "0.05" << 0.1 << 2.25
                                                << "Please enter a number between 0.1 and 2.25." << "";
    }

    // Saves one text through the DDX_Text overload for its kind, followed by the range check. A
    // row with a message must show that box and make UpdateData fail; a row without one must
    // succeed silently and deliver the value.
    void saveNumber()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, message);
        QFETCH(QString, value);

        Form form;
        form.showActive();
        int i = -99;
        DWORD u = 99;
        double d = -99;
        QString got;
        // The variable's type picks the DDX_Text overload. got is set last, after the range check,
        // so it reflects a value that passed both steps.
        form.exchange = [&](CDataExchange* pDX) {
            if (kind == "int") {
                DDX_Text(pDX, form.edit, i);
                DDV_MinMaxInt(pDX, i, int(min), int(max));
                got = QString::number(i);
            } else if (kind == "uint") {
                DDX_Text(pDX, form.edit, u);
                DDV_MinMaxUInt(pDX, u, DWORD(min), DWORD(max));
                got = QString::number(u);
            } else {
                DDX_Text(pDX, form.edit, d);
                DDV_MinMaxDouble(pDX, d, min, max);
                got = QString::number(d);
            }
        };
        form.edit->setText(text);

        MsgResponder boxes;
        if (!message.isEmpty())
            boxes.expect(message);
        const BOOL ok = form.UpdateData(TRUE_);

        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        QCOMPARE(ok != 0, message.isEmpty());
        if (ok) {
            QCOMPARE(got, value);
        } else {
            // After a refusal the edit has the focus with its whole text selected, so the user's
            // next key replaces it. The text itself stays as typed; for the empty row the
            // selection is empty too.
            QVERIFY(form.edit->hasFocus());
            QCOMPARE(form.edit->selectedText(), text);
        }
    }

    void loadNumber_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("int") << "int" << -42.0 << "-42";
        QTest::newRow("uint largest") << "uint" << 4294967295.0 << "4294967295";
        QTest::newRow("double fraction") << "double" << 1.5 << "1.5";
        QTest::newRow("double tenth") << "double" << 0.1 << "0.1";
        // Six significant digits would give 1.23457e+06, so this row shows that the value is
        // written in full as well as without separators.
        QTest::newRow("double no grouping") << "double" << 1234567.25 << "1234567.25";
        QTest::newRow("double large") << "double" << 1e20 << "1e+20";
    }

    // Loads one value into the edit and compares the text. The dialog is never shown, since
    // loading needs no focus.
    void loadNumber()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(QString, text);

        Form form;
        // Each row's value fits its own kind only.
        int i = kind == "int" ? int(value) : 0;
        // Converting a double that is out of range for the integer type is undefined, so -42 must
        // not be turned into a DWORD nor 4294967295 into an int. The unused variables stay 0.
        DWORD u = kind == "uint" ? DWORD(value) : 0;
        double d = value;
        form.exchange = [&](CDataExchange* pDX) {
            if (kind == "int")
                DDX_Text(pDX, form.edit, i);
            else if (kind == "uint")
                DDX_Text(pDX, form.edit, u);
            else
                DDX_Text(pDX, form.edit, d);
        };
        QVERIFY(form.UpdateData(0));
        QCOMPARE(form.edit->text(), text);
    }

    // Both fields hold bad input, 9 outside 1 to 5 and "oops", but only the first may be reported.
    // If the exchange went on, a second box would appear and the focus would end up on the second
    // field.
    void firstFailureEndsTheExchange()
    {
        Form form;
        form.showActive();
        int first = 0, second = 0;
        form.exchange = [&](CDataExchange* pDX) {
            DDX_Text(pDX, form.edit, first);
            DDV_MinMaxInt(pDX, first, 1, 5);
            DDX_Text(pDX, form.second, second);
            DDV_MinMaxInt(pDX, second, 1, 5);
        };
        form.edit->setText("9");
        form.second->setText("oops");

        MsgResponder boxes;
        boxes.expect("Please enter an integer between 1 and 5.");
        QVERIFY(!form.UpdateData(TRUE_));
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        QVERIFY(form.edit->hasFocus());
        // The second variable is never written, as its DDX_Text is not reached.
        QCOMPARE(second, 0);
    }

    // An exception from the exchange function that is not a refused field is caught by UpdateData,
    // logged as a warning and turned into a false result. No box is expected.
    void foreignExceptionDoesNotEscape()
    {
        Form form;
        form.exchange = [](CDataExchange*) { throw std::runtime_error("broken page"); };
        // This must come before the call. It also makes the test fail if the warning is never
        // logged.
        QTest::ignoreMessage(QtWarningMsg, "Data exchange aborted: broken page");
        QVERIFY(!form.UpdateData(TRUE_));
    }

    void maxChars()
    {
        Form form;
        form.showActive();
        QString name = "abcdef";
        form.exchange = [&](CDataExchange* pDX) {
            DDX_Text(pDX, form.edit, name);
            DDV_MaxChars(pDX, name, 5);
        };
        // Nothing has been loaded yet, so the edit has no five-character limit and takes all six.
        // The check on saving is what refuses them.
        form.edit->setText("abcdef");
        MsgResponder boxes;
        boxes.expect("Please enter no more than 5 characters.");
        QVERIFY(!form.UpdateData(TRUE_));
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        QVERIFY(form.edit->hasFocus());

        // Loading limits the edit, so the user cannot type past it.
        name = "abc";
        QVERIFY(form.UpdateData(0));
        QCOMPARE(form.edit->maxLength(), 5);
        // "abc" leaves room for two more characters, so "d" and "e" are taken and "fgh" is
        // dropped.
        QTest::keyClicks(form.edit, "defgh");
        QCOMPARE(form.edit->text(), QString("abcde"));
    }

    // A BOOL member keeps the indeterminate state; a bool one saves it as
    // checked.
    void checkBox_data()
    {
        QTest::addColumn<bool>("tristate");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("clickedTo"); // the user's choice before saving; -1 none
        QTest::addColumn<int>("saved");
        // The member and Qt number the states differently: in the member 1 is checked and 2 is
        // indeterminate, while Qt::PartiallyChecked is 1 and Qt::Checked is 2. The loaded and
        // saved columns use the member's numbers, state and clickedTo use Qt's.
        QTest::newRow("unchecked") << false << false << 0 << int(Qt::Unchecked) << -1 << 0;
        QTest::newRow("checked") << false << false << 1 << int(Qt::Checked) << -1 << 1;
        QTest::newRow("indeterminate") << true << false << 2 << int(Qt::PartiallyChecked) << -1 << 2;
        QTest::newRow("bool, unchecked, then checked")
            << false << true << 0 << int(Qt::Unchecked) << int(Qt::Checked) << 1;
        QTest::newRow("bool, checked, then cleared")
            << false << true << 1 << int(Qt::Checked) << int(Qt::Unchecked) << 0;
        QTest::newRow("bool, indeterminate saves as checked")
            << true << true << 0 << int(Qt::Unchecked) << int(Qt::PartiallyChecked) << 1;
    }

    // Loads the box, compares its state, optionally changes it as the user would, then saves and
    // compares the variable.
    void checkBox()
    {
        QFETCH(bool, tristate);
        QFETCH(bool, asBool);
        QFETCH(int, loaded);
        QFETCH(int, state);
        QFETCH(int, clickedTo);
        QFETCH(int, saved);

        Form form;
        form.check->setTristate(tristate);
        BOOL value = loaded;
        bool flag = loaded != 0;
        form.exchange = [&](CDataExchange* pDX) {
            if (asBool)
                DDX_Check(pDX, form.check, flag);
            else
                DDX_Check(pDX, form.check, value);
        };
        QVERIFY(form.UpdateData(0));
        QCOMPARE(int(form.check->checkState()), state);
        if (clickedTo >= 0)
            form.check->setCheckState(Qt::CheckState(clickedTo));
        // Both variables are preset to a wrong answer, flag to the opposite of what is expected,
        // so the check passes only if saving really writes them.
        value = -1;
        flag = saved == 0;
        QVERIFY(form.UpdateData(TRUE_));
        QCOMPARE(asBool ? int(flag) : value, saved);
    }

    // The variable is the index of the selected button in the list, with -1 for none, both when
    // loading and when saving.
    void radioGroup()
    {
        Form form;
        int value = 1;
        form.exchange = [&](CDataExchange* pDX) { DDX_Radio(pDX, form.radios, value); };
        QVERIFY(form.UpdateData(0));
        QVERIFY(!form.radios[0]->isChecked() && form.radios[1]->isChecked() && !form.radios[2]->isChecked());

        // None selected, though the buttons are auto-exclusive.
        value = -1;
        // Qt keeps the checked button of an auto-exclusive group checked when it is merely told to
        // uncheck. Button 1 is still on from the first load, so clearing the group takes more than
        // that.
        QVERIFY(form.UpdateData(0));
        for (QRadioButton* r : form.radios)
            QVERIFY(!r->isChecked());
        QVERIFY(form.UpdateData(TRUE_));
        QCOMPARE(value, -1);

        form.radios[2]->click();
        QVERIFY(form.UpdateData(TRUE_));
        QCOMPARE(value, 2);
    }

    void comboBox_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("saved");
        QTest::newRow("list, exact") << false << "Monthly" << 2 << "Monthly";
        // The text loaded need not equal the item: "week" selects "Weekly", and saving then
        // returns the item's own spelling.
        QTest::newRow("list, prefix ignoring case") << false << "week" << 1 << "Weekly";
        // The combo starts out on its first item, so -1 shows that a failed match clears the
        // selection instead of leaving "Daily" chosen.
        QTest::newRow("list, no such item") << false << "Yearly" << -1 << "";
        QTest::newRow("editable, item") << true << "daily" << 0 << "Daily";
        QTest::newRow("editable, typed text") << true << "Yearly" << -2 << "Yearly"; // -2: any index
    }

    // Loads a string, then saves both string and index with a second exchange function, so the two
    // must describe the same selection.
    void comboBox()
    {
        QFETCH(bool, editable);
        QFETCH(QString, loaded);
        QFETCH(int, index);
        QFETCH(QString, saved);

        Form form;
        form.combo->setEditable(editable);
        QString text = loaded;
        int selected = -5;
        // Load the string only; the index is read back with it below.
        form.exchange = [&](CDataExchange* pDX) { DDX_CBString(pDX, form.combo, text); };
        QVERIFY(form.UpdateData(0));
        form.exchange = [&](CDataExchange* pDX) {
            DDX_CBString(pDX, form.combo, text);
            DDX_CBIndex(pDX, form.combo, selected);
        };
        // The loaded text is cleared and selected starts at -5, an index no row expects, so both
        // results must come from the combo.
        text.clear();
        QVERIFY(form.UpdateData(TRUE_));
        QCOMPARE(text, saved);
        if (index != -2)
            QCOMPARE(selected, index);
    }

    // Index 2 is the third item. The combo starts on item 0, so the text changes only if the load
    // selects it.
    void comboIndexLoads()
    {
        Form form;
        int selected = 2;
        form.exchange = [&](CDataExchange* pDX) { DDX_CBIndex(pDX, form.combo, selected); };
        QVERIFY(form.UpdateData(0));
        QCOMPARE(form.combo->currentText(), QString("Monthly"));
    }
};

// The tests create widgets, so the main function made here has to set up a QApplication. The moc
// code follows because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestDdx)
#include "tst_ddx.moc"
