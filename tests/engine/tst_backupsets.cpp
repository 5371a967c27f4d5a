/*
 * Tests how storage groups that share volumes are joined into backup sets, and what is then
 * derived from those sets. The fixture builders make a configuration in memory, GroupBackupSets
 * splits it into sets of group indexes, SelectBackupSets narrows these to the selected groups, and
 * BuildComponentRequest turns a full set back into group names. A slot ending in _data fills the
 * table that its partner fetches row by row, so column names and types must match between the two.
 * Group indexes count from zero, while the generated names count from one. The class holds no
 * state, so the tests do not depend on each other.
 */
#include "engine/backupsets.h"
#include "exchangefixture.h"

#include <QtTest>

#include <functional>

namespace {

using Volumes = QList<QList<int>>; // volume keys per group; empty = local disk
using Sets = QList<QList<int>>;

// The position in the outer list becomes the group index: {{1}, {}} gives SG1 at index 0 on volume
// 1 and SG2 at index 1 on a local disk.
KVR_EXCHANGE_INFO configuration(const Volumes& volumes)
{
    ExchangeBuilder e(QStringLiteral("EXCH01"));
    for (int i = 0; i < volumes.size(); ++i) {
        GroupBuilder& g = e.group(QStringLiteral("SG%1").arg(i + 1));
        if (volumes[i].isEmpty())
            g.localDisk();
        else
            g.volumes(std::vector<quint32>(volumes[i].begin(), volumes[i].end()));
    }
    return e.build();
}

// Keeps the order of the sets and of the indexes inside them, so a comparison of the result also
// checks ordering.
Sets toSets(const std::vector<BackupSet>& sets)
{
    Sets out;
    for (const BackupSet& s : sets)
        out.append(QList<int>(s.begin(), s.end()));
    return out;
}

} // namespace

// Declaring a Q_OBJECT class in a .cpp file requires the moc output to be included at the end of
// that file.
class TestBackupSets : public QObject {
    Q_OBJECT
private slots:
    void grouping_data();
    void grouping();
    void groupingKeepsTheRecord();
    void selection_data();
    void selection();
    void componentRequestNamesTheWholeSet();
    void componentRequestFields_data();
    void componentRequestFields();
    void componentRequestResult_data();
    void componentRequestResult();
    void tooManySets_data();
    void tooManySets();
};

// The numbers under "volumes" are volume keys, while those under "sets" are group indexes.
void TestBackupSets::grouping_data()
{
    QTest::addColumn<Volumes>("volumes");
    QTest::addColumn<Sets>("sets");

    // Sharing is transitive: groups 0 and 2 have no volume in common, but group 1 uses both
    // volumes and joins them.
    QTest::newRow("A-B and B-C share: one set") << Volumes{{1}, {1, 2}, {2}} << Sets{{0, 1, 2}};
    // Group 1 shares nothing with group 0 and is reached only through group 2, so one forward pass
    // over the groups would miss it.
    QTest::newRow("link found through a later group") << Volumes{{1}, {2}, {1, 2}} << Sets{{0, 2, 1}};
    QTest::newRow("disjoint") << Volumes{{1}, {2}, {3}} << Sets{{0}, {1}, {2}};
    // Two empty volume lists do not count as sharing, so groups 0, 1 and 3 stay apart.
    QTest::newRow("groups without LUNs stand alone") << Volumes{{}, {}, {1}, {}} << Sets{{0}, {1}, {2}, {3}};
    QTest::newRow("sets in the order of their first group") << Volumes{{1}, {2}, {1}, {2}} << Sets{{0, 2}, {1, 3}};
    // Links of a newly found group are followed first: 0 finds 1 through volume 2, 1 finds 3
    // through volume 3, and only then does 0 find 2 through volume 1. A breadth-first search would
    // give 0, 1, 2, 3.
    QTest::newRow("each set in the order of discovery") << Volumes{{1, 2}, {2, 3}, {1}, {3}} << Sets{{0, 1, 3, 2}};
    QTest::newRow("two LUNs of one group on one volume") << Volumes{{1, 1}, {1}} << Sets{{0, 1}};
    QTest::newRow("no groups") << Volumes{} << Sets{};
}

void TestBackupSets::grouping()
{
    QFETCH(Volumes, volumes);
    QFETCH(Sets, sets);
    QCOMPARE(toSets(GroupBackupSets(configuration(volumes))), sets);
}

