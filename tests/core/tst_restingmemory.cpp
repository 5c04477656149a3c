/*
 * Checks on Linux that releasing memory drops resident pages only where the file can supply them
 * again, and that the timed release waits for an idle spell. The mapping test builds a file or
 * anonymous mapping per data row, touches it, calls the release and compares resident size and
 * contents before and after. Resident size is read from the kernel's own report, not from what the
 * release claims. The timing test drives the busy flag by hand and counts signals while the event
 * loop runs.
 */
#include "restingmemory.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qsizetype PageCount = 64;

// Resident kilobytes of the mapping that holds `address`, from the process's own smaps.
qint64 residentKb(const void *address)
{
    // The file lists each mapping as a header line such as "7f00-7f40 r--p ..." followed by its
    // fields, so the loop remembers whether the last header covered the address.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const auto at = reinterpret_cast<quintptr>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash) {
            bool okStart = false, okEnd = false;
            const quintptr start = line.left(dash).toULongLong(&okStart, 16);
            const quintptr end = line.mid(dash + 1, space - dash - 1).toULongLong(&okEnd, 16);
            if (okStart && okEnd) {
                // The end address is exclusive: with 7f00-7f40, address 7f40 belongs to the next
                // mapping.
                inside = start <= at && at < end;
                continue;
            }
        }
        if (inside && line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    }
    // -1 means that the report could not be opened or no mapping holds the address; 0 is a real
    // answer, a mapping with no page resident.
    return -1;
}

} // namespace

class TestRestingMemory : public QObject
{
    Q_OBJECT

private slots:
    void givesBackOnlyWhatTheFileHolds_data()
    {
        QTest::addColumn<int>("prot");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("writeFirst");
        QTest::addColumn<bool>("thenReadOnly");
        QTest::addColumn<bool>("givenBack");

        QTest::newRow("read-only file mapping") << PROT_READ << MAP_PRIVATE << false << false << true;
        QTest::newRow("shared read-only file mapping") << PROT_READ << MAP_SHARED << false << false << true;
        // Like a library's relocated data: written, then made read-only.
        QTest::newRow("private copies made read-only") << (PROT_READ | PROT_WRITE) << MAP_PRIVATE << true << true << false;
        QTest::newRow("writable private copies") << (PROT_READ | PROT_WRITE) << MAP_PRIVATE << true << false << false;
        // Expected to stay although no page has been copied yet: being writable is enough to keep
        // a mapping out of the release.
        QTest::newRow("writable, nothing written yet") << (PROT_READ | PROT_WRITE) << MAP_PRIVATE << false << false << false;
        QTest::newRow("anonymous memory made read-only") << (PROT_READ | PROT_WRITE) << int(MAP_PRIVATE | MAP_ANONYMOUS)
                                                         << true << true << false;
    }

    void givesBackOnlyWhatTheFileHolds()
    {
        QFETCH(int, prot);
        QFETCH(int, flags);
        QFETCH(bool, writeFirst);
        QFETCH(bool, thenReadOnly);
        QFETCH(bool, givenBack);

        const long page = sysconf(_SC_PAGESIZE);
        const qsizetype size = PageCount * page;
        // The page index is mixed into the pattern so that pages differ: with 4096-byte pages,
        // page 0 starts with 0 and page 1 with 1. A page coming back from the wrong offset would
        // fail the final comparison.
        QByteArray fileBytes(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            fileBytes[i] = char(i * 7 + i / page);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("mapped.bin")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(fileBytes), size);
        // Bytes left in QFile's buffer would leave the file shorter than the mapping, and touching
        // a mapped page beyond the file's end raises SIGBUS.
        QVERIFY(file.flush());

        const bool anonymous = flags & MAP_ANONYMOUS;
        auto *map = static_cast<char *>(mmap(nullptr, size, prot, flags, anonymous ? -1 : file.handle(), 0));
        QVERIFY(map != MAP_FAILED);
        // A failing QVERIFY or QCOMPARE returns from the method at once, so the unmapping hangs on
        // the scope. It is set up only after the check, so MAP_FAILED is never passed to munmap.
        auto unmap = qScopeGuard([&] { munmap(map, size); });

        QByteArray expected = anonymous ? QByteArray(size, '\0') : fileBytes;
        if (writeFirst) {
            // every other page gets a copy of its own
            for (qsizetype p = 0; p < PageCount; p += 2) {
                // Pages 0, 2 ... 62 are written. With MAP_PRIVATE these bytes exist only in memory
                // and never reach the file, so dropping such a page would lose them.
                std::memset(map + p * page, 0x5a, 16);
                std::memset(expected.data() + p * page, 0x5a, 16);
            }
        }
        // Reading a byte per page faults the file's pages in, so there is something to release;
        // volatile keeps the compiler from removing the loop.
        volatile char sink = 0;
        for (qsizetype i = 0; i < size; i += page)
            sink = sink + map[i];
        if (thenReadOnly)
            QCOMPARE(mprotect(map, size, PROT_READ), 0);
        const qint64 before = residentKb(map);
        QCOMPARE(before, qint64(size / 1024));

        const MappedFilePages::Released released = MappedFilePages::release();

        // Must be read before the memcmp below, which touches the pages and brings them back in.
        const qint64 after = residentKb(map);
        if (givenBack) {
            QCOMPARE(after, 0);
            // At least, not exactly: the release is given no mapping to work on, so its totals may
            // include others of the process.
            QVERIFY(released.bytes >= size);
            QVERIFY(released.regions >= 1);
        } else {
            QCOMPARE(after, before);
        }
        // Whatever was given back comes back unchanged; nothing written is lost.
        QVERIFY(std::memcmp(map, expected.constData(), size) == 0);
    }

    void waitsForRestAndNeverCallsMidCall()
    {
        RestingMemory memory;
        memory.setRestMs(50);
        QSignalSpy spy(&memory, &RestingMemory::released);

        // Busy is set before the start, so no rest can begin first; the 300 ms wait spans six
        // rests of 50 ms.
        memory.setBusy(true); // a call runs from the start
        memory.start();
        QTest::qWait(300);
        QCOMPARE(spy.count(), 0);

        memory.setBusy(false);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);

        // A call that starts within the rest puts it off until after its end.
        memory.setBusy(false);
        // 10 ms is well inside the 50 ms rest, so the release is still pending when the next call
        // begins.
        QTest::qWait(10);
        memory.setBusy(true);
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
        memory.setBusy(false);
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 2);
        QTest::qWait(300);
        QCOMPARE(spy.count(), 2); // once per rest, not at every tick of it
    }
};

QTEST_GUILESS_MAIN(TestRestingMemory)
#include "tst_restingmemory.moc"
