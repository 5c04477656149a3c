#include "jobfile.h"

#include "context.h"
#include "job.h"
#include "textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

// Texts of the failures, as the user sees them.
const char *const ReadErrorText = "ストリームからの読み込みエラー";
const char *const FormatErrorText = "不正なストリーム フォーマット";
const char *const NoPropertyText = "プロパティが存在しません";
const char *const ReadOnlyText = "プロパティは書き込み禁止です";
const char *const BadValueText = "不正なプロパティの値です";
const char *const OpenErrorText = "ファイル %1 は開けません";
const char *const CreateErrorText = "ファイル %1 を作成できません";
const char *const WriteErrorText = "ストリームへの書き込みエラー";

[[noreturn]] void fail(const char *text)
{
    throw QuorlinError(QString::fromUtf8(text));
}

constexpr char Signature[4] = {'T', 'P', 'F', '0'};
constexpr char ClassName[] = "TJobItem";

enum Tag : uint8_t {
    vaNull = 0x00,
    vaList = 0x01,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaExtended = 0x05,
    vaString = 0x06,
    vaIdent = 0x07,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaLString = 0x0C,
};

// The stored properties in the order in which they are written, then the
// properties that exist on the item but cannot be set from a record.
enum class Prop {
    Comment,
    NumberList,
    StartTime,
    EndTime,
    CallInterval,
    OffHookTimeOut,
    NextTime,
    CurrentNumberIndex,
    CallCount,
    Status,
    Log,
    ExitCode,
    SpeechMessage,
    SpecializeOpenning,
    OpenningInterval,
    OpenningCount,
    EnableEndingNotice,
    EndingMailAddress,
    Index,
    StoredCount,
    ID = StoredCount,
    Parent,
    Job,
    WaveMessages,
    NumberListObject,
    LogObject,
    Count
};

struct PropName
{
    const char *name;
    uint8_t length;
};

constexpr PropName propName(const char *name)
{
    return {name, uint8_t(std::char_traits<char>::length(name))};
}

constexpr PropName PropNames[int(Prop::Count)] = {
    propName("Comment"),
    propName("NumberList.Strings"),
    propName("StartTime"),
    propName("EndTime"),
    propName("CallInterval"),
    propName("OffHookTimeOut"),
    propName("NextTime"),
    propName("CurrentNumberIndex"),
    propName("CallCount"),
    propName("Status"),
    propName("Log.Strings"),
    propName("ExitCode"),
    propName("SpeechMessage"),
    propName("SpecializeOpenning"),
    propName("OpenningInterval"),
    propName("OpenningCount"),
    propName("EnableEndingNotice"),
    propName("EndingMailAddress"),
    propName("Index"),
    propName("ID"),
    propName("Parent"),
    propName("Job"),
    propName("WaveMessages"),
    propName("NumberList"),
    propName("Log"),
};

bool equalsIgnoreAsciiCase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

bool isAscii(const QString &text)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        if (u[i] >= 0x80)
            return false;
    return true;
}

} // namespace

// ---- 80-bit extended real ------------------------------------------------------

namespace JobFile {

std::array<uint8_t, 10> toExtended(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = bits >> 63;
    const int exp = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mant = 0;
    int e = 0; // biased 15-bit exponent
    if (exp == 0x7FF) {
        e = 0x7FFF;
        mant = (uint64_t(1) << 63) | (fraction << 11);
    } else if (exp == 0) {
        if (fraction != 0) {
            // A subnormal double is a normal extended real.
            const int shift = std::countl_zero(fraction);
            mant = fraction << shift;
            e = 16383 - 1022 - (shift - 11);
        }
    } else {
        mant = (uint64_t(1) << 63) | (fraction << 11);
        e = exp - 1023 + 16383;
    }
    std::array<uint8_t, 10> out{};
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = uint8_t(mant >> (8 * i));
    const unsigned top = unsigned(e) | (negative ? 0x8000u : 0u);
    out[8] = uint8_t(top);
    out[9] = uint8_t(top >> 8);
    return out;
}

double fromExtended(const uint8_t *bytes)
{
    uint64_t mant = 0;
    for (int i = 7; i >= 0; --i)
        mant = (mant << 8) | bytes[i];
    const unsigned top = unsigned(bytes[8]) | (unsigned(bytes[9]) << 8);
    const bool negative = top & 0x8000;
    const int e = int(top & 0x7FFF);
    const double sign = negative ? -1.0 : 1.0;
    if (e == 0x7FFF) {
        if ((mant << 1) == 0)
            return sign * std::numeric_limits<double>::infinity();
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    }
    if (mant == 0)
        return sign * 0.0;
    // value = mant * 2^(exp2), with the integer bit counted as part of mant.
    int exp2 = (e == 0 ? 1 : e) - 16383 - 63;
    const int lead = std::countl_zero(mant);
    mant <<= lead;
    exp2 -= lead;
    // mant now has its top bit set: value = 1.xxx * 2^(exp2 + 63).
    const int unbiased = exp2 + 63;
    // Bits to drop so that 53 remain (more for a subnormal result).
    int drop = 11;
    if (unbiased < -1022)
        drop += -1022 - unbiased;
    uint64_t kept;
    if (drop >= 65) {
        kept = 0;
    } else if (drop == 64) {
        const uint64_t half = uint64_t(1) << 63;
        kept = mant > half ? 1 : 0; // a tie rounds to the even 0
    } else {
        kept = mant >> drop;
        const uint64_t rest = mant & ((uint64_t(1) << drop) - 1);
        const uint64_t half = uint64_t(1) << (drop - 1);
        if (rest > half || (rest == half && (kept & 1)))
            ++kept;
    }
    // ldexp is exact here: kept has at most 54 bits and the result is representable
    // or overflows to infinity, which is the correctly rounded result.
    return sign * std::ldexp(double(kept), exp2 + drop);
}

} // namespace JobFile

