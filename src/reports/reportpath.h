#pragma once
// Where a report of the share lies on this machine.

#include <QString>

// The local file of "\\host\share\folder\name": the share is found as the
// host resolves it, the folder and the name are taken as listed, letter for
// letter, so a report is never mistaken for another whose name differs in
// case only. A local path is returned as it is; empty for a share that
// cannot be reached or a name that would leave the share.
QString ReportLocalPath(const QString& path);
