#include "jobrecords.h"

#include "error.h"
#include "job.h"
#include "jobfile.h"
#include "jobfileformat.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

using namespace JobFileFormat;

// ---- Writer ----------------------------------------------------------------------

namespace {

class Writer
{
public:
    /**
     * Builds the content in `out`. With a sink, every full chunk is handed to
     * it and the buffer is reused, so that a large file never sits in memory
     * twice (once as jobs, once as bytes).
     */
    explicit Writer(QByteArray &out, std::function<void(const QByteArray &)> sink = {})
        : m_out(out), m_sink(std::move(sink))
    {
    }

    static constexpr qsizetype ChunkSize = 4 << 20;

    void list(const TJob &job)
    {
        char *p = room(4);
        int32(p, job.Count());
        commit(p);
        int position = 0;
        for (const TJobItem *item : job) {
            record(*item, position++);
            if (m_sink && m_out.size() >= ChunkSize)
                flush();
        }
    }

    void flush()
    {
        if (m_sink && !m_out.isEmpty()) {
            m_sink(m_out);
            m_out.truncate(0); // keeps the capacity for the next chunk
        }
    }

private:
    // Room for `n` more bytes; the caller writes through the pointer and
    // hands the advanced pointer to commit().
    char *room(qsizetype n)
    {
        const qsizetype used = m_out.size();
        if (m_out.capacity() - used < n)
            m_out.reserve(std::max(used + n, m_out.capacity() * 2));
        m_out.resize(used + n);
        return m_out.data() + used;
    }

    void commit(const char *end) { m_out.truncate(end - m_out.constData()); }

    static void int32(char *&p, int32_t v)
    {
        const uint32_t u = uint32_t(v);
        *p++ = char(u);
        *p++ = char(u >> 8);
        *p++ = char(u >> 16);
        *p++ = char(u >> 24);
    }

    static void name(char *&p, Prop prop)
    {
        const PropName &n = PropNames[int(prop)];
        *p++ = char(n.length);
        std::memcpy(p, n.name, n.length);
        p += n.length;
    }

    static void integer(char *&p, int32_t v)
    {
        if (v >= -128 && v <= 127) {
            *p++ = char(vaInt8);
            *p++ = char(int8_t(v));
        } else if (v >= -32768 && v <= 32767) {
            const uint16_t u = uint16_t(int16_t(v));
            *p++ = char(vaInt16);
            *p++ = char(u);
            *p++ = char(u >> 8);
        } else {
            *p++ = char(vaInt32);
            int32(p, v);
        }
    }

    static void dateTime(char *&p, double v)
    {
        const auto ext = JobFile::toExtended(v);
        *p++ = char(vaExtended);
        std::memcpy(p, ext.data(), 10);
        p += 10;
    }

    // Bytes that text() writes.
    static qsizetype textBound(const AnsiString &s) { return 5 + s.size(); }

    static void text(char *&p, const AnsiString &s)
    {
        const qsizetype n = s.size();
        if (n <= 255) {
            *p++ = char(vaString);
            *p++ = char(uint8_t(n));
        } else {
            if (n > std::numeric_limits<int32_t>::max())
                fail(WriteErrorText);
            *p++ = char(vaLString);
            int32(p, int32_t(n));
        }
        std::memcpy(p, s.bytes().constData(), size_t(n));
        p += n;
    }

    static qsizetype stringsBound(const AnsiStringList &lines)
    {
        qsizetype n = 2;
        for (const AnsiString &line : lines)
            n += textBound(line);
        return n;
    }

    static void strings(char *&p, const AnsiStringList &lines)
    {
        *p++ = char(vaList);
        for (const AnsiString &line : lines)
            text(p, line);
        *p++ = char(vaNull);
    }

    static void ident(char *&p, const QByteArray &id)
    {
        *p++ = char(vaIdent);
        *p++ = char(uint8_t(id.size()));
        std::memcpy(p, id.constData(), size_t(id.size()));
        p += id.size();
    }

    // The identifiers, converted once rather than per record.
    static QByteArray statusIdent(TJobStatus v)
    {
        static const QByteArray names[] = {JobStatusIdent(jsStart).toLatin1(), JobStatusIdent(jsPause).toLatin1(),
                                           JobStatusIdent(jsStop).toLatin1()};
        return v <= jsStop ? names[v] : JobStatusIdent(v).toLatin1();
    }

    static QByteArray exitCodeIdent(TJobExitCode v)
    {
        static const QByteArray names[] = {JobExitCodeIdent(jeNone).toLatin1(), JobExitCodeIdent(jeReceiver).toLatin1(),
                                           JobExitCodeIdent(jeCaller).toLatin1(), JobExitCodeIdent(jeTimeout).toLatin1()};
        return v <= jeTimeout ? names[v] : JobExitCodeIdent(v).toLatin1();
    }

