/*
 * Builds the property pages that edit one scheduled job: GetTaskPage hands out a page for the
 * program and account, one for the first trigger, or one for the deletion and battery flags. The
 * pages share the caller's ITask, so a value travels from the item through ReadTask into members,
 * through DoDataExchange into the controls, and back by the same two stages. The common base class
 * runs that order and saves the item when the page persists. Two pages edit the same flags word,
 * so each changes just its own bits and reads the rest afresh.
 */
#include "platform/scheduler/taskpages.h"

#include "platform/scheduler/schedulerfaults.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <array>

namespace {

QString saveFailedText(HRESULT hr)
{
    // When FormatMessage finds no text, the code itself is shown, padded to eight hex digits:
    // E_FAIL reads 0x80004005.
    QString system;
    if (!FormatMessage(DWORD(hr), &system))
        system = QString::asprintf("0x%08x", unsigned(hr));
    return QStringLiteral("The scheduled job could not be saved.\n\n") + system.trimmed();
}

// A page over the shared item: loads from it whenever the page is created
// and writes into it (and saves it, when persisting) when OK applies it.
class CTaskPageBase : public CPropertyPage {
public:
    CTaskPageBase(const QString& caption, std::shared_ptr<ITask> task, bool persist)
        : CPropertyPage(caption), m_task(std::move(task)), m_persist(persist)
    {
        // One width for the three, so the sheet does not depend on its first page.
        setMinimumWidth(fontMetrics().averageCharWidth() * 64);
    }

    // The members have to be filled before the base call, which in the MFC manner runs
    // DoDataExchange to load the controls from them. The other way round the page would open with
    // the members' defaults.
    BOOL OnInitDialog() override
    {
        ReadTask();
        return CPropertyPage::OnInitDialog();
    }

    BOOL OnApply() override
    {
        // The members go into the item first, because Save writes the item and knows nothing of
        // the page. A page that does not persist stops there, and the changed item waits in memory
        // for its owner to save it.
        HRESULT hr = WriteTask();
        if (SUCCEEDED(hr) && m_persist)
            hr = m_task->Save();
        // Returning 0 before the base call reports the apply as failed. Values that WriteTask has
        // already put into the item stay there; the next attempt writes them again from the
        // members.
        if (FAILED(hr)) {
            KvrMessageBox(saveFailedText(hr), MB_ICONERROR);
            return 0;
        }
        return CPropertyPage::OnApply();
    }

protected:
    // Item -> members.
    virtual void ReadTask() = 0;
    // Members -> item.
    virtual HRESULT WriteTask() = 0;

    // The item's flags with the bits of mask set as in bits.
    HRESULT WriteFlags(DWORD mask, DWORD bits)
    {
        // The current flags are read just before the write, so bits set by another page of the
        // same item survive. With flags 1010, mask 0011 and bits 0001 (binary), the mask clears
        // the low two bits to give 1000, and the result is 1001.
        DWORD flags = 0;
        HRESULT hr = m_task->GetFlags(&flags);
        if (SUCCEEDED(hr))
            hr = m_task->SetFlags((flags & ~mask) | (bits & mask));
        return hr;
    }
    DWORD Flags() const
    {
        // Starts from 0, so a GetFlags that fails without filling it in reads as no flag set.
        DWORD flags = 0;
        m_task->GetFlags(&flags);
        return flags;
    }

