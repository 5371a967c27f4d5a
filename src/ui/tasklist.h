#pragma once
// The status dialog's task list and progress model, without widgets: the
// task tables each run reports its steps against, the rows built from
// them, the marker that moves along the rows as the server's steps arrive,
// the progress bar's arithmetic and the elapsed-time clock. The dialog
// mirrors the rows into its list view.
//
// The simulated server reports the step codes of these tables in table
// order, and as many progress lines as the totals of kvrprogress.h count.

#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrevents.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrprogress.h"
#include "interfaces/kvrrequests.h"

#include <QString>
#include <QStringList>

#include <vector>

// One task of a table: the name shown and the step code the server reports.
struct KvrTask {
    QString name;
    DWORD code = 0;
    friend bool operator==(const KvrTask&, const KvrTask&) = default;
};
using KvrTaskTable = std::vector<KvrTask>;

// --- task tables (tasktables.cpp) ---
KvrTaskTable BackupTaskTable(const KVR_BACKUP_REQUEST& request, bool vss, bool exchange55);
KvrTaskTable VerifyTaskTable();
// group and laterLogs may be null.
KvrTaskTable BuildRestoreTasks(const KVR_RESTORE_REQUEST& request, bool vss, bool exchange55,
                               const KVR_STORAGE_GROUP* group, const KVR_LOG_FOLDER_LIST* laterLogs);
// The two tasks repeated per storage group.
KvrTaskTable ConfigureTaskTable();

// Row images: the list's icons, and 3 for "no icon" (pending).
enum KvrTaskImage : int { KVR_IMAGE_DONE = 0, KVR_IMAGE_CURRENT = 1, KVR_IMAGE_FAILED = 2, KVR_IMAGE_PENDING = 3 };

struct KvrTaskRow {
    QString text;
    DWORD code = 0;     // 0 for a header row
    int image = KVR_IMAGE_PENDING;
    bool failed = false; // failure mark, kept apart from the code
    bool selected = false;
    bool focused = false;
};

// The rows of each run kind. sets and groups as the job description
// counted them; repeat is the verification's N (truncated, at least 1).
std::vector<KvrTaskRow> BackupTaskRows(const KvrTaskTable& table, int sets);
std::vector<KvrTaskRow> VerifyTaskRows(const KvrTaskTable& table, int groups, double repeat, bool exchange55);
std::vector<KvrTaskRow> RestoreTaskRows(const KvrTaskTable& table);
std::vector<KvrTaskRow> ConfigureTaskRows(const KvrTaskTable& perGroup, int groups);

// --- the marker (taskmarker.cpp) ---
// Moves along the rows as task-step codes arrive. Every change says which
// rows it touched, so the view updates only those.
class KvrTaskMarker {
public:
    KvrTaskMarker() = default;
    // verifyBlocks: rows come in blocks of a header and entriesPerBlock
    // tasks (a verification-only run).
    void Reset(std::vector<KvrTaskRow> rows, bool verifyBlocks = false, int entriesPerBlock = 0);

    const std::vector<KvrTaskRow>& Rows() const { return m_rows; }
    int CurrentRow() const { return m_row; }
    // The block of the storage group being verified (KvrNotifyCurrentSGofEse).
    void SetCurrentBlock(int block) { m_block = block; }
    int CurrentBlock() const { return m_block; }

    // A task-step event; returns the rows whose state changed.
    std::vector<int> AdvanceTaskRow(DWORD code);
    // The last step: the last row done (or failed), deselected.
    std::vector<int> LastTaskStep(bool failed);
    // The last step of a cancelled run: only the row it stopped on is
    // marked failed; the rows it never reached stay pending.
    std::vector<int> StoppedAtCurrentRow();
    // The row to scroll into view after the last move (-1 for none).
    int ScrollTarget(int rowsPerPage) const;

private:
    std::vector<int> AdvanceVerifyTaskRow(DWORD code);
    std::vector<KvrTaskRow> m_rows;
    bool m_verifyBlocks = false;
    int m_entries = 0;
    int m_row = 0;
    int m_block = 0;
};

// --- the progress bar's model (taskmarker.cpp) ---
class KvrProgressModel {
public:
    void Begin(int total);          // T (at least 1), C = 0, position 0
    int Total() const { return m_total; }
    int Current() const { return m_current; }
    int Position() const { return m_position; }
    int RangeUpper() const { return m_total * 100; }

    // A text event of the given code; true when the creep timer should run
    // afterwards, false when it should stop.
    bool OnText(LONG code);
    // The creep timer's tick.
    void OnCreep();
    // The last step: the bar is full.
    void OnLastStep();

private:
    int m_total = 1;
    int m_current = 0;
    int m_position = 0;
};

// The elapsed time since the start, one tick a second.
struct KvrElapsedClock {
    WORD seconds = 0;
    WORD minutes = 0;
    WORD hours = 0;
    void Reset() { seconds = minutes = hours = 0; }
    void Tick();
    QString Text() const; // "%.02d:%.02d:%.02d"
};