    static void boolean(char *&p, bool v) { *p++ = char(v ? vaTrue : vaFalse); }

    void record(const TJobItem &item, int position)
    {
        // Everything but the texts fits in the fixed part with room to spare.
        constexpr qsizetype Fixed = 512;
        char *p = room(Fixed + textBound(item.Comment) + stringsBound(item.NumberList) + stringsBound(item.Log)
                       + textBound(item.SpeechMessage) + textBound(item.EndingMailAddress));

        std::memcpy(p, Signature, 4);
        p += 4;
        *p++ = char(sizeof(ClassName) - 1);
        std::memcpy(p, ClassName, sizeof(ClassName) - 1);
        p += sizeof(ClassName) - 1;
        *p++ = 0; // component name: always empty

        if (!item.Comment.isEmpty()) {
            name(p, Prop::Comment);
            text(p, item.Comment);
        }
        if (!item.NumberList.isEmpty()) {
            name(p, Prop::NumberList);
            strings(p, item.NumberList);
        }
        if (item.StartTime != 0.0) {
            name(p, Prop::StartTime);
            dateTime(p, item.StartTime);
        }
        if (item.EndTime != 0.0) {
            name(p, Prop::EndTime);
            dateTime(p, item.EndTime);
        }
        name(p, Prop::CallInterval);
        integer(p, item.CallInterval);
        name(p, Prop::OffHookTimeOut);
        integer(p, item.OffHookTimeOut);
        if (item.NextTime != 0.0) {
            name(p, Prop::NextTime);
            dateTime(p, item.NextTime);
        }
        name(p, Prop::CurrentNumberIndex);
        integer(p, item.CurrentNumberIndex);
        if (item.CallCount != 1) {
            name(p, Prop::CallCount);
            integer(p, item.CallCount);
        }
        name(p, Prop::Status);
        ident(p, statusIdent(item.Status));
        if (!item.Log.isEmpty()) {
            name(p, Prop::Log);
            strings(p, item.Log);
        }
        name(p, Prop::ExitCode);
        ident(p, exitCodeIdent(item.ExitCode));
        if (!item.SpeechMessage.isEmpty()) {
            name(p, Prop::SpeechMessage);
            text(p, item.SpeechMessage);
        }
        name(p, Prop::SpecializeOpenning);
        boolean(p, item.SpecializeOpenning);
        name(p, Prop::OpenningInterval);
        integer(p, item.OpenningInterval);
        name(p, Prop::OpenningCount);
        integer(p, item.OpenningCount);
        name(p, Prop::EnableEndingNotice);
        boolean(p, item.EnableEndingNotice);
        if (!item.EndingMailAddress.isEmpty()) {
            name(p, Prop::EndingMailAddress);
            text(p, item.EndingMailAddress);
        }
        name(p, Prop::Index);
        integer(p, position);

        *p++ = 0; // end of properties
        *p++ = 0; // end of child components
        commit(p);
    }

    QByteArray &m_out;
    std::function<void(const QByteArray &)> m_sink;
};

// ---- Reader ----------------------------------------------------------------------

// Asks for large pages for a big buffer that has not been touched yet: filling
// it then takes one page fault per 2 MiB instead of one per 4 KiB, which is most
// of the cost of reading a large file (far more so in a virtual machine).
void preferLargePages(QByteArray &buffer)
{
    constexpr qsizetype MinSize = 8 << 20;
    if (buffer.size() < MinSize)
        return;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.data() + buffer.size())) & ~(page - 1);
    // Only a hint: where large pages are off, the buffer works as it is.
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// Where the texts of a file being read go: one block that holds nothing but
// text bytes, written in order and shared by the texts that lie in it.
class TextArena
{
public:
    /** The text of the `n` bytes that `fill` writes to the pointer it is given. */
    template<typename Fill>
    AnsiString take(qsizetype n, qsizetype expected, Fill fill)
    {
        if (m_capacity - m_used < n) {
            // The block is sized to what may still come; pages never written
            // cost no memory.
            m_capacity = qMax(n, expected);
            m_block = QByteArray(m_capacity, Qt::Uninitialized);
            preferLargePages(m_block);
            m_base = m_block.data(); // written only through this pointer from now on
            m_used = 0;
        }
        char *at = m_base + m_used;
        fill(at);
        m_used += n;
        return AnsiString::fromSlice(m_block, at, n);
    }

private:
    QByteArray m_block;
    char *m_base = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;
};

