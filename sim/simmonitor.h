#pragma once
// The storage monitoring service of a simulated host, reached like the
// product server: an object of its own on the host. Every call clears the
// thread's error information, plays the host's monitor fault for the method
// (delay, code, description), then answers from the lab. The service control
// manager of the lab's hosts answers whether the service is installed.

#include "interfaces/kvrfractspace.h"
#include "platform/services/scm.h"
#include "sim/lab.h"

#include <memory>

class SimKovarService : public ComObject<IKovarService> {
public:
    SimKovarService(std::shared_ptr<Lab> lab, QString host);

    HRESULT QueryInterface(const IID& iid, void** out) override;
    HRESULT GetFractSpacePolicies(KVR_FRACTIONAL_SPACE_SETTINGS** settings) override;
    HRESULT SetFractSpacePolicies(const KVR_FRACTIONAL_SPACE_SETTINGS* settings) override;
    HRESULT Reserved5() override;
    HRESULT IsReady(BOOL* ready) override;

private:
    ~SimKovarService() override = default;
    // S_OK with the host's monitor in *monitor, or the call's answer.
    HRESULT enter(const char* method, std::optional<LabMonitor>* monitor);

    const std::shared_ptr<Lab> m_lab;
    const QString m_host;
};

class SimServiceControlProvider : public IServiceControlProvider {
public:
    explicit SimServiceControlProvider(std::shared_ptr<Lab> lab) : m_lab(std::move(lab)) {}
    LONG openManager(const QString& machine, DWORD access) const override;
    LONG openService(const QString& machine, const QString& service, DWORD access) const override;

private:
    std::shared_ptr<Lab> m_lab;
};

// The monitoring service's class on the host (its factory reads the lab at
// each creation).
void RegisterSimMonitorClass(const std::shared_ptr<Lab>& lab, const QString& host);
