#pragma once
// Stand-in for the service control manager: whether a service is installed
// on a computer. The computers and their services come from a provider the
// simulated world registers; without one only this computer is known, and
// it has no services.

#include "platform/win/win.h"

#include <QString>

#include <memory>

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;

constexpr LONG ERROR_SERVICE_DOES_NOT_EXIST = 1060;

// The computer a machine argument names ("\\HOST" and "HOST" alike; empty
// is this computer).
QString MachineName(const QString& machine);
bool IsLocalMachine(const QString& machine);

class IServiceControlProvider {
public:
    virtual ~IServiceControlProvider() = default;
    // ERROR_SUCCESS when the manager of machine (empty = this computer) may
    // be opened with that access, else the Win32 status.
    virtual LONG openManager(const QString& machine, DWORD access) const = 0;
    // The same for one service of that machine.
    virtual LONG openService(const QString& machine, const QString& service, DWORD access) const = 0;
};

void SetServiceControlProvider(std::shared_ptr<IServiceControlProvider> provider);
std::shared_ptr<IServiceControlProvider> ServiceControlProvider();

// An open manager or service; closed when it goes.
class ScHandle {
public:
    ScHandle() = default;
    explicit operator bool() const { return m_open; }
    const QString& machine() const { return m_machine; }

private:
    friend ScHandle OpenSCManager(const QString&, DWORD, LONG*);
    friend ScHandle OpenService(const ScHandle&, const QString&, DWORD, LONG*);
    QString m_machine;
    bool m_open = false;
};

// Invalid handles with *error set when the open fails.
ScHandle OpenSCManager(const QString& machine, DWORD access, LONG* error = nullptr);
ScHandle OpenService(const ScHandle& manager, const QString& service, DWORD access, LONG* error = nullptr);