    // Shared with the other pages and the caller, so the item outlives each page that points to
    // it.
    std::shared_ptr<ITask> m_task;
    bool m_persist;
};

// The name becomes the Qt object name, which findChild can look up; it is not shown to the user.
QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QCheckBox* checkBox(const QString& text, QWidget* parent, const QString& name)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

// Edits the strings of the item and its enabled state. The account is loaded for display and never
// written back, so applying this page does not touch the item's password or the state of its
// account check.
class CTaskMainPage final : public CTaskPageBase {
public:
    CTaskMainPage(std::shared_ptr<ITask> task, bool persist)
        : CTaskPageBase(QStringLiteral("Task"), std::move(task), persist)
    {
        auto* form = new QFormLayout(this);
        m_run = lineEdit(this, "run");
        m_parameters = lineEdit(this, "parameters");
        m_startIn = lineEdit(this, "startIn");
        m_comments = new QPlainTextEdit(this);
        m_comments->setObjectName(QStringLiteral("comments"));
        // Without this, Tab would be typed into the comment instead of moving on to the next
        // control.
        m_comments->setTabChangesFocus(true);
        m_comments->setMaximumHeight(m_comments->fontMetrics().lineSpacing() * 5);
        m_runAs = lineEdit(this, "runAs");
        m_runAs->setReadOnly(true);
        m_runAs->setToolTip(QStringLiteral("The account is chosen when the job is made."));
        m_enabled = checkBox(QStringLiteral("Enabled (the task runs at the scheduled time)"), this,
                             QStringLiteral("enabled"));
        form->addRow(QStringLiteral("Run:"), m_run);
        form->addRow(QStringLiteral("Parameters:"), m_parameters);
        form->addRow(QStringLiteral("Start in:"), m_startIn);
        form->addRow(QStringLiteral("Comments:"), m_comments);
        form->addRow(QStringLiteral("Run as:"), m_runAs);
        form->addRow(m_enabled);
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, m_run, m_program);
        DDX_Text(pDX, m_parameters, m_params);
        DDX_Text(pDX, m_startIn, m_workingDir);
        // The plain text box is exchanged by hand in both directions. The account goes only one
        // way, and through VisibleText, so the label may differ from the stored name; it must not
        // be read back as the account.
        if (pDX->m_bSaveAndValidate) {
            m_comment = m_comments->toPlainText();
        } else {
            m_comments->setPlainText(m_comment);
            m_runAs->setText(VisibleText(m_account));
            // Long command lines show from their start.
            for (QLineEdit* edit : {m_run, m_parameters, m_startIn, m_runAs})
                edit->setCursorPosition(0);
        }
        DDX_Check(pDX, m_enabled, m_bEnabled);
    }

protected:
    void ReadTask() override
    {
        m_task->GetApplicationName(&m_program);
        m_task->GetParameters(&m_params);
        m_task->GetWorkingDirectory(&m_workingDir);
        m_task->GetComment(&m_comment);
        m_task->GetAccountInformation(&m_account);
        // The item stores the opposite of the check box: a set TASK_FLAG_DISABLED means unticked.
        // WriteTask turns it round again.
        m_bEnabled = !(Flags() & TASK_FLAG_DISABLED);
    }

    HRESULT WriteTask() override
    {
        // The setters run until the first failure, whose code goes back to OnApply; fields after
        // it keep their old value in the item.
        HRESULT hr = m_task->SetApplicationName(m_program);
        if (SUCCEEDED(hr))
            hr = m_task->SetParameters(m_params);
        if (SUCCEEDED(hr))
            hr = m_task->SetWorkingDirectory(m_workingDir);
        if (SUCCEEDED(hr))
            hr = m_task->SetComment(m_comment);
        if (SUCCEEDED(hr))
            hr = WriteFlags(TASK_FLAG_DISABLED, m_bEnabled ? 0 : TASK_FLAG_DISABLED);
        return hr;
    }

private:
    QLineEdit* m_run;
    QLineEdit* m_parameters;
    QLineEdit* m_startIn;
    QPlainTextEdit* m_comments;
    QLineEdit* m_runAs;
    QCheckBox* m_enabled;

    QString m_program;
    QString m_params;
    QString m_workingDir;
    QString m_comment;
    QString m_account;
    bool m_bEnabled = true;
};

const QString kNoWeekDay = QStringLiteral("Choose at least one day of the week.");
const QString kNoMonth = QStringLiteral("Choose at least one month.");
const QString kEndBeforeStart = QStringLiteral("The end date is before the start date.");