// The record may be shared with a view: stale marks in it neither steer
// the grouping nor get changed by it.
void TestBackupSets::groupingKeepsTheRecord()
{
    KVR_EXCHANGE_INFO info = configuration({{1}, {2}, {1}});
    // If these marks were read as "already placed", group 2 would be missing from the set of group
    // 0.
    info.storageGroups[1].workMark = 1;
    info.storageGroups[2].workMark = 1;
    QCOMPARE(toSets(GroupBackupSets(info)), (Sets{{0, 2}, {1}}));
    QCOMPARE(info.storageGroups[0].workMark, 0);
    QCOMPARE(info.storageGroups[1].workMark, 1);
    QCOMPARE(info.storageGroups[2].workMark, 1);
}

// "selection" holds one flag per group index, "fullSetIndexes" the position of each run's set in
// the full list, and "partial" whether the run leaves out a member of that set.
void TestBackupSets::selection_data()
{
    QTest::addColumn<Volumes>("volumes");
    QTest::addColumn<QList<uint>>("selection");
    QTest::addColumn<Sets>("runSets");
    QTest::addColumn<QList<int>>("fullSetIndexes");
    QTest::addColumn<QList<bool>>("partial");

    QTest::newRow("two of three sharing groups") << Volumes{{1}, {1, 2}, {2}} << QList<uint>{1, 1, 0}
                                                 << Sets{{0, 1}} << QList<int>{0} << QList<bool>{true};
    QTest::newRow("whole set") << Volumes{{1}, {1, 2}, {2}} << QList<uint>{1, 1, 1} << Sets{{0, 1, 2}}
                               << QList<int>{0} << QList<bool>{false};
    // The index still refers to the full list, so the only run here has index 1, not 0.
    QTest::newRow("unselected sets absent") << Volumes{{1}, {2}, {3}} << QList<uint>{0, 1, 0} << Sets{{1}}
                                            << QList<int>{1} << QList<bool>{false};
    // The full sets are {0, 2} and {1}. Group 2 therefore runs before group 1, because its set
    // comes first.
    QTest::newRow("sets in full-set order") << Volumes{{1}, {2}, {1}} << QList<uint>{0, 1, 1} << Sets{{2}, {1}}
                                            << QList<int>{0, 1} << QList<bool>{true, false};
    QTest::newRow("any non-zero flag selects") << Volumes{{1}, {2}} << QList<uint>{0xFFFFFFFF, 2} << Sets{{0}, {1}}
                                               << QList<int>{0, 1} << QList<bool>{false, false};
    // Groups beyond the end of the selection count as unselected, so group 2 is dropped and the
    // run of set {0, 2} is partial.
    QTest::newRow("selection shorter than the groups") << Volumes{{1}, {2}, {1}} << QList<uint>{1} << Sets{{0}}
                                                       << QList<int>{0} << QList<bool>{true};
    QTest::newRow("nothing selected") << Volumes{{1}, {2}} << QList<uint>{0, 0} << Sets{} << QList<int>{}
                                      << QList<bool>{};
}

void TestBackupSets::selection()
{
    QFETCH(Volumes, volumes);
    QFETCH(QList<uint>, selection);
    QFETCH(Sets, runSets);
    QFETCH(QList<int>, fullSetIndexes);
    QFETCH(QList<bool>, partial);

    // The same list has to go to SelectBackupSets and IsPartialSet, since fullSetIndex is a
    // position in it.
    const std::vector<BackupSet> full = GroupBackupSets(configuration(volumes));
    const std::vector<RunSet> runs = SelectBackupSets(full, std::vector<DWORD>(selection.begin(), selection.end()));
    Sets gotSets;
    QList<int> gotIndexes;
    QList<bool> gotPartial;
    for (const RunSet& r : runs) {
        gotSets.append(QList<int>(r.groups.begin(), r.groups.end()));
        gotIndexes.append(r.fullSetIndex);
        gotPartial.append(IsPartialSet(r, full));
    }
    QCOMPARE(gotSets, runSets);
    QCOMPARE(gotIndexes, fullSetIndexes);
    QCOMPARE(gotPartial, partial);
}