// ---- Writer ----------------------------------------------------------------------

namespace {

class Writer
{
public:
    explicit Writer(QByteArray &out) : m_out(out) {}

    void list(const TJob &job)
    {
        int32(job.Count());
        int position = 0;
        for (const TJobItem *item : job)
            record(*item, position++);
    }

private:
    void raw(const char *data, qsizetype n) { m_out.append(data, n); }
    void byte(uint8_t b) { m_out.append(char(b)); }

    void int32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        const char b[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
        raw(b, 4);
    }

    void name(Prop p)
    {
        const PropName &n = PropNames[int(p)];
        byte(n.length);
        raw(n.name, n.length);
    }

    void integer(int32_t v)
    {
        if (v >= -128 && v <= 127) {
            const char b[2] = {char(vaInt8), char(int8_t(v))};
            raw(b, 2);
        } else if (v >= -32768 && v <= 32767) {
            const uint16_t u = uint16_t(int16_t(v));
            const char b[3] = {char(vaInt16), char(u), char(u >> 8)};
            raw(b, 3);
        } else {
            byte(vaInt32);
            int32(v);
        }
    }

    void dateTime(double v)
    {
        const auto ext = JobFile::toExtended(v);
        byte(vaExtended);
        raw(reinterpret_cast<const char *>(ext.data()), 10);
    }

    void text(const QString &s)
    {
        if (isAscii(s)) {
            // ASCII is the same in CP932: skip the converter.
            textBytes(s.size());
            const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
            const qsizetype start = m_out.size();
            m_out.resize(start + s.size());
            char *o = m_out.data() + start;
            for (qsizetype i = 0; i < s.size(); ++i)
                o[i] = char(u[i]);
        } else {
            const QByteArray b = toAnsi(s);
            textBytes(b.size());
            raw(b.constData(), b.size());
        }
    }

    void textBytes(qsizetype length)
    {
        if (length <= 255) {
            byte(vaString);
            byte(uint8_t(length));
        } else {
            if (length > std::numeric_limits<int32_t>::max())
                fail(WriteErrorText);
            byte(vaLString);
            int32(int32_t(length));
        }
    }

    void strings(const QStringList &lines)
    {
        byte(vaList);
        for (const QString &line : lines)
            text(line);
        byte(vaNull);
    }

    void ident(const QString &id)
    {
        const QByteArray b = id.toLatin1();
        byte(vaIdent);
        byte(uint8_t(b.size()));
        raw(b.constData(), b.size());
    }

    void boolean(bool v) { byte(v ? vaTrue : vaFalse); }

    void record(const TJobItem &item, int position)
    {
        raw(Signature, 4);
        byte(sizeof(ClassName) - 1);
        raw(ClassName, sizeof(ClassName) - 1);
        byte(0); // component name: always empty

        if (!item.Comment.isEmpty()) {
            name(Prop::Comment);
            text(item.Comment);
        }
        if (!item.NumberList.isEmpty()) {
            name(Prop::NumberList);
            strings(item.NumberList);
        }
        if (item.StartTime != 0.0) {
            name(Prop::StartTime);
            dateTime(item.StartTime);
        }
        if (item.EndTime != 0.0) {
            name(Prop::EndTime);
            dateTime(item.EndTime);
        }
        name(Prop::CallInterval);
        integer(item.CallInterval);
        name(Prop::OffHookTimeOut);
        integer(item.OffHookTimeOut);
        if (item.NextTime != 0.0) {
            name(Prop::NextTime);
            dateTime(item.NextTime);
        }
        name(Prop::CurrentNumberIndex);
        integer(item.CurrentNumberIndex);
        if (item.CallCount != 1) {
            name(Prop::CallCount);
            integer(item.CallCount);
        }
        name(Prop::Status);
        ident(JobStatusIdent(item.Status));
        if (!item.Log.isEmpty()) {
            name(Prop::Log);
            strings(item.Log);
        }
        name(Prop::ExitCode);
        ident(JobExitCodeIdent(item.ExitCode));
        if (!item.SpeechMessage.isEmpty()) {
            name(Prop::SpeechMessage);
            text(item.SpeechMessage);
        }
        name(Prop::SpecializeOpenning);
        boolean(item.SpecializeOpenning);
        name(Prop::OpenningInterval);
        integer(item.OpenningInterval);
        name(Prop::OpenningCount);
        integer(item.OpenningCount);
        name(Prop::EnableEndingNotice);
        boolean(item.EnableEndingNotice);
        if (!item.EndingMailAddress.isEmpty()) {
            name(Prop::EndingMailAddress);
            text(item.EndingMailAddress);
        }
        name(Prop::Index);
        integer(position);

        byte(0); // end of properties
        byte(0); // end of child components
    }