// Gives an invalid QDate for a trigger whose date fields are zero; ReadTask uses that to tell a
// blank trigger from a filled one.
QDate beginDate(const TASK_TRIGGER& t) { return QDate(t.beginYear, t.beginMonth, t.beginDay); }

// The first day of a monthly trigger, 0 for none.
int firstDay(DWORD days)
{
    // Bit d stands for day d + 1, and the scan runs from the lowest bit. For 0x4010, bits 4 and 14
    // (days 5 and 15), it returns 5.
    for (int d = 0; d < 31; ++d)
        if (days & (1u << d))
            return d + 1;
    return 0;
}

// Edits the trigger at index 0 and leaves further triggers of the item alone. m_trigger holds the
// last loaded or accepted state, while unfinished edits live only in the controls; fromControls
// lays them over a copy of m_trigger, both for the description shown while editing and for the
// final check.
class CSchedulePage final : public CTaskPageBase {
public:
    CSchedulePage(std::shared_ptr<ITask> task, bool persist)
        : CTaskPageBase(QStringLiteral("Schedule"), std::move(task), persist)
    {
        auto* top = new QVBoxLayout(this);
        auto* form = new QFormLayout;
        m_type = new QComboBox(this);
        m_type->setObjectName(QStringLiteral("scheduleType"));
        // In the order of TASK_TRIGGER_TYPE.
        m_type->addItems({QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Weekly"),
                          QStringLiteral("Monthly")});
        m_time = new QTimeEdit(this);
        m_time->setObjectName(QStringLiteral("startTime"));
        m_time->setDisplayFormat(QStringLiteral("HH:mm"));
        m_date = new QDateEdit(this);
        m_date->setObjectName(QStringLiteral("startDate"));
        m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        m_date->setCalendarPopup(true);
        form->addRow(QStringLiteral("Schedule Task:"), m_type);
        form->addRow(QStringLiteral("Start time:"), m_time);
        form->addRow(QStringLiteral("Start date:"), m_date);
        top->addLayout(form);

        // One layer per schedule type, in the order of the combo box, so that its index selects
        // the layer directly. A single run has nothing more to set and gets an empty widget, which
        // keeps the indexes in step.
        m_boxes = new QStackedWidget(this);
        m_boxes->addWidget(new QWidget(m_boxes));
        m_boxes->addWidget(makeDailyBox());
        m_boxes->addWidget(makeWeeklyBox());
        m_boxes->addWidget(makeMonthlyBox());
        top->addWidget(m_boxes);

        auto* endRow = new QHBoxLayout;
        m_endCheck = checkBox(QStringLiteral("End date:"), this, QStringLiteral("endDateCheck"));
        m_end = new QDateEdit(this);
        m_end->setObjectName(QStringLiteral("endDate"));
        m_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        m_end->setCalendarPopup(true);
        endRow->addWidget(m_endCheck);
        endRow->addWidget(m_end);
        endRow->addStretch();
        top->addLayout(endRow);

        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("triggerText"));
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setFrameShape(QFrame::StyledPanel);
        m_text->setMargin(4);
        top->addWidget(m_text);
        top->addStretch();

