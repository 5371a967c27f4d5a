/*
 * Moves a marker along the task rows as step codes arrive, and works out the progress bar's
 * position and the elapsed time. Reset loads the rows; AdvanceTaskRow then tries the row after the
 * current one and searches further only if the code does not match. LastTaskStep or
 * StoppedAtCurrentRow settles the end of the run. Row changes made after Reset go through
 * RowChanges, so callers get the indices of the rows to redraw. The progress model and the clock
 * share no state with the marker.
 */
#include "ui/tasklist.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Text and code are left out because no move changes them.
bool SameState(const KvrTaskRow& a, const KvrTaskRow& b)
{
    return a.image == b.image && a.failed == b.failed && a.selected == b.selected && a.focused == b.focused;
}

// Remembers each row before its first change, so only rows whose state
// really differs at the end are reported.
class RowChanges {
public:
    // Holds a reference to the rows, so they must not be replaced or resized while this object
    // lives.
    explicit RowChanges(std::vector<KvrTaskRow>& rows) : m_rows(rows) {}

    // Only the first touch saves a copy, so a row changed and then changed back is not reported.
    // The reference returned leads into the rows, not the saved copies, and stays valid when more
    // rows are touched. The index must be in range.
    KvrTaskRow& Touch(int index)
    {
        const auto seen = std::find_if(m_before.begin(), m_before.end(),
                                       [index](const auto& entry) { return entry.first == index; });
        if (seen == m_before.end())
            m_before.emplace_back(index, m_rows[static_cast<size_t>(index)]);
        return m_rows[static_cast<size_t>(index)];
    }

    std::vector<int> Changed() const
    {
        std::vector<int> changed;
        for (const auto& [index, before] : m_before) {
            if (!SameState(before, m_rows[static_cast<size_t>(index)]))
                changed.push_back(index);
        }
        // Rows are touched in the order a move needs, such as the old row before an earlier one
        // that loses the focus, so the indices are sorted here.
        std::sort(changed.begin(), changed.end());
        return changed;
    }

private:
    std::vector<KvrTaskRow>& m_rows;
    std::vector<std::pair<int, KvrTaskRow>> m_before;
};

int RowCount(const std::vector<KvrTaskRow>& rows)
{
    return static_cast<int>(std::min<size_t>(rows.size(), INT_MAX));
}

// For these codes a jump means that the rows in between were skipped. The caller turns
// KVR_STEP_BACKUP_COMPLETE_ALT into its plain code beforehand.
bool IsCompletingStep(DWORD code)
{
    return code == KVR_STEP_BACKUP_COMPLETE || code == KVR_STEP_RESTORE_COMPLETE ||
           code == KVR_STEP_CONFIGURE_COMPLETE || code == KVR_STEP_VERIFY_COMPLETE;
}

// Returns the first match between first and last inclusive, or -1. Both ends are clamped to the
// rows, so an empty list or a reversed range finds nothing.
int FindCode(const std::vector<KvrTaskRow>& rows, int first, int last, DWORD code)
{
    first = std::max(first, 0);
    last = std::min(last, RowCount(rows) - 1);
    for (int i = first; i <= last; ++i) {
        if (rows[static_cast<size_t>(i)].code == code)
            return i;
    }
    return -1;
}

// The row left behind is done, unless a failure was marked on it. A
// completing row that KVR_STEP_BACKUP_COMPLETE_ALT left showing the arrow
// unselected counts as current too, or an earlier backup set would keep its
// arrow for good.
void LeaveRow(RowChanges& changes, const std::vector<KvrTaskRow>& rows, int row)
{
    if (row < 0 || row >= RowCount(rows))
        return;
    const KvrTaskRow& leaving = rows[static_cast<size_t>(row)];
    // After Reset the marker stands on row 0 without having run it. A row that is neither selected
    // nor current is left alone, so it is not shown as done.
    if (!leaving.selected && leaving.image != KVR_IMAGE_CURRENT)
        return;
    KvrTaskRow& r = changes.Touch(row);
    r.image = r.failed ? KVR_IMAGE_FAILED : KVR_IMAGE_DONE;
    r.selected = false;
}

// The old row is left before current is overwritten. If target is that same row, it is marked done
// and then current again, and its failure mark survives for the next LeaveRow.
void PlainMove(RowChanges& changes, std::vector<KvrTaskRow>& rows, int& current, int target)
{
    LeaveRow(changes, rows, current);
    current = target;
    // The list has one focus: taking it here drops it elsewhere.
    for (int i = 0; i < RowCount(rows); ++i) {
        if (i != target && rows[static_cast<size_t>(i)].focused)
            changes.Touch(i).focused = false;
    }
    KvrTaskRow& r = changes.Touch(target);
    r.image = KVR_IMAGE_CURRENT;
    r.selected = true;
    r.focused = true;
}

