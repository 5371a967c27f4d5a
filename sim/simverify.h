#pragma once
// The simulated host as a verification computer: which host a verification
// runs on, and the record it leaves there.

#include "sim/lab.h"

// The lab host a verification of `self` runs on: `self` when no other
// computer is named, else that computer, which must be a reachable host with
// the product's server (the failure sets the error information).
HRESULT ResolveVerificationHost(const Lab& lab, const LabHost& self, const QString& computer, QString* hostName);

// Appends the run to the host's verificationRuns.
bool RecordVerificationRun(Lab& lab, const QString& hostName, const LabVerificationRun& run, QString* error);