        // Connected last, because showControls reads nearly all the controls through fromControls:
        // a signal sent while they are still being made would meet pointers that are not set yet.
        const auto update = [this] { showControls(); };
        connect(m_type, &QComboBox::currentIndexChanged, this, update);
        connect(m_time, &QTimeEdit::timeChanged, this, update);
        connect(m_date, &QDateEdit::dateChanged, this, update);
        connect(m_end, &QDateEdit::dateChanged, this, update);
        connect(m_endCheck, &QCheckBox::toggled, this, update);
        for (QSpinBox* spin : {m_everyDays, m_everyWeeks, m_monthDay})
            connect(spin, &QSpinBox::valueChanged, this, update);
        for (QCheckBox* box : m_weekDays)
            connect(box, &QCheckBox::toggled, this, update);
        for (QCheckBox* box : m_months)
            connect(box, &QCheckBox::toggled, this, update);
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        if (!pDX->m_bSaveAndValidate) {
            loadControls();
            return;
        }
        // The checks work on a local trigger, and m_trigger takes it over only after the last one.
        // No return follows the Fail calls, so this relies on Fail not coming back, as in MFC,
        // where it throws.
        const TASK_TRIGGER t = fromControls();
        // The item itself would accept a weekly trigger without a day, since validTrigger only
        // looks for stray bits. This is the place that insists on one; the months below are
        // handled alike.
        if (t.triggerType == TASK_TIME_TRIGGER_WEEKLY && !(t.daysOfTheWeek & 0x7F)) {
            pDX->PrepareCtrl(m_weekDays[0]);
            pDX->Fail(kNoWeekDay);
        }
        if (t.triggerType == TASK_TIME_TRIGGER_MONTHLYDATE && !(t.months & TASK_ALL_MONTHS)) {
            pDX->PrepareCtrl(m_months[0]);
            pDX->Fail(kNoMonth);
        }
        // An end on the start day itself is accepted. For a single run the check is skipped, as
        // the end box may still be ticked while disabled.
        if (t.triggerType != TASK_TIME_TRIGGER_ONCE && m_endCheck->isChecked() && m_end->date() < m_date->date()) {
            pDX->PrepareCtrl(m_end);
            pDX->Fail(kEndBeforeStart);
        }
        m_trigger = t;
    }

protected:
    void ReadTask() override
    {
        // Reset first, since a page created again must not show leftovers of the earlier visit
        // when the item has no trigger.
        m_trigger = TASK_TRIGGER();
        m_hasTrigger = m_task->GetTriggerCount() > 0 && SUCCEEDED(m_task->GetTrigger(0, &m_trigger));
        // A trigger that exists but has no valid date passes on to the defaults too. m_hasTrigger
        // stays true for it, so WriteTask fills that one instead of adding a second.
        if (beginDate(m_trigger).isValid())
            return;
        // No schedule yet (or a blank trigger): it starts now.
        const QDateTime now = QDateTime::currentDateTime();
        // Date and time come from one reading of the clock, so they cannot fall on either side of
        // midnight. Seconds are dropped: at 14:05:40 the start is 14:05.
        m_trigger.beginYear = WORD(now.date().year());
        m_trigger.beginMonth = WORD(now.date().month());
        m_trigger.beginDay = WORD(now.date().day());
        m_trigger.startHour = WORD(now.time().hour());
        m_trigger.startMinute = WORD(now.time().minute());
    }

    HRESULT WriteTask() override
    {
        // The first trigger of an item gets index 0, the index written below. m_hasTrigger is set
        // at once, so that applying again after a failed SetTrigger or Save does not create
        // another.
        if (!m_hasTrigger) {
            WORD index = 0;
            if (const HRESULT hr = m_task->CreateTrigger(&index); FAILED(hr))
                return hr;
            m_hasTrigger = true;
        }
        return m_task->SetTrigger(0, m_trigger);
    }

