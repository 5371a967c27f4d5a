/*
 * Overridden calls turn their arguments into strings and pass them to enter(), which logs them,
 * takes the method's next scripted answer and runs the hook. leave() then sets the error text and
 * returns the code; calls with an out parameter fill it between the two from what the test
 * supplied. One mutex guards the log, the scripts, the records and the hook, and is free again
 * while the hook runs. Scripts can be added at any time, and a call sees what is queued when it
 * reaches that step.
 */
#pragma once
// A server object that answers from a script and logs every call with its
// arguments. Thread-safe: a worker calls while the test thread cancels or
// reads the log.
//
//   auto server = ScriptedServer::make();
//   server->answer("Backup", {{KVR_E_NOT_CONFIGURED, "Disk gone"}});
//   server->queueBackupResult(std::move(result));
//
// Unscripted calls answer S_OK, except ProbeLegacyServer (E_NOTIMPL, a
// current server); GetInterfaceVersion gives 5 unless told otherwise.

#include "interfaces/kvrdelete.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrnotification.h"
#include "interfaces/kvrrequests.h"
#include "nullkvrserver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Methods that are not overridden here fall to the base class and leave no entry in the log.
class ScriptedServer : public NullKvrServer {
public:
    struct Answer {
        HRESULT hr = S_OK;
        QString errorInfo; // null = the call leaves no description
    };
    // One logged call. The arguments are text, so a test compares them as strings, and a null
    // request or info pointer is logged as "<null>".
    struct Call {
        QString method;
        QStringList args;
    };

    // Constructor and destructor are protected, so a test cannot put the object on the stack,
    // where its reference count would have no say over its lifetime.
    static ComPtr<ScriptedServer> make() { return ComPtr<ScriptedServer>::attach(new ScriptedServer); }

    // Answers for the next calls of a method, in order; then S_OK again.
    void answer(const QString& method, std::vector<Answer> answers)
    {
        QMutexLocker lock(&m_mutex);
        auto& q = m_answers[method];
        // New answers go behind those still waiting: a failure queued now and a success queued
        // later are given out in that order.
        q.insert(q.end(), answers.begin(), answers.end());
    }
    // Records handed out by the next Backup / Verify calls (null = none).
    void queueBackupResult(std::unique_ptr<KVR_BACKUP_RESULT> result)
    {
        QMutexLocker lock(&m_mutex);
        // The server owns a queued record until a call hands it out; records no call asks for are
        // freed with the server.
        m_backupResults.push_back(std::move(result));
    }
    void queueVerifyResult(std::unique_ptr<KVR_VERIFY_RESULT> result)
    {
        QMutexLocker lock(&m_mutex);
        m_verifyResults.push_back(std::move(result));
    }
    void setDeleteResults(std::unique_ptr<KVR_DELETE_RESULTS> results)
    {
        QMutexLocker lock(&m_mutex);
        // There is one slot, not a queue: setting a second record before a DeleteBackups call
        // frees the first.
        m_deleteResults = std::move(results);
    }
    void setInterfaceVersion(LONG version)
    {
        QMutexLocker lock(&m_mutex);
        m_version = version;
    }
    void setServiceInstalled(bool installed)
    {
        QMutexLocker lock(&m_mutex);
        m_installed = installed;
    }
    // Runs inside every call, on the caller's thread, after the call is
    // logged and before it answers (to block it, or to cancel meanwhile).
    void setOnCall(std::function<void(const QString& method)> hook)
    {
        QMutexLocker lock(&m_mutex);
        // A call that has already copied the old hook still runs it; the new one counts from the
        // next call that enters.
        m_onCall = std::move(hook);
    }

    std::vector<Call> calls() const
    {
        QMutexLocker lock(&m_mutex);
        // The log is copied under the lock, so a test can walk it while a worker appends.
        return m_calls;
    }
    std::vector<Call> callsOf(const QString& method) const
    {
        std::vector<Call> out;
        // calls() takes the lock and this loop works on its copy. Locking here as well would
        // deadlock, because QMutex is not recursive.
        for (const Call& c : calls())
            if (c.method == method)
                out.push_back(c);
        return out;
    }
    int count(const QString& method) const { return int(callsOf(method).size()); }
    // The object's reference count as it stands.
    ULONG refs()
    {
        // The count is read from Release(), after the extra reference is undone. Another thread
        // may change it right afterwards.
        AddRef();
        return Release();
    }

