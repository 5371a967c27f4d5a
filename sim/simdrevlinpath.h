#pragma once
// The host's check of a Drevlin directory a user typed.

#include "platform/com/com.h"
#include "sim/lab.h"

#include <QString>

// S_OK for an absolute path on one of the host's drives without "." or
// ".." components; else the failure with its error information set.
HRESULT CheckTypedDrevlinDir(const LabHost& host, const QString& dir);