private:
    // "before [n] after" over check boxes four to a row, named prefix0...
    QWidget* makeBox(QSpinBox* spin, const QString& before, const QString& after, const QStringList& labels,
                     const QString& prefix, QCheckBox** boxes)
    {
        // The spin box is made by the caller and moved here under the new container. boxes must
        // have room for as many pointers as there are labels; with no labels, as for the daily
        // box, it is not touched and may be null.
        auto* box = new QWidget(this);
        spin->setParent(box);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(before, box));
        row->addWidget(spin);
        row->addWidget(new QLabel(after, box));
        row->addStretch();
        column->addLayout(row);
        auto* grid = new QGridLayout;
        for (int i = 0; i < labels.size(); ++i) {
            boxes[i] = checkBox(labels[i], box, prefix + QString::number(i));
            // Four to a row: box 5 lands in row 1, column 1.
            grid->addWidget(boxes[i], i / 4, i % 4);
        }
        column->addLayout(grid);
        column->addStretch();
        return box;
    }

    QWidget* makeDailyBox()
    {
        m_everyDays = spinBox(this, "everyDays", 999);
        return makeBox(m_everyDays, QStringLiteral("Every"), QStringLiteral("day(s)"), {}, QString(), nullptr);
    }

    QWidget* makeWeeklyBox()
    {
        // Box d matches bit d of daysOfTheWeek, with Sunday at 0. Qt counts Monday as 1 and Sunday
        // as 7, hence the exchange of 0 for 7. The C locale keeps the names English like the other
        // labels.
        QStringList days;
        for (int d = 0; d < 7; ++d)
            days << QLocale::c().dayName(d == 0 ? 7 : d);
        m_everyWeeks = spinBox(this, "everyWeeks", 52);
        return makeBox(m_everyWeeks, QStringLiteral("Every"), QStringLiteral("week(s) on:"), days,
                       QStringLiteral("weekDay"), m_weekDays.data());
    }

    QWidget* makeMonthlyBox()
    {
        // Labels start at January, so box m stands for month m + 1 and for bit m of the months
        // field.
        QStringList months;
        for (int m = 1; m <= 12; ++m)
            months << QLocale::c().monthName(m);
        m_monthDay = spinBox(this, "monthDay", 31);
        return makeBox(m_monthDay, QStringLiteral("Day"), QStringLiteral("of the months:"), months,
                       QStringLiteral("month"), m_months.data());
    }

    static QSpinBox* spinBox(QWidget* parent, const char* name, int max)
    {
        auto* spin = new QSpinBox(parent);
        spin->setObjectName(QLatin1String(name));
        // The lower limit of 1 means an interval taken from these controls meets validTrigger's
        // demand for at least 1; a stored 0 is shown as 1.
        spin->setRange(1, max);
        return spin;
    }

    void loadControls()
    {
        // The reference stays good through the calls below. Their change signals run showControls
        // in between, but that works on a copy and leaves m_trigger alone.
        const TASK_TRIGGER& t = m_trigger;
        const QDate begin = beginDate(t);
        // Index, hour and minute are held within range here, because a job file may carry numbers
        // such as hour 99, which parse accepts and QTime does not.
        m_type->setCurrentIndex(qBound(0, int(t.triggerType), 3));
        m_time->setTime(QTime(qMin<int>(t.startHour, 23), qMin<int>(t.startMinute, 59)));
        m_date->setDate(begin);
        m_everyDays->setValue(t.daysInterval);
        m_everyWeeks->setValue(t.weeksInterval);
        // A weekly or monthly box never seen before starts from the start date.
        const WORD weekDays = t.daysOfTheWeek ? t.daysOfTheWeek : WORD(1u << (begin.dayOfWeek() % 7));
        // When no weekday is stored, the start date supplies one: Wednesday is 3 in Qt and gives
        // bit 3, the value 8, while Sunday's 7 becomes 0 through the remainder and gives bit 0.
        for (int d = 0; d < 7; ++d)
            m_weekDays[std::size_t(d)]->setChecked((weekDays & (1u << d)) != 0);
        const int day = firstDay(t.days);
        m_monthDay->setValue(day ? day : begin.day());
        // No month stored means the box was never filled in, and it then starts with all twelve
        // ticked.
        const WORD months = t.months ? t.months : TASK_ALL_MONTHS;
        for (int m = 0; m < 12; ++m)
            m_months[std::size_t(m)]->setChecked((months & (1u << m)) != 0);
        const bool hasEnd = (t.flags & TASK_TRIGGER_FLAG_HAS_END_DATE) != 0;
        m_endCheck->setChecked(hasEnd);
        // Without a stored end the field begins at the start date, a value that passes the check
        // against the start if the box is ticked straight away.
        m_end->setDate(hasEnd ? QDate(t.endYear, t.endMonth, t.endDay) : begin);
        // Called explicitly, since the setters above send a signal only when a value really
        // changes, and there may have been no change.
        showControls();
    }

    // The trigger as the controls set it; what they do not show stays.
    TASK_TRIGGER fromControls() const
    {
        // Starting from the stored trigger keeps its unshown flag bits and the settings of the
        // other schedule types.
        TASK_TRIGGER t = m_trigger;
        const QDate begin = m_date->date();
        t.beginYear = WORD(begin.year());
        t.beginMonth = WORD(begin.month());
        t.beginDay = WORD(begin.day());
        t.startHour = WORD(m_time->time().hour());
        t.startMinute = WORD(m_time->time().minute());
        t.triggerType = TASK_TRIGGER_TYPE(m_type->currentIndex());
        if (m_endCheck->isChecked()) {
            const QDate end = m_end->date();
            t.flags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
            t.endYear = WORD(end.year());
            t.endMonth = WORD(end.month());
            t.endDay = WORD(end.day());
        } else {
            // Only the flag marks an end date as present; the old end fields stay behind and count
            // for nothing without it.
            t.flags &= ~TASK_TRIGGER_FLAG_HAS_END_DATE;
        }
        // Just the fields of the chosen type are taken over. Switching from weekly to daily
        // therefore leaves the stored weekdays as they were.
        switch (t.triggerType) {
        case TASK_TIME_TRIGGER_DAILY: t.daysInterval = WORD(m_everyDays->value()); break;
        case TASK_TIME_TRIGGER_WEEKLY:
            t.weeksInterval = WORD(m_everyWeeks->value());
            t.daysOfTheWeek = 0;
            for (int d = 0; d < 7; ++d)
                if (m_weekDays[std::size_t(d)]->isChecked())
                    t.daysOfTheWeek |= WORD(1u << d);
            break;
        // With days 5 and 15 stored (0x4010) the spin box shows 5. Left at 5, both days remain;
        // moved to 7, the field becomes 1 << 6, day 7 alone.
        case TASK_TIME_TRIGGER_MONTHLYDATE:
            // Further days of a trigger made elsewhere stay while the first is kept.
            if (m_monthDay->value() != firstDay(t.days))
                t.days = DWORD(1u << (m_monthDay->value() - 1));
            t.months = 0;
            for (int m = 0; m < 12; ++m)
                if (m_months[std::size_t(m)]->isChecked())
                    t.months |= WORD(1u << m);
            break;
        default: break;
        }
        return t;
    }

    // Runs after each change of a control and at the end of loading. It brings the visible layer,
    // the enabled state of the end date and the description in line with the controls, and does
    // not validate: with no weekday ticked the text says "no day" until OK refuses it.
    void showControls()
    {
        const int type = m_type->currentIndex();
        m_boxes->setCurrentIndex(type);
        // A single run has no end.
        const bool repeats = type != TASK_TIME_TRIGGER_ONCE;
        m_endCheck->setEnabled(repeats);
        m_end->setEnabled(repeats && m_endCheck->isChecked());
        m_text->setText(DescribeTrigger(fromControls()));
    }

    QComboBox* m_type;
    QTimeEdit* m_time;
    QDateEdit* m_date;
    QStackedWidget* m_boxes;
    QSpinBox* m_everyDays = nullptr;
    QSpinBox* m_everyWeeks = nullptr;
    QSpinBox* m_monthDay = nullptr;
    std::array<QCheckBox*, 7> m_weekDays{};
    std::array<QCheckBox*, 12> m_months{};
    QCheckBox* m_endCheck;
    QDateEdit* m_end;
    QLabel* m_text;

    // Written by ReadTask and by a successful DoDataExchange, and read by WriteTask.
    TASK_TRIGGER m_trigger;
    bool m_hasTrigger = false;
};