// The full sets are {0, 2, 3} and {1}. With "First" unselected, the first run holds only groups 2
// and 3, yet the component request must still name "First".
void TestBackupSets::componentRequestNamesTheWholeSet()
{
    ExchangeBuilder e(QStringLiteral("EXCH01"));
    e.group(QStringLiteral("First")).volumes({7});
    e.group(QStringLiteral("Alone")).volumes({3});
    e.group(QStringLiteral("Second")).volumes({7, 8});
    e.group(QStringLiteral("Third")).volumes({8});
    const KVR_EXCHANGE_INFO info = e.build();

    const std::vector<BackupSet> full = GroupBackupSets(info);
    const std::vector<RunSet> runs = SelectBackupSets(full, {0, 1, 1, 1});
    QCOMPARE(runs.size(), size_t(2));
    QVERIFY(IsPartialSet(runs[0], full));
    QVERIFY(!IsPartialSet(runs[1], full));

    KVR_BACKUP_REQUEST request;
    request.exchangeServer = QStringLiteral("EXCH01");
    request.groupNames = QStringList{QStringLiteral("Second"), QStringLiteral("Third")};
    std::unique_ptr<KVR_BACKUP_REQUEST> component;
    // The full set is passed here, not runs[0].groups, which would lose the unselected member.
    QCOMPARE(BuildComponentRequest(&info, request, full[size_t(runs[0].fullSetIndex)], &component), S_OK);
    QVERIFY(component);
    QCOMPARE(component->groupNames,
             (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
}

namespace {
using Field = std::function<QVariant(const KVR_BACKUP_REQUEST&)>;

// Maps a field name to a getter that wraps the value in a QVariant, so one test can compare fields
// of different types. A field is covered only if it is listed here and has a non-default value in
// filledRequest(). The group names are not listed, as they come from the set and are compared in
// other tests.
QMap<QString, Field> requestFields()
{
    return {
        {QStringLiteral("exchangeServer"), [](const auto& r) { return QVariant(r.exchangeServer); }},
        {QStringLiteral("verificationComputer"), [](const auto& r) { return QVariant(r.verificationComputer); }},
        {QStringLiteral("reportName"), [](const auto& r) { return QVariant(r.reportName); }},
        {QStringLiteral("retentionValue"), [](const auto& r) { return QVariant(r.retentionValue); }},
        {QStringLiteral("retentionRule"), [](const auto& r) { return QVariant(uint(r.retentionRule)); }},
        {QStringLiteral("verifyAfterBackup"), [](const auto& r) { return QVariant(r.verifyAfterBackup); }},
        {QStringLiteral("skipTruncatedLogs"), [](const auto& r) { return QVariant(r.skipTruncatedLogs); }},
        {QStringLiteral("verifyBackedUpLogs"), [](const auto& r) { return QVariant(r.verifyBackedUpLogs); }},
        {QStringLiteral("deleteOlderBackups"), [](const auto& r) { return QVariant(r.deleteOlderBackups); }},
        {QStringLiteral("naming"), [](const auto& r) { return QVariant(uint(r.naming)); }},
        {QStringLiteral("noRetainUpToMinute"), [](const auto& r) { return QVariant(r.noRetainUpToMinute); }},
        {QStringLiteral("updateFarlink"), [](const auto& r) { return QVariant(r.updateFarlink); }},
        {QStringLiteral("runCommand"), [](const auto& r) { return QVariant(r.runCommand); }},
        {QStringLiteral("noMountPointSwitch"), [](const auto& r) { return QVariant(r.noMountPointSwitch); }},
        {QStringLiteral("mountPointDir"), [](const auto& r) { return QVariant(r.mountPointDir); }},
        {QStringLiteral("throttleIoCount"), [](const auto& r) { return QVariant(uint(r.throttleIoCount)); }},
        {QStringLiteral("managementGroup"), [](const auto& r) { return QVariant(uint(r.managementGroup)); }},
    };
}

// Every field differs from a fresh record's.
KVR_BACKUP_REQUEST filledRequest()
{
    KVR_BACKUP_REQUEST r;
    r.exchangeServer = QStringLiteral("EXCH01");
    r.verificationComputer = QStringLiteral("VERIFIER");
    r.reportName = QStringLiteral("2024-05-01_10.00.00");
    // A fraction, so that a copy passing through an integer would be noticed.
    r.retentionValue = 2.5f;
    r.retentionRule = KVR_RETAIN_BY_COUNT;
    r.verifyAfterBackup = 1;
    r.skipTruncatedLogs = 1;
    r.verifyBackedUpLogs = 1;
    r.deleteOlderBackups = 1;
    r.naming = KVR_NAMING_RECENT;
    r.noRetainUpToMinute = 1;
    r.updateFarlink = 1;
    r.runCommand = 1;
    r.noMountPointSwitch = 1;
    r.mountPointDir = QStringLiteral("C:\\Mounts");
    r.throttleIoCount = 500;
    r.managementGroup = KVR_MGMT_WEEKLY;
    r.groupNames = QStringList{QStringLiteral("SG1")};
    return r;
}
} // namespace

void TestBackupSets::componentRequestFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("copied");

    const QMap<QString, Field> fields = requestFields();
    // These fields must keep their defaults in the component request; the others in the map must
    // be copied.
    const QStringList empty{QStringLiteral("verificationComputer"), QStringLiteral("reportName"),
                            QStringLiteral("verifyBackedUpLogs"), QStringLiteral("runCommand")};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // Request and configuration both say EXCH01 in this test, so a row for the server name
        // could not tell which one was used. componentRequestResult() checks it with differing
        // names.
        if (it.key() != QLatin1String("exchangeServer"))
            QTest::newRow(qPrintable(it.key())) << it.key() << !empty.contains(it.key());
    }
}

