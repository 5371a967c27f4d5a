#pragma once
// An in-memory share provider for tests: a few hosts and their shares, a log
// of every call, and failures on demand.
//
//   auto shares = FakeShares::install({"EXCH01"});
//   shares->put("EXCH01", FakeShares::share("KVRReportFolder", "D:\\Old"));
//   shares->fail(FakeShares::Add, "KVRReportFolder", NERR_UnknownDevDir);
//   ... code under test ...
//   QCOMPARE(shares->calls, QStringList{"get EXCH01 KVRReportFolder", ...});
//
// The log has "get HOST NAME", "del HOST NAME" and "add HOST NAME PATH",
// failed calls included, with the host as the share functions pass it.

#include "platform/net/netshare.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <optional>

class FakeShares : public INetShareProvider {
public:
    enum Op { Get, Add, Del };

    explicit FakeShares(const QStringList& hosts) : m_hosts(hosts) {}
    ~FakeShares() override;

    // Makes a provider for these hosts the one in force; uninstall() or the
    // next install replaces it.
    static std::shared_ptr<FakeShares> install(const QStringList& hosts);
    static void uninstall();

    // A disk share as this program would find it (no access list unless given).
    static SHARE_INFO_502 share(const QString& name, const QString& path, const QString& remark = QString(),
                                std::optional<ACL> dacl = std::nullopt);

    void put(const QString& host, const SHARE_INFO_502& info);
    std::optional<SHARE_INFO_502> find(const QString& host, const QString& name) const;

    // The next `times` calls of op on that share name (empty: any name)
    // answer status, after `skip` such calls went through; times -1: always.
    void fail(Op op, const QString& name, NET_API_STATUS status, int times = -1, int skip = 0);

    mutable QStringList calls;

    // INetShareProvider
    bool hasHost(const QString& host) const override;
    NET_API_STATUS getShare(const QString& host, const QString& netname, SHARE_INFO_502* info) const override;
    NET_API_STATUS addShare(const QString& host, const SHARE_INFO_502& info, DWORD* parmErr) override;
    NET_API_STATUS deleteShare(const QString& host, const QString& netname) override;
    QString localPathFor(const QString& host, const QString& windowsPath) const override { return QString(); }

private:
    struct Failure {
        Op op;
        QString name;
        NET_API_STATUS status;
        int times;
        int skip;
    };
    static QString key(const QString& host, const QString& name);
    // The status a call answers instead of going through, or NERR_Success.
    NET_API_STATUS injected(Op op, const QString& name) const;

    QStringList m_hosts;
    QMap<QString, SHARE_INFO_502> m_shares;
    mutable QList<Failure> m_failures;
};