// The bits this page owns. TASK_FLAG_DISABLED belongs to the first page and has to stay out, or
// applying this page would enable a disabled job.
constexpr DWORD kSettingsFlags =
    TASK_FLAG_DELETE_WHEN_DONE | TASK_FLAG_DONT_START_IF_ON_BATTERIES | TASK_FLAG_KILL_IF_GOING_ON_BATTERIES;

class CSettingsPage final : public CTaskPageBase {
public:
    CSettingsPage(std::shared_ptr<ITask> task, bool persist)
        : CTaskPageBase(QStringLiteral("Settings"), std::move(task), persist)
    {
        auto* top = new QVBoxLayout(this);
        auto* done = new QGroupBox(QStringLiteral("Scheduled task completed"), this);
        auto* doneColumn = new QVBoxLayout(done);
        m_deleteWhenDone = checkBox(QStringLiteral("Delete the task if it is not scheduled to run again"), done,
                                    QStringLiteral("deleteWhenDone"));
        doneColumn->addWidget(m_deleteWhenDone);
        auto* power = new QGroupBox(QStringLiteral("Power management"), this);
        auto* powerColumn = new QVBoxLayout(power);
        m_noStart = checkBox(QStringLiteral("Don't start the task if the computer is running on batteries"), power,
                             QStringLiteral("noStartOnBatteries"));
        m_stop = checkBox(QStringLiteral("Stop the task if battery mode begins"), power,
                          QStringLiteral("stopOnBatteries"));
        powerColumn->addWidget(m_noStart);
        powerColumn->addWidget(m_stop);
        top->addWidget(done);
        top->addWidget(power);
        top->addStretch();
    }

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Check(pDX, m_deleteWhenDone, m_bDeleteWhenDone);
        DDX_Check(pDX, m_noStart, m_bNoStart);
        DDX_Check(pDX, m_stop, m_bStop);
    }

