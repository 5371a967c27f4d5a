#pragma once
// The storage monitoring service of a lab host and its JSON form, under the
// host's "monitor" key (absent = the host has no such service):
//
//   monitor: {
//     installed        [true]  false: the service control manager does not
//                              know the service and creation gives
//                              REGDB_E_CLASSNOTREG
//     creationFailure  [0]     every creation of the object fails with this
//     ready            [true]  what IsReady answers
//     nullRecord       [false] GetFractSpacePolicies answers S_OK and no record
//     faults: {"<Method>": {hr, description, delayMs}}  "*" = every method
//     defaultPolicy: {enableAutoDelete, deleteTriggerPercent, backupsToRetain,
//                     reserved, disableDatabaseTriggerPercent}
//     opaque: [4 numbers]
//     hosts: [{name, state, volumes: [{name, state, policyApplies,
//              fractionalReservePercent, snapshotAutoDelete, opaque14,
//              usedReserveBytes, availableReserveBytes,
//              reserveAvailablePercent, policy: {...}, opaque40: [4],
//              luns: [{name, opaque04, state,
//                      mountPoints: [{path, state}]}]}]}]
//   }
//
// Byte counts may be numbers or strings ("0xFFFFFFFFFFFFFFFF" = not
// available). Keys this version does not know are kept when the lab is saved.

#include "interfaces/kvrfractspace.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The fault a table (keyed by lower-case method name) holds for a method,
// else the one for every method ("*").
template <class Faults>
std::optional<typename Faults::mapped_type> FaultOf(const Faults& faults, const QString& method)
{
    auto it = faults.constFind(method.toLower());
    if (it == faults.constEnd())
        it = faults.constFind(QStringLiteral("*"));
    if (it == faults.constEnd())
        return std::nullopt;
    return *it;
}

struct LabMonitorFault {
    HRESULT hr = S_OK;
    QString description; // empty = no error information
    int delayMs = 0;
};

struct LabMonitor {
    bool installed = true;
    HRESULT creationFailure = S_OK;
    bool ready = true;
    bool nullRecord = false;
    QHash<QString, LabMonitorFault> faults; // keyed by lower-case method name
    KVR_FRACTIONAL_SPACE_SETTINGS settings;
    QJsonObject extra; // as loaded

    std::optional<LabMonitorFault> fault(const QString& method) const;
};

// Null with *where (the key) and *what (the problem) for a bad value.
std::optional<LabMonitor> ReadLabMonitor(const QJsonValue& value, const QString& at, QString* where, QString* what);
// Written over the object it was loaded from.
QJsonObject WriteLabMonitor(const LabMonitor& monitor);
