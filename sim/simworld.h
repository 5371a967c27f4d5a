#pragma once
// Makes the lab's hosts the world the program talks to: object creation on
// a host and the share functions resolve to the lab.

#include "sim/lab.h"

#include <memory>

// Registers every host of the lab with the class registry (names compared
// without case) and installs the lab's share provider. A host that cannot
// be reached is left out (creation answers 0x800706BA); one without the
// product server is known without its class (REGDB_E_CLASSNOTREG). Hosts a
// previous call registered are withdrawn first.
void RegisterSimWorld(std::shared_ptr<Lab> lab);
// Withdraws what RegisterSimWorld registered.
void UnregisterSimWorld();