protected:
    void ReadTask() override
    {
        const DWORD flags = Flags();
        // The masked bit may have any position; converting to bool turns a nonzero value into
        // true.
        m_bDeleteWhenDone = flags & TASK_FLAG_DELETE_WHEN_DONE;
        m_bNoStart = flags & TASK_FLAG_DONT_START_IF_ON_BATTERIES;
        m_bStop = flags & TASK_FLAG_KILL_IF_GOING_ON_BATTERIES;
    }

    HRESULT WriteTask() override
    {
        // Each unticked box contributes 0, and since its bit is in the mask, WriteFlags clears it.
        return WriteFlags(kSettingsFlags, (m_bDeleteWhenDone ? TASK_FLAG_DELETE_WHEN_DONE : 0)
                                              | (m_bNoStart ? TASK_FLAG_DONT_START_IF_ON_BATTERIES : 0)
                                              | (m_bStop ? TASK_FLAG_KILL_IF_GOING_ON_BATTERIES : 0));
    }

private:
    QCheckBox* m_deleteWhenDone;
    QCheckBox* m_noStart;
    QCheckBox* m_stop;
    bool m_bDeleteWhenDone = false;
    bool m_bNoStart = false;
    bool m_bStop = false;
};

} // namespace

HRESULT GetTaskPage(const std::shared_ptr<ITask>& task, TASKPAGE page, bool persistChanges,
                    std::unique_ptr<CPropertyPage>* out)
{
    // The pointer is checked before the test fault is taken, so a call without one does not use up
    // a fault waiting for its nth call.
    if (!out)
        return E_POINTER;
    // Cleared before anything can fail, so after an error the caller holds no page rather than an
    // earlier one.
    out->reset();
    if (const HRESULT hr = TakeTaskSchedulerFault("GetTaskPage"); FAILED(hr))
        return hr;
    if (!task)
        return E_INVALIDARG;
    // An enum variable can hold a number outside its names; such a value matches no case and ends
    // at the last return.
    switch (page) {
    case TASKPAGE_TASK: *out = std::make_unique<CTaskMainPage>(task, persistChanges); return S_OK;
    case TASKPAGE_SCHEDULE: *out = std::make_unique<CSchedulePage>(task, persistChanges); return S_OK;
    case TASKPAGE_SETTINGS: *out = std::make_unique<CSettingsPage>(task, persistChanges); return S_OK;
    }
    return E_INVALIDARG;
}