// The rows jumped over never ran: they are red, and so is the completing
// row until the last step settles it.
void JumpToCompletion(RowChanges& changes, std::vector<KvrTaskRow>& rows, int& current, int target, bool alternate)
{
    if (target < current)
        LeaveRow(changes, rows, current); // a backward jump skips nothing
    // The current row counts as skipped too: going from row 2 to row 5 fails rows 2, 3 and 4.
    for (int i = std::max(current, 0); i < target; ++i) {
        KvrTaskRow& r = changes.Touch(i);
        r.image = KVR_IMAGE_FAILED;
        r.failed = true;
        r.selected = false;
    }
    current = target;
    KvrTaskRow& r = changes.Touch(target);
    // The red here is the image alone. The failed flag is not set, so LastTaskStep(false) can
    // still turn the row to done.
    r.image = alternate ? KVR_IMAGE_CURRENT : KVR_IMAGE_FAILED;
    r.selected = false;
}

// The row stays selected and current. The flag keeps it red when LeaveRow later handles it.
void MarkFailed(RowChanges& changes, int row)
{
    KvrTaskRow& r = changes.Touch(row);
    r.image = KVR_IMAGE_FAILED;
    r.failed = true;
}

} // namespace

void KvrTaskMarker::Reset(std::vector<KvrTaskRow> rows, bool verifyBlocks, int entriesPerBlock)
{
    m_rows = std::move(rows);
    m_verifyBlocks = verifyBlocks;
    m_entries = std::max(entriesPerBlock, 0);
    m_row = 0;
    m_block = 0;
}

// The search starts at the current row and never goes back, so a code that recurs in several
// backup sets cannot land on an earlier set. A code that is not found changes nothing and returns
// no rows.
std::vector<int> KvrTaskMarker::AdvanceTaskRow(DWORD code)
{
    if (m_verifyBlocks)
        return AdvanceVerifyTaskRow(code);

    const bool alternate = code == KVR_STEP_BACKUP_COMPLETE_ALT;
    const DWORD k = alternate ? KVR_STEP_BACKUP_COMPLETE : code;
    const int count = RowCount(m_rows);
    // Header rows carry 0: no step lands on them.
    if (k == 0 || m_row < 0 || m_row >= count)
        return {};

    RowChanges changes(m_rows);
    const KvrTaskRow& current = m_rows[static_cast<size_t>(m_row)];
    // A failure report does not move the marker. It marks the current row if that is a
    // verification step and is ignored otherwise.
    if (k == KVR_STEP_VERIFY_FAILED) {
        if (current.code == KVR_STEP_RESTORE_VERIFY_DB || current.code == KVR_STEP_VERIFY_DB)
            MarkFailed(changes, m_row);
        return changes.Changed();
    }

    int target = m_row + 1;
    bool jump = false;
    if (target >= count || m_rows[static_cast<size_t>(target)].code != k) {
        target = FindCode(m_rows, m_row, count - 1, k);
        if (target < 0)
            return {};
        jump = true;
    }
    // A jump to any other step just marks the row it leaves; the rows passed over stay pending.
    if (jump && IsCompletingStep(k))
        JumpToCompletion(changes, m_rows, m_row, target, alternate);
    else
        PlainMove(changes, m_rows, m_row, target);
    return changes.Changed();
}

// The search covers the whole block set by SetCurrentBlock, not just the rows ahead, so a repeated
// verification can move the marker back. The block must therefore be set before its steps arrive.
std::vector<int> KvrTaskMarker::AdvanceVerifyTaskRow(DWORD code)
{
    const int count = RowCount(m_rows);
    if (code == 0 || m_row < 0 || m_row >= count)
        return {};

    RowChanges changes(m_rows);
    if (code == KVR_STEP_VERIFY_FAILED) {
        if (m_rows[static_cast<size_t>(m_row)].code == KVR_STEP_VERIFY_INTEGRITY)
            MarkFailed(changes, m_row);
        return changes.Changed();
    }

    int target = m_row + 1;
    bool jump = false;
    if (target >= count || m_rows[static_cast<size_t>(target)].code != code) {
        target = -1;
        if (m_block >= 0) {
            // A block takes m_entries + 1 rows with its header. With 5 entries, block 2 has its
            // header at row 12 and its tasks at rows 13 to 17. The 64-bit arithmetic keeps a large
            // block number from overflowing.
            const qint64 first = qint64(m_entries + 1) * m_block + 1;
            const qint64 last = first + m_entries - 1;
            if (first < count)
                target = FindCode(m_rows, int(first), int(std::min<qint64>(last, count - 1)), code);
        }
        if (target < 0)
            return {};
        jump = true;
    }
    const bool completing = jump && code == KVR_STEP_VERIFY_COMPLETE;
    if (completing)
        JumpToCompletion(changes, m_rows, m_row, target, false);
    else
        PlainMove(changes, m_rows, m_row, target);

    if (code == KVR_STEP_VERIFY_CONNECT_LUN) {
        // A new repetition: its later steps are pending again, but a failure
        // of an earlier repetition stays visible.
        const int end = std::min(m_row + std::max(m_entries - 2, 0), count - 1);
        // With 5 entries and the marker on row 13, rows 14 to 16 are reset and row 17, the block's
        // last, is not.
        for (int i = m_row + 1; i <= end; ++i) {
            if (!m_rows[static_cast<size_t>(i)].failed)
                changes.Touch(i).image = KVR_IMAGE_PENDING;
        }
    }

    // No later row will cause this one to be left, so it is settled at once. After a completing
    // jump it stays red until LastTaskStep.
    if (!completing && m_row == count - 1) {
        KvrTaskRow& r = changes.Touch(m_row);
        r.image = r.failed ? KVR_IMAGE_FAILED : KVR_IMAGE_DONE;
        r.selected = false;
    }
    return changes.Changed();
}

