#include "datetime.h"

#include "language.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <optional>

namespace {

const QDate Epoch(1899, 12, 30);

std::function<TDateTime()> &clockFunction()
{
    static std::function<TDateTime()> f;
    return f;
}

const QLocale JapaneseLocale(QLocale::Japanese, QLocale::Japan);

// The Japanese long time format without its time-zone field ("t", "tt", ...),
// worked out once: it never changes during a run.
const QString &japaneseTimeFormat()
{
    static const QString format = [] {
        const QString fmt = JapaneseLocale.timeFormat(QLocale::LongFormat);
        QString out;
        bool quoted = false;
        for (qsizetype i = 0; i < fmt.size(); ++i) {
            const QChar c = fmt.at(i);
            if (c == u'\'')
                quoted = !quoted;
            if (!quoted && c == u't')
                continue;
            out += c;
        }
        return out.trimmed();
    }();
    return format;
}

struct TextCache
{
    bool valid = false;
    TDateTime moment = 0;
    QString text;
    Language language = Language::Japanese;
};

} // namespace

TDateTime toTDateTime(const QDateTime &dt)
{
    const QDateTime local = dt.toLocalTime();
    const qint64 days = Epoch.daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / (SecondsPerDay * 1000.0);
    // Dates before the epoch count the fraction away from zero, as the format does.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime fromTDateTime(TDateTime t)
{
    // A job file or a client may carry any double; one that names no day a
    // calendar holds (NaN, infinities, beyond a billion years) has no date.
    constexpr double MaxDays = 365.0 * 1e9;
    if (!(std::fabs(t) <= MaxDays))
        return {};
    double days = std::trunc(t);
    double frac = std::fabs(t - days);
    qint64 ms = std::llround(frac * SecondsPerDay * 1000.0);
    if (ms >= qint64(SecondsPerDay) * 1000) {
        ms -= qint64(SecondsPerDay) * 1000;
        days += t < 0 ? -1 : 1;
    }
    const QDate date = Epoch.addDays(qint64(days));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

namespace {
// The moment a ClockFreeze holds, for its own thread only: a bulk operation on
// another thread (a save's snapshot read back) must not stop this thread's clock.
thread_local std::optional<TDateTime> frozenNow;
} // namespace

TDateTime Now()
{
    if (frozenNow)
        return *frozenNow;
    if (auto &f = clockFunction())
        return f();
    return toTDateTime(QDateTime::currentDateTime());
}

void setClock(std::function<TDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

ClockFreeze::ClockFreeze()
    : m_previous(frozenNow)
{
    frozenNow = Now();
}

ClockFreeze::~ClockFreeze()
{
    frozenNow = m_previous;
}

QString DateTimeText(TDateTime t)
{
    // Cache the last moment: loading a large job file formats the same moment
    // many times, and the local-time conversion consults the time-zone file.
    static thread_local TextCache cache;
    const Language language = Languages::current();
    if (cache.valid && cache.moment == t && cache.language == language)
        return cache.text;
    const QDateTime dt = fromTDateTime(t);
    if (!dt.isValid())
        return {};
    QString text;
    if (language == Language::Japanese) {
        text = JapaneseLocale.toString(dt.date(), QLocale::ShortFormat);
        if (dt.time() != QTime(0, 0))
            text += u' ' + JapaneseLocale.toString(dt.time(), japaneseTimeFormat());
    } else {
        // ISO 8601 order, which reads the same to every English reader.
        text = dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        if (dt.time() != QTime(0, 0))
            text += u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
    }
    cache = {true, t, text, language};
    return text;
}

QString IsoDateTimeText(TDateTime t)
{
    const QDateTime local = fromTDateTime(t);
    if (!local.isValid())
        return {};
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString ShortTimeStamp(TDateTime t)
{
    const QDateTime dt = fromTDateTime(t);
    if (Languages::current() == Language::English)
        return dt.toString(QStringLiteral("MM-dd HH:mm"));
    return QStringLiteral("%1月%2日 %3:%4")
        .arg(dt.date().month())
        .arg(dt.date().day())
        .arg(dt.time().hour(), 2, 10, QChar(u'0'))
        .arg(dt.time().minute(), 2, 10, QChar(u'0'));
}