    HRESULT Backup(KVR_BACKUP_REQUEST* request, KVR_BACKUP_RESULT** result, KVR_BACKUP_REQUEST* component,
                   KVR_EXCHANGE_INFO* info) override
    {
        // The log order differs from the parameters: request groups joined with '|', component
        // groups, report name, run flag, server name.
        QStringList args{request ? request->groupNames.join('|') : QStringLiteral("<null>"),
                         component ? component->groupNames.join('|') : QStringLiteral("<null>"),
                         request ? request->reportName : QString(),
                         request ? QString::number(request->runCommand) : QString(),
                         info ? info->serverName : QStringLiteral("<null>")};
        const Answer a = enter(QStringLiteral("Backup"), args);
        {
            QMutexLocker lock(&m_mutex);
            // The record is taken after enter(), so one queued by the hook goes out with this same
            // call. It is handed over even when the answer is a failure. With an empty queue
            // *result is not touched, while a queued null sets it to null.
            if (!m_backupResults.empty()) {
                *result = m_backupResults.front().release();
                m_backupResults.pop_front();
            }
        }
        return leave(a);
    }
    HRESULT Verify(const QString& server, const QString& computer, const QString& group, LONG count,
                   const QString& reportName, KVR_VERIFY_RESULT** result, BOOL notExchange55, DWORD managementGroup,
                   BOOL farlinkUpdate, BOOL verifyLogs, BOOL runCommand, const QString& mountDir,
                   BOOL noMountPointSwitch, DWORD throttleCount) override
    {
        // Arguments keep the parameter order with the result pointer left out, so verifyLogs is
        // args[8] and mountDir args[10]. A null mountDir is told apart from an empty one.
        QStringList args{server, computer, group, QString::number(count), reportName,
                         QString::number(notExchange55), QString::number(managementGroup),
                         QString::number(farlinkUpdate), QString::number(verifyLogs), QString::number(runCommand),
                         mountDir.isNull() ? QStringLiteral("<null>") : mountDir,
                         QString::number(noMountPointSwitch), QString::number(throttleCount)};
        const Answer a = enter(QStringLiteral("Verify"), args);
        {
            QMutexLocker lock(&m_mutex);
            // Works as in Backup: the record follows the hook and does not depend on the answer's
            // code.
            if (!m_verifyResults.empty()) {
                *result = m_verifyResults.front().release();
                m_verifyResults.pop_front();
            }
        }
        return leave(a);
    }
    // Cancel runs the hook too, so a hook that cancels this server must look at the method name
    // first or it calls itself without end.
    HRESULT Cancel() override { return leave(enter(QStringLiteral("Cancel"), {})); }
    HRESULT Restore(KVR_RESTORE_REQUEST* request) override
    {
        return leave(enter(QStringLiteral("Restore"), {request ? request->reportName : QStringLiteral("<null>")}));
    }
    HRESULT Configure(KVR_EXCHANGE_INFO* info, KVR_NOTIFICATION_SETTINGS* notification,
                      const QString& reportName) override
    {
        return leave(enter(QStringLiteral("Configure"),
                           {info ? info->serverName : QStringLiteral("<null>"),
                            notification ? notification->smtpServer : QStringLiteral("<null>"), reportName}));
    }
    HRESULT IsServiceInstalled(const QString& service, BOOL* installed) override
    {
        const Answer a = enter(QStringLiteral("IsServiceInstalled"), {service});
        QMutexLocker lock(&m_mutex);
        *installed = m_installed ? 1 : 0;
        lock.unlock();
        return leave(a);
    }
    HRESULT WriteReport(const QString& server, const QString& text, const QString& reportName, LONG kind,
                        LONG status, LONG summary) override
    {
        return leave(enter(QStringLiteral("WriteReport"),
                           {server, text, reportName, QString::number(kind), QString::number(status),
                            QString::number(summary)}));
    }
    HRESULT RunCommand(const QString& server, const QString& reportName, const QString& path,
                       const QString& arguments) override
    {
        return leave(enter(QStringLiteral("RunCommand"), {server, reportName, path, arguments}));
    }
    HRESULT ProbeLegacyServer(const QString& server) override
    {
        // E_NOTIMPL is just the fallback; a scripted answer replaces it, S_OK included.
        Answer a = enter(QStringLiteral("ProbeLegacyServer"), {server}, E_NOTIMPL);
        return leave(a);
    }
    HRESULT GetInterfaceVersion(LONG* version) override
    {
        const Answer a = enter(QStringLiteral("GetInterfaceVersion"), {});
        QMutexLocker lock(&m_mutex);
        *version = m_version;
        lock.unlock();
        return leave(a);
    }
    HRESULT DeleteBackups(KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component, const QString& reportName,
                          BOOL preview, KVR_DELETE_RESULTS** results) override
    {
        // Three fixed entries come first, then one for each set of the request, so two sets give
        // five entries.
        QStringList args{QString::number(component), reportName, QString::number(preview)};
        if (request) {
            for (const KVR_DELETE_SET& set : request->sets)
                args << (set.settings ? set.settings->reportName : QStringLiteral("<none>"));
        }
        const Answer a = enter(QStringLiteral("DeleteBackups"), args);
        QMutexLocker lock(&m_mutex);
        *results = m_deleteResults.release();
        lock.unlock();
        return leave(a);
    }

protected:
    ScriptedServer() = default;
    ~ScriptedServer() override = default;

private:
    Answer enter(const QString& method, const QStringList& args, HRESULT unscripted = S_OK)
    {
        // Text left by an earlier call is dropped first, so an answer without a description does
        // not seem to carry one.
        ClearErrorInfo();
        std::function<void(const QString&)> hook;
        Answer a{unscripted, QString()};
        {
            QMutexLocker lock(&m_mutex);
            // Logging and taking the answer happen under one lock, so with several threads the
            // answers go out in the order of the log.
            m_calls.push_back({method, args});
            // operator[] makes an empty queue for a method with no script, and the call then keeps
            // the fallback code.
            auto& q = m_answers[method];
            if (!q.empty()) {
                a = q.front();
                q.pop_front();
            }
            // The hook is copied here and run after the lock is gone. It may block, read calls()
            // or call the server again, each of which would hang with the mutex held.
            hook = m_onCall;
        }
        if (hook)
            hook(method);
        return a;
    }
    static HRESULT leave(const Answer& a)
    {
        // The test is for null, not for empty: an empty but non-null text still sets a
        // description.
        if (!a.errorInfo.isNull())
            SetErrorInfo(a.errorInfo);
        return a.hr;
    }

    mutable QMutex m_mutex;
    std::vector<Call> m_calls;
    std::map<QString, std::deque<Answer>> m_answers;
    std::deque<std::unique_ptr<KVR_BACKUP_RESULT>> m_backupResults;
    std::deque<std::unique_ptr<KVR_VERIFY_RESULT>> m_verifyResults;
    std::unique_ptr<KVR_DELETE_RESULTS> m_deleteResults;
    LONG m_version = KVR_SERVER_INTERFACE_VERSION;
    bool m_installed = false;
    std::function<void(const QString&)> m_onCall;
};