// Works on the last row wherever the marker stands, and does not move the marker. A failure marked
// there earlier stays, even when failed is false.
std::vector<int> KvrTaskMarker::LastTaskStep(bool failed)
{
    if (m_rows.empty())
        return {};
    RowChanges changes(m_rows);
    KvrTaskRow& r = changes.Touch(RowCount(m_rows) - 1);
    if (failed)
        r.failed = true;
    r.image = r.failed ? KVR_IMAGE_FAILED : KVR_IMAGE_DONE;
    r.selected = false;
    return changes.Changed();
}

std::vector<int> KvrTaskMarker::StoppedAtCurrentRow()
{
    if (m_row < 0 || m_row >= RowCount(m_rows))
        return {};
    const KvrTaskRow& current = m_rows[static_cast<size_t>(m_row)];
    // Before its first step a run has no running row.
    if (current.image != KVR_IMAGE_CURRENT && !current.selected)
        return {};
    RowChanges changes(m_rows);
    KvrTaskRow& r = changes.Touch(m_row);
    r.failed = true;
    r.image = KVR_IMAGE_FAILED;
    r.selected = false;
    return changes.Changed();
}

int KvrTaskMarker::ScrollTarget(int rowsPerPage) const
{
    const int count = RowCount(m_rows);
    if (count == 0)
        return -1;
    // Aims half a page past the current row so that coming steps show too: row 10 with 8 rows a
    // page gives 14, or 11 if there are only 12 rows.
    const qint64 row = qint64(m_row) + std::max(rowsPerPage, 0) / 2;
    return int(std::clamp<qint64>(row, 0, count - 1));
}

void KvrProgressModel::Begin(int total)
{
    // The range is total x 100 in an int.
    m_total = std::clamp(total, 1, INT_MAX / 100);
    m_current = 0;
    m_position = 0;
}

bool KvrProgressModel::OnText(LONG code)
{
    const double upper = double(m_total) * 100.0;
    if (KvrIsStepBoundary(code)) {
        // With a total of 4, successive boundaries put the position at 0, 100 and 200 while the
        // current step goes to 1, 2 and 3. Further ones change nothing.
        if (m_current < m_total - 1) {
            m_position = m_current * 100;
            ++m_current;
        }
        return false;
    }
    if (code == KVR_EVENT_STEP_WORKING) {
        // Stops at 98% of the range, 392 of 400 for a total of 4, so the bar is not full before
        // the last step.
        if (m_position < upper * 0.98)
            ++m_position;
        if (m_current < m_total - 1)
            ++m_current;
        return true;
    }
    // Other text creeps towards the current step's end: with a total of 4, step 2 stops at 196,
    // while step 3, the highest, may go on to 392.
    const int boundary = m_current < m_total - 1 ? m_current : m_total;
    if (m_position < double(boundary) * 100.0 * 0.98)
        ++m_position;
    return false;
}

void KvrProgressModel::OnCreep()
{
    const int upper = RangeUpper();
    // A tick may overshoot the step slightly, as from 98 to 103 at step 1, after which ticks do
    // nothing until the step rises.
    if (m_position < upper && m_position < m_current * 100)
        m_position = std::min(m_position + 5, upper);
}

void KvrProgressModel::OnLastStep()
{
    // The only place where the position reaches the upper end of the range.
    m_position = RangeUpper();
}

void KvrElapsedClock::Tick()
{
    // Carries upwards, so 00:59:59 becomes 01:00:00. Hours do not wrap into days.
    if (++seconds > 59) {
        seconds = 0;
        if (++minutes >= 60) {
            minutes = 0;
            ++hours;
        }
    }
}

QString KvrElapsedClock::Text() const
{
    // The precision pads to two digits without cutting longer numbers, so 100 hours shows three.
    return QString::asprintf("%.02d:%.02d:%.02d", int(hours), int(minutes), int(seconds));
}
