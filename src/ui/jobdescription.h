#pragma once
// The job descriptions the status dialog writes before a run starts: what
// will be done, on what, with which options. Each line is appended to the
// status pane with code 0 (so it ends with a line end); an empty string is
// an empty line. The backup description also yields the counts the task
// list and the progress total are built from.

#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrrequests.h"
#include "ui/tasklist.h"

#include <QString>
#include <QStringList>

#include <vector>

struct KvrBackupJob {
    QStringList lines;
    KvrTaskTable tasks; // the backup or verification table
    int groups = 0;     // listed (selected) storage groups: G
    int databases = 0;  // their databases
    int sets = 0;       // backup sets of the selection: S
};

// info may be null (no group is listed then). selection: one flag per
// storage group of info. The throttling lines follow the request's I/O
// count (0 = not enabled), which is what the server is given.
KvrBackupJob DescribeBackupJob(const KVR_EXCHANGE_INFO* info, const std::vector<DWORD>& selection,
                               const KVR_BACKUP_REQUEST& request, bool verifyOnly, const QString& commandHost,
                               const QString& commandPath, const QString& commandArguments, bool exchange55,
                               bool vss);

// group (the backup's group record) may be null: the request's names stand
// in and what only the record knows reads "unknown".
QStringList DescribeRestoreJob(const KVR_RESTORE_REQUEST& request, const KVR_STORAGE_GROUP* group,
                               const QString& snapshotName, const QString& reportName, bool exchange55);

// Nothing at all without a record.
QStringList DescribeConfigureJob(const KVR_EXCHANGE_INFO* info, bool exchange55);

// An age in days as whole days, hours, minutes and seconds, rounded to the
// nearest second. Ages too large for seconds to count keep their whole days
// only; a value that is not finite reads as 0.
struct KvrAgeParts {
    double days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
KvrAgeParts SplitAgeInDays(double days);

// True when the configuration moves any database, log, system, MTA or SMTP
// file (paths compared without case); Drevlin changes alone move nothing.
bool ConfigurationMovesFiles(const KVR_EXCHANGE_INFO& info);