class Reader
{
public:
    /** Parses `data`; the texts read share its memory. */
    explicit Reader(const QByteArray &data)
        : m_data(data), m_p(data.constData()), m_end(data.constData() + data.size())
    {
    }

    /**
     * Parses the content of `file` as it reads it, a window at a time, so that
     * the whole file is never in memory at once: the texts are copied into a
     * block of their own, and the rest of each record is dropped once parsed.
     */
    explicit Reader(QFile &file)
        : m_file(&file), m_unread(qMax<qint64>(file.size(), 0)), m_window(windowSize(), Qt::Uninitialized)
    {
        m_p = m_end = m_window.constData();
    }

    /** Replaces the contents of `job` with the next count and records. */
    /**
     * Replaces the contents of `job` with the next count and records; with
     * `defaulted`, appends for each record the fields it left out that the
     * item holds a creation default of (JobFile::Defaulted).
     */
    void list(TJob &job, std::vector<uint8_t> *defaulted)
    {
        job.Clear();
        const int32_t n = int32();
        if (defaulted)
            defaulted->reserve(defaulted->size() + size_t(qMax(n, 0)));
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t left = record(*job.NewItem());
            if (defaulted)
                defaulted->push_back(left);
        }
    }

    static qsizetype &windowSizeForTests()
    {
        static qsizetype size = 0;
        return size;
    }

