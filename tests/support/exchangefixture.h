#pragma once
// Builds an Exchange configuration record for tests, in code:
//
//   ExchangeBuilder e("EXCH01");
//   e.group("SG1").volumes({1, 2}).databases({"Mailbox Store", "Public Store"})
//    .logPath("E:\\Logs\\SG1");
//   e.group("SG2").volumes({2});        // shares volume 2 with SG1
//   e.group("Local").localDisk();       // no LUN records
//   e.group("Bad").invalid();
//   KVR_EXCHANGE_INFO info = e.build();
//
// Volume key k is drive 'E' + (k - 1) % 8 (1 -> E:, 2 -> F:, up to L:) on
// filer "FILER01", volume "vol<k>", LUN type LUN (VLD after vld()), disk id
// k. A group:
//   - lies on a volume of its own (key 1000 + its index, drive
//     'M' + index % 14) until volumes() or localDisk() says otherwise;
//   - keeps its databases on the first volume's drive
//     ("<drive>:\<group>\<db>.edb" and ".stm") and its system path, logs and
//     Drevlin directory on the last one ("<drive>:\<group>\Logs",
//     "<drive>:\Drevlin\<group>"); the set*Path calls override them;
//   - has one database "<group> Store" unless databases() is called.
// A local group lies on C: with KVR_DISK_ID_LOCAL disk ids and no LUNs.
// exchange55() leaves every STM path null and fills the MTA paths.
//
// For a lab: host.with([&](LabHost& h) { h.exchange = e.build(); }).

#include "interfaces/kvrexchange.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

class ExchangeBuilder;

class GroupBuilder {
public:
    // LUN records, one per key, in this order.
    GroupBuilder& volumes(std::initializer_list<quint32> keys);
    GroupBuilder& volumes(const std::vector<quint32>& keys);
    GroupBuilder& localDisk();
    GroupBuilder& invalid(bool on = true);            // "Invalid Mixed LUN"
    GroupBuilder& databases(const QStringList& names); // replaces the default one
    GroupBuilder& logPath(const QString& path);
    GroupBuilder& systemPath(const QString& path);
    GroupBuilder& drevlinDir(const QString& path);
    GroupBuilder& farlink(KVR_FARLINK_STATE state);
    GroupBuilder& clustered(bool on = true);
    GroupBuilder& vld(bool on = true);                 // LUN types VLD, onVldDisks
    // Goes on with another group (made when new) of the same configuration.
    GroupBuilder& group(const QString& name);

private:
    friend class ExchangeBuilder;
    GroupBuilder(ExchangeBuilder* owner, const QString& name);
    KVR_STORAGE_GROUP make(int index, bool exchange55) const;

    ExchangeBuilder* m_owner;
    QString m_name;
    std::vector<quint32> m_keys;
    bool m_ownVolume = true;
    bool m_local = false;
    bool m_invalid = false;
    bool m_clustered = false;
    bool m_vld = false;
    KVR_FARLINK_STATE m_farlink = KVR_FARLINK_NONE;
    QStringList m_databases;
    bool m_databasesSet = false;
    QString m_logPath, m_systemPath, m_drevlinDir;
};

class ExchangeBuilder {
public:
    explicit ExchangeBuilder(const QString& serverName);
    ~ExchangeBuilder();
    ExchangeBuilder(const ExchangeBuilder&) = delete;
    ExchangeBuilder& operator=(const ExchangeBuilder&) = delete;

    // The group of that name (exact), made when new; groups keep the order
    // of their first mention.
    GroupBuilder& group(const QString& name);
    ExchangeBuilder& exchange55(bool on = true);
    // The server-wide Drevlin directory (VSS mode), on a storage disk.
    ExchangeBuilder& serverDrevlinDir(const QString& path);

    KVR_EXCHANGE_INFO build() const;
    // A record allocated as the server does; free it with FreeExchangeInfo.
    KVR_EXCHANGE_INFO* buildNew() const;
    std::shared_ptr<KVR_EXCHANGE_INFO> buildShared() const;

private:
    QString m_server;
    bool m_exchange55 = false;
    QString m_serverDrevlinDir;
    std::vector<std::unique_ptr<GroupBuilder>> m_groups;
};