void TestBackupSets::componentRequestFields()
{
    QFETCH(QString, field);
    QFETCH(bool, copied);

    const KVR_EXCHANGE_INFO info = configuration({{1}, {1}});
    const KVR_BACKUP_REQUEST request = filledRequest();
    std::unique_ptr<KVR_BACKUP_REQUEST> component;
    QCOMPARE(BuildComponentRequest(&info, request, BackupSet{0, 1}, &component), S_OK);
    QVERIFY(component);

    const Field get = requestFields().value(field);
    const QVariant expected = copied ? get(request) : get(KVR_BACKUP_REQUEST{});
    QCOMPARE(get(*component), expected);
    // For a field that is not copied, the request must hold something other than the default, or
    // finding the default in the component would prove nothing.
    QVERIFY(copied || get(request) != expected); // the row shows something
}

void TestBackupSets::componentRequestResult_data()
{
    QTest::addColumn<bool>("withConfiguration");
    QTest::addColumn<QList<int>>("fullSet");
    QTest::addColumn<HRESULT>("result");

    // The set {1, 0} is deliberately out of configuration order: the names must follow the set,
    // giving SG2 before SG1.
    QTest::newRow("server name from the configuration; null mount dir stays null")
        << true << QList<int>{1, 0} << S_OK;
    QTest::newRow("no configuration") << false << QList<int>{0} << E_FAIL;
    QTest::newRow("empty set") << true << QList<int>{} << E_FAIL;
    // The configuration has groups 0 and 1, so 2 is the first index past the end. The valid index
    // before it must not lead to a partly filled request.
    QTest::newRow("group outside the configuration") << true << QList<int>{0, 2} << E_FAIL;
}

void TestBackupSets::componentRequestResult()
{
    QFETCH(bool, withConfiguration);
    QFETCH(QList<int>, fullSet);
    QFETCH(HRESULT, result);

    const KVR_EXCHANGE_INFO info = configuration({{1}, {1}});
    KVR_BACKUP_REQUEST request = filledRequest();
    // Differs from the configuration's EXCH01, so the expected name cannot have come from the
    // request.
    request.exchangeServer = QStringLiteral("SOMEONE-ELSE");
    request.mountPointDir = QString();
    auto component = std::make_unique<KVR_BACKUP_REQUEST>(); // a stale value is dropped
    QCOMPARE(BuildComponentRequest(withConfiguration ? &info : nullptr, request,
                                   BackupSet(fullSet.begin(), fullSet.end()), &component),
             result);
    // On failure the output pointer must be empty, so a caller cannot mistake an earlier request
    // for the result.
    if (result != S_OK) {
        QVERIFY(!component);
        return;
    }
    QVERIFY(component);
    QCOMPARE(component->exchangeServer, QStringLiteral("EXCH01"));
    // Comparing with QString() would not be enough, because Qt treats null and empty strings as
    // equal.
    QVERIFY(component->mountPointDir.isNull());
    QCOMPARE(component->groupNames, (QStringList{QStringLiteral("SG2"), QStringLiteral("SG1")}));
}

// An empty text means that the number of sets is allowed.
void TestBackupSets::tooManySets_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");

    QTest::newRow("one") << 1 << QString();
    QTest::newRow("at the limit") << KVR_MAX_BACKUP_SETS << QString();
    // The expected text spells out 5 and 4, so it must be changed together with
    // KVR_MAX_BACKUP_SETS.
    QTest::newRow("over the limit")
        << KVR_MAX_BACKUP_SETS + 1
        << QStringLiteral("The selected storage groups form 5 backup sets. One operation can back up at most 4 "
                          "backup sets; please select fewer storage groups.");
}

void TestBackupSets::tooManySets()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(TooManyBackupSetsText(count), text);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBackupSets)
#include "tst_backupsets.moc"