private:
    static constexpr qsizetype WindowSize = 1 << 20;

    static qsizetype windowSize() { return windowSizeForTests() > 0 ? windowSizeForTests() : WindowSize; }

    void need(qsizetype n)
    {
        if (m_end - m_p < n)
            refill(n);
    }

    // Makes `n` bytes available at the cursor; the data ends too soon when it cannot.
    void refill(qsizetype n)
    {
        if (!m_file)
            fail(ReadErrorText);
        const qsizetype offset = m_p - m_window.constData();
        const qsizetype kept = m_end - m_p;
        if (n > m_window.size())
            m_window.resize(n);
        char *base = m_window.data();
        std::memmove(base, base + offset, size_t(kept));
        qsizetype filled = kept;
        while (filled < n) {
            const qsizetype got = readFile(base + filled, m_window.size() - filled);
            if (got == 0)
                break;
            filled += got;
        }
        m_p = base;
        m_end = base + filled;
        if (filled < n)
            fail(ReadErrorText);
    }

    // Reads up to `max` bytes of the file; 0 at its end.
    qsizetype readFile(char *to, qsizetype max)
    {
        const qint64 got = m_file->read(to, max);
        if (got < 0)
            fail(ReadErrorText);
        m_unread = qMax<qint64>(m_unread - got, 0);
        return qsizetype(got);
    }

    // The text of the `n` bytes at the cursor.
    AnsiString takeText(qsizetype n)
    {
        if (n == 0)
            return {};
        if (!m_file) {
            need(n);
            const char *s = m_p;
            m_p += n;
            // The bytes stay as they are; sharing the data spares an allocation per text.
            return AnsiString::fromSlice(m_data, s, n);
        }
        // All the texts still to come fit in what is left of the file.
        const qsizetype expected = qsizetype(m_unread) + (m_end - m_p);
        if (n > expected)
            return takeUnexpectedText(n);
        return m_arena.take(n, expected, [&](char *to) {
            const qsizetype have = qMin(n, qsizetype(m_end - m_p));
            std::memcpy(to, m_p, size_t(have));
            m_p += have;
            // A text longer than the window goes straight from the file to its place.
            for (qsizetype done = have; done < n;) {
                const qsizetype got = readFile(to + done, n - done);
                if (got == 0)
                    fail(ReadErrorText);
                done += got;
            }
        });
    }

    // A text longer than the rest of the file as it was opened: a damaged
    // length, or a file that grew while it is read. Its memory grows with the
    // bytes that really come, so a bogus length of gigabytes takes none.
    AnsiString takeUnexpectedText(qsizetype n)
    {
        constexpr qsizetype Piece = 1 << 20;
        const qsizetype have = qMin(n, qsizetype(m_end - m_p));
        QByteArray text(m_p, have);
        m_p += have;
        while (text.size() < n) {
            const qsizetype old = text.size();
            text.resize(old + qMin(Piece, n - old));
            const qsizetype got = readFile(text.data() + old, text.size() - old);
            if (got == 0)
                fail(ReadErrorText);
            text.resize(old + got);
        }
        return AnsiString::fromBytes(text);
    }

    uint8_t byte()
    {
        need(1);
        return uint8_t(*m_p++);
    }

    int32_t int32()
    {
        need(4);
        uint32_t u;
        std::memcpy(&u, m_p, 4);
        m_p += 4;
        return int32_t(qFromLittleEndian(u));
    }

    /** A length byte and that many bytes; the view points into the data. */
    std::pair<const char *, uint8_t> shortString()
    {
        const uint8_t n = byte();
        need(n);
        const char *s = m_p;
        m_p += n;
        return {s, n};
    }

    // Reads the value that follows `tag` as an integer; false when the tag is no integer.
    bool integerAfter(uint8_t tag, int32_t &out)
    {
        switch (tag) {
        case vaInt8:
            need(1);
            out = int8_t(*m_p++);
            return true;
        case vaInt16: {
            need(2);
            uint16_t u;
            std::memcpy(&u, m_p, 2);
            m_p += 2;
            out = int16_t(qFromLittleEndian(u));
            return true;
        }
        case vaInt32:
            out = int32();
            return true;
        default:
            return false;
        }
    }

    int32_t integer()
    {
        int32_t v;
        if (!integerAfter(byte(), v))
            fail(BadValueText);
        return v;
    }

    double dateTime()
    {
        const uint8_t tag = byte();
        if (tag == vaExtended) {
            need(10);
            const double v = JobFile::fromExtended(reinterpret_cast<const uint8_t *>(m_p));
            m_p += 10;
            return v;
        }
        int32_t days;
        if (!integerAfter(tag, days))
            fail(BadValueText);
        return days;
    }

    AnsiString textAfter(uint8_t tag)
    {
        qsizetype n;
        if (tag == vaString) {
            n = byte();
        } else if (tag == vaLString) {
            n = int32();
            if (n < 0)
                fail(ReadErrorText);
        } else {
            fail(BadValueText);
        }
        return takeText(n);
    }

    AnsiString text() { return textAfter(byte()); }

    // Empties `lines` and appends one line per text value, straight into the
    // item: a list that fails part way keeps the lines read before the failure.
    void strings(AnsiStringList &lines)
    {
        if (byte() != vaList)
            fail(BadValueText);
        lines.clear();
        lines.reserve(countTexts());
        for (uint8_t tag = byte(); tag != vaNull; tag = byte())
            lines.append(textAfter(tag));
    }

    // Number of text values ahead of the cursor, up to the end of the list or
    // the first value that is not a text: sizes the list exactly.
    qsizetype countTexts() const
    {
        qsizetype count = 0;
        const char *p = m_p;
        while (p < m_end) {
            const uint8_t tag = uint8_t(*p);
            qsizetype n;
            if (tag == vaString && m_end - p >= 2) {
                n = 2 + uint8_t(p[1]);
            } else if (tag == vaLString && m_end - p >= 5) {
                uint32_t len;
                std::memcpy(&len, p + 1, 4);
                n = 5 + qsizetype(qFromLittleEndian(len));
            } else {
                break;
            }
            if (n > m_end - p)
                break;
            p += n;
            ++count;
        }
        return count;
    }

    QLatin1String identifier()
    {
        if (byte() != vaIdent)
            fail(BadValueText);
        const auto [s, n] = shortString();
        return QLatin1String(s, n);
    }

    bool boolean()
    {
        const uint8_t tag = byte();
        if (tag != vaFalse && tag != vaTrue)
            fail(BadValueText);
        return tag == vaTrue;
    }

    Prop property(const char *name, uint8_t length)
    {
        // Files from this program list the properties in table order: try that first.
        if (m_expected < int(Prop::Count)) {
            const PropName &e = PropNames[m_expected];
            if (e.length == length && std::memcmp(e.name, name, length) == 0)
                return Prop(m_expected++);
        }
        for (int i = 0; i < int(Prop::Count); ++i) {
            const PropName &c = PropNames[i];
            if (c.length == length && equalsIgnoreAsciiCase(c.name, name, length)) {
                m_expected = i + 1;
                return Prop(i);
            }
        }
        fail(NoPropertyText);
    }

    // Returns the fields the record left out that hold a creation default now.
    uint8_t record(TJobItem &item)
    {
        uint8_t defaulted = JobFile::DefaultedComment | JobFile::DefaultedStartTime | JobFile::DefaultedEndTime
                            | JobFile::DefaultedNextTime;
        need(4);
        if (std::memcmp(m_p, Signature, 4) != 0)
            fail(FormatErrorText);
        m_p += 4;
        need(1);
        if (uint8_t(*m_p) >= 0xF0) {
            // Prefix of an inherited or ordered component; its flag 2 announces a position.
            const uint8_t flags = byte() & 0x0F;
            if (flags & 2)
                integer();
        }
        shortString(); // class name
        shortString(); // component name

        m_expected = 0;
        bool sawCallCount = false;
        for (;;) {
            const auto [name, length] = shortString();
            if (length == 0)
                break; // end of properties
            const Prop p = property(name, length);
            switch (p) {
            case Prop::Comment:
                item.Comment = text();
                defaulted &= ~JobFile::DefaultedComment;
                break;
            case Prop::NumberList: strings(item.NumberList); break;
            case Prop::StartTime:
                item.StartTime = dateTime();
                defaulted &= ~JobFile::DefaultedStartTime;
                break;
            case Prop::EndTime:
                item.EndTime = dateTime();
                defaulted &= ~JobFile::DefaultedEndTime;
                break;
            case Prop::CallInterval: item.CallInterval = integer(); break;
            case Prop::OffHookTimeOut: item.OffHookTimeOut = integer(); break;
            case Prop::NextTime:
                item.NextTime = dateTime();
                defaulted &= ~JobFile::DefaultedNextTime;
                break;
            case Prop::CurrentNumberIndex: item.CurrentNumberIndex = integer(); break;
            case Prop::CallCount:
                item.CallCount = integer();
                sawCallCount = true;
                break;
            case Prop::Status:
                if (!parseJobStatus(identifier(), item.Status))
                    fail(BadValueText);
                break;
            case Prop::Log: strings(item.Log); break;
            case Prop::ExitCode:
                if (!parseJobExitCode(identifier(), item.ExitCode))
                    fail(BadValueText);
                break;
            case Prop::SpeechMessage: item.SpeechMessage = text(); break;
            case Prop::SpecializeOpenning: item.SpecializeOpenning = boolean(); break;
            case Prop::OpenningInterval: item.OpenningInterval = integer(); break;
            case Prop::OpenningCount: item.OpenningCount = integer(); break;
            case Prop::EnableEndingNotice: item.EnableEndingNotice = boolean(); break;
            case Prop::EndingMailAddress: item.EndingMailAddress = text(); break;
            case Prop::Index: item.SetIndex(integer()); break;
            case Prop::ID: fail(ReadOnlyText);
            case Prop::Parent:
            case Prop::Job:
            case Prop::WaveMessages:
            case Prop::NumberListObject:
            case Prop::LogObject:
            case Prop::Count:
                // References and owned objects have no stored value of their own.
                fail(BadValueText);
            }
        }
        // The writer leaves CallCount out exactly when it is 1.
        if (!sawCallCount)
            item.CallCount = 1;
        if (byte() != vaNull)
            fail(BadValueText); // job items have no child components
        return defaulted;
    }

    const QByteArray m_data; // the whole data, or none when a file is read
    QFile *m_file = nullptr;
    qint64 m_unread = 0; // bytes of the file not read yet, as far as its size tells
    QByteArray m_window;
    TextArena m_arena;
    const char *m_p = nullptr;
    const char *m_end = nullptr;
    int m_expected = 0;
};