    QByteArray &m_out;
};

// ---- Reader ----------------------------------------------------------------------

class Reader
{
public:
    Reader(const char *data, qsizetype size) : m_p(data), m_end(data + size) {}

    /** Replaces the contents of `job` with the next count and records. */
    void list(TJob &job)
    {
        job.Clear();
        const int32_t n = int32();
        for (int32_t i = 0; i < n; ++i)
            record(*job.NewItem());
    }

private:
    void need(qsizetype n)
    {
        if (m_end - m_p < n)
            fail(ReadErrorText);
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

    QString textAfter(uint8_t tag)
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
        need(n);
        const char *s = m_p;
        m_p += n;
        return fromAnsi(s, n);
    }

    QString text() { return textAfter(byte()); }

    QStringList strings()
    {
        if (byte() != vaList)
            fail(BadValueText);
        QStringList lines;
        for (uint8_t tag = byte(); tag != vaNull; tag = byte())
            lines.append(textAfter(tag));
        return lines;
    }

    QString identifier()
    {
        if (byte() != vaIdent)
            fail(BadValueText);
        const auto [s, n] = shortString();
        return QString::fromLatin1(s, n);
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

    void record(TJobItem &item)
    {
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
            case Prop::Comment: item.Comment = text(); break;
            case Prop::NumberList: item.NumberList = strings(); break;
            case Prop::StartTime: item.StartTime = dateTime(); break;
            case Prop::EndTime: item.EndTime = dateTime(); break;
            case Prop::CallInterval: item.CallInterval = integer(); break;
            case Prop::OffHookTimeOut: item.OffHookTimeOut = integer(); break;
            case Prop::NextTime: item.NextTime = dateTime(); break;
            case Prop::CurrentNumberIndex: item.CurrentNumberIndex = integer(); break;
            case Prop::CallCount:
                item.CallCount = integer();
                sawCallCount = true;
                break;
            case Prop::Status:
                if (!parseJobStatus(identifier(), item.Status))
                    fail(BadValueText);
                break;
            case Prop::Log: item.Log = strings(); break;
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
    }

    const char *m_p;
    const char *m_end;
    int m_expected = 0;
};

void syncFolder(const QString &fileName)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Makes the rename durable; a folder that cannot be synced still holds the new file.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

namespace JobFile {

QByteArray Serialize(const TJob &outbox, const TJob &sent)
{
    QByteArray out;
    out.reserve(8 + qsizetype(outbox.Count() + sent.Count()) * 512);
    Writer w(out);
    w.list(outbox);
    w.list(sent);
    return out;
}

void Deserialize(const QByteArray &data, TJob &outbox, TJob &sent)
{
    Reader r(data.constData(), data.size());
    r.list(outbox);
    r.list(sent);
}

void Read(TJob &outbox, TJob &sent, const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw QuorlinError(QString::fromUtf8(OpenErrorText).arg(fileName));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(ReadErrorText);
    file.close();
    Deserialize(data, outbox, sent);
}

void Read(Context &ctx, const QString &fileName)
{
    // Queue copies whose jobs the read destroys lose their Parent; the waiting
    // ones go, the one being called stays with the dispatcher, detached.
    std::vector<TJobItem *> attached;
    for (TJobItem *copy : ctx.SendQueue)
        if (copy->Parent())
            attached.push_back(copy);
    auto dropOrphans = [&] {
        for (TJobItem *copy : attached)
            if (!copy->Parent() && copy != ctx.CurrentItem)
                delete copy;
        ctx.RefreshView();
    };
    try {
        Read(ctx.OutboxJobs, ctx.SentJobs, fileName);
    } catch (...) {
        dropOrphans();
        throw;
    }
    dropOrphans();
}

void Write(const TJob &outbox, const TJob &sent, const QString &fileName)
{
    const QByteArray data = Serialize(outbox, sent);
    // The new content goes to a temporary file beside the old one and replaces it
    // only once it is complete and synced: a failure or a kill leaves the old file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw QuorlinError(QString::fromUtf8(CreateErrorText).arg(fileName));
    if (file.write(data) != data.size() || !file.flush()) {
        file.cancelWriting();
        fail(WriteErrorText);
    }
    if (!file.commit())
        fail(WriteErrorText);
    syncFolder(fileName);
}

void Write(const Context &ctx, const QString &fileName)
{
    Write(ctx.OutboxJobs, ctx.SentJobs, fileName);
}

} // namespace JobFile
