// The LUN list filled from the host's disk list: the rows, their disk
// indexes, the first root offered, and the few-LUN warning handed back.

#include "platform/win/messagebox.h"
#include "support/hostdisk.h"
#include "support/msgresponder.h"
#include "ui/lunlist.h"
#include "ui/vldlistbox.h"

#include <QtTest>

namespace {

// Stands in the index slot of the host's own disks; the storage disks get small numbers there
// instead.
constexpr quint32 kLocal = KVR_DISK_ID_LOCAL;

} // namespace

class TestLunList : public QObject {
    Q_OBJECT
private slots:
    void lunListRows_data();
    void lunListRows();
    void fewLunsWarning_data();
    void fewLunsWarning();
};

void TestLunList::lunListRows_data()
{
    QTest::addColumn<bool>("allowLocal");
    QTest::addColumn<bool>("showTags");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("data");
    QTest::addColumn<QString>("firstRoot");

    QTest::newRow("tags") << false << true
                          << QStringList{"VLD E:\\ (N/A)", "LUN F:\\  (F/L) <F:\\mnt\\>;", "VDISK G:\\ (N/A) (SYS)",
                                         "LUN F:\\mnt\\  (MPRoot) <F:\\>;"}
                          << QList<int>{1, 2, 3, 5} << "F:\\";
    // Turning tags off drops (F/L), (SYS) and (MPRoot), but (N/A) and the other mount paths in
    // angle brackets stay.
    QTest::newRow("no tags") << false << false
                             << QStringList{"VLD E:\\ (N/A)", "LUN F:\\  <F:\\mnt\\>;", "VDISK G:\\ (N/A)",
                                            "LUN F:\\mnt\\  <F:\\>;"}
                             << QList<int>{1, 2, 3, 5} << "F:\\";
    QTest::newRow("local disks and disks in use allowed")
        << true << false
        << QStringList{"Local C:\\", "VLD E:\\ (N/A)", "LUN F:\\  <F:\\mnt\\>;", "VDISK G:\\ (N/A)", "LUN H:\\ ",
                       "LUN F:\\mnt\\  <F:\\>;", "Local D:\\ (N/A)"}
        << QList<int>{0, 1, 2, 3, 4, 5, 6} << "F:\\";
}

void TestLunList::lunListRows()
{
    QFETCH(bool, allowLocal);
    QFETCH(bool, showTags);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, data);
    QFETCH(QString, firstRoot);

    KVR_DISK_LIST disks;
    disks.disks = {HostDisk("C:\\", kLocal, false),
                   HostDisk("E:\\", 1, true, KVR_LUN_VLD), // usable, but a VLD is never first
                   HostDisk("F:\\", 2, true),
                   HostDisk("G:\\", 3, true, KVR_LUN_VDISK, false),
                   HostDisk("H:\\", 4, true),
                   HostDisk("F:\\mnt\\", 2, true),
                   HostDisk("D:\\", kLocal, false, 0, false)};
    // These flags are set by position, so a disk inserted earlier in the list above would shift
    // them onto the wrong entries.
    disks.disks[2].farlink = 1;
    disks.disks[3].systemFiles = 1;
    disks.disks[4].inUse = 1;
    disks.disks[5].mountPointRoot = 1;

    CVLDListBox list;
    // The old row and the stale root below must both be gone after the call, which shows that the
    // function resets its outputs itself.
    list.addItem(QStringLiteral("left from before"));
    QString first = QStringLiteral("stale");
    MsgResponder noWindows;
    // Five storage-system disks: no warning although one is asked for.
    QVERIFY(!FillLunListBox(&disks, &list, first, showTags, true, allowLocal));
    QStringList gotRows;
    QList<int> gotData;
    for (int i = 0; i < list.count(); ++i) {
        gotRows << list.item(i)->text();
        gotData << list.item(i)->data(Qt::UserRole).toInt();
    }
    QCOMPARE(gotRows, rows);
    QCOMPARE(gotData, data);
    QCOMPARE(first, firstRoot);
    // The tooltips name the disks behind the rows.
    QCOMPARE(list.GetDiskList(), &disks);
    QVERIFY2(noWindows.problems().isEmpty(), qPrintable(noWindows.problems()));
}

void TestLunList::fewLunsWarning_data()
{
    QTest::addColumn<int>("storageDisks");
    QTest::addColumn<bool>("secondInUse");
    QTest::addColumn<bool>("warn");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("firstRoot");
    QTest::newRow("one LUN") << 1 << false << true << true << "E:\\";
    QTest::newRow("one LUN, no warning asked") << 1 << false << false << false << "E:\\";
    QTest::newRow("local disks only") << 0 << false << true << true << "";
    // Two storage disks reach the minimum, so no warning comes back, although the one in use gets
    // no row.
    QTest::newRow("a LUN in use still counts") << 2 << true << true << false << "E:\\";
}

void TestLunList::fewLunsWarning()
{
    QFETCH(int, storageDisks);
    QFETCH(bool, secondInUse);
    QFETCH(bool, warn);
    QFETCH(bool, warning);
    QFETCH(QString, firstRoot);
    KVR_DISK_LIST disks;
    disks.disks.push_back(HostDisk("C:\\", kLocal, false));
    for (int i = 0; i < storageDisks; ++i)
        disks.disks.push_back(HostDisk(QString(QChar(u'E' + i)) + ":\\", quint32(i + 1), true));
    // Position 0 is C:\, so position 2 is the second storage disk, F:\. A row that sets
    // secondInUse therefore needs storageDisks to be at least 2.
    if (secondInUse)
        disks.disks[2].inUse = 1;

    CVLDListBox list;
    QString first;
    MsgResponder noWindows;
    // The warning comes back as a value for the caller to show; the responder's problem list, read
    // below, must stay empty.
    const std::optional<StorageBox> got = FillLunListBox(&disks, &list, first, false, warn, false);
    QCOMPARE(got.has_value(), warning);
    if (got) {
        QCOMPARE(got->text, QStringLiteral("The minimum number of Data Quellos LUNs to run Kovarin is two. Please "
                                           "create more LUNs using Corvath, then re-run Configuration Wizard."));
        QCOMPARE(got->flags, unsigned(MB_OK));
    }
    QCOMPARE(first, firstRoot);
    // For the row with a LUN in use this is 2 - 1 = 1.
    QCOMPARE(list.count(), storageDisks - (secondInUse ? 1 : 0)); // no local rows without the option
    QVERIFY2(noWindows.problems().isEmpty(), qPrintable(noWindows.problems()));

    // No disk list: the list is emptied and nothing else happens.
    QVERIFY(!FillLunListBox(nullptr, &list, first, false, warn, false));
    QCOMPARE(list.count(), 0);
    QVERIFY(first.isEmpty());
}

QTEST_MAIN(TestLunList)
#include "tst_lunlist.moc"