void parse(Reader &r, TJob &outbox, TJob &sent, JobFile::DefaultedFields *defaulted = nullptr)
{
    // The whole load is one moment: new items share one "now" (and its text).
    const ClockFreeze freeze;
    r.list(outbox, defaulted ? &defaulted->outbox : nullptr);
    r.list(sent, defaulted ? &defaulted->sent : nullptr);
}

} // namespace

namespace JobRecords {

void write(const TJob &outbox, const TJob &sent, const std::function<void(const QByteArray &)> &sink)
{
    QByteArray buffer;
    buffer.reserve(Writer::ChunkSize + (1 << 20));
    Writer w(buffer, sink);
    w.list(outbox);
    w.list(sent);
    w.flush();
}

void read(QFile &file, TJob &outbox, TJob &sent, const std::function<void()> &sized, JobFile::DefaultedFields *defaulted)
{
    Reader r(file);
    if (sized)
        sized();
    parse(r, outbox, sent, defaulted);
}

} // namespace JobRecords

namespace JobFile {

void setReadWindowSize(qsizetype bytes)
{
    Reader::windowSizeForTests() = bytes;
}

QByteArray Serialize(const TJob &outbox, const TJob &sent)
{
    QByteArray out;
    out.reserve(8 + qsizetype(outbox.Count() + sent.Count()) * 1024);
    Writer w(out);
    w.list(outbox);
    w.list(sent);
    return out;
}

void Deserialize(const QByteArray &data, TJob &outbox, TJob &sent)
{
    Reader r(data);
    parse(r, outbox, sent);
}

} // namespace JobFile
