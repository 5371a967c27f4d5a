#pragma once
// The lab's records in lab.json (the format is in lab.h): every record kind
// read from and written to JSON, the keys this version does not know kept
// as they were loaded.

#include "sim/lab.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <vector>

// The hosts and the other top-level keys of lab.json's bytes; false with
// *error naming the file and the first bad value met.
bool ParseLab(const QString& file, const QByteArray& bytes, std::vector<LabHost>* hosts, QJsonObject* top,
              QString* error);
// The host as lab.json holds it, written over the object it was loaded from.
QJsonObject WriteLabHost(const LabHost& host);
