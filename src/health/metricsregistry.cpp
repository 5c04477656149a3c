/*
 * Keeps metric families in memory and writes them out as text. declare() enters a name in both
 * m_order and m_families; add(), set() and clear() reach the family through family(), which gives
 * null for an undeclared name when assertions are off. render() lets the collectors update the
 * samples first and then writes them.
 */
#include "metricsregistry.h"

#include <QtGlobal>
#include <cmath>

void MetricsRegistry::declare(const QString &name, Type type, const QString &help)
{
    if (m_families.contains(name))
        return;
    m_order.append(name);
    Family &f = m_families[name];
    f.type = type;
    f.help = help;
}

MetricsRegistry::Family *MetricsRegistry::family(const QString &name)
{
    const auto it = m_families.find(name);
    Q_ASSERT_X(it != m_families.end(), "MetricsRegistry", qPrintable(QStringLiteral("undeclared metric ") + name));
    return it == m_families.end() ? nullptr : &it.value();
}

void MetricsRegistry::add(const QString &name, const Labels &labels, double by)
{
    if (Family *f = family(name)) {
        // The lookup creates a missing sample at 0, so adding 0 is enough to make it appear.
        // Labels are compared as an ordered list: the same pairs in another order make a second
        // sample.
        double &v = f->samples[labels];
        if (by > 0)
            v += by;
    }
}

void MetricsRegistry::set(const QString &name, const Labels &labels, double value)
{
    if (Family *f = family(name))
        f->samples[labels] = value;
}

void MetricsRegistry::clear(const QString &name)
{
    if (Family *f = family(name))
        f->samples.clear();
}

double MetricsRegistry::value(const QString &name, const Labels &labels) const
{
    const auto it = m_families.find(name);
    return it == m_families.end() ? 0 : it->samples.value(labels, 0);
}

QString MetricsRegistry::escapeLabelValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'"')
            out += QStringLiteral("\\\"");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

QByteArray MetricsRegistry::formatValue(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Below 1e15 a double holds whole numbers exactly, so the cast to qint64 loses nothing: 3.0 is
    // written as "3".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    // Seventeen significant digits are enough to read back the same double; 0.1 becomes
    // 0.10000000000000001.
    return QByteArray::number(value, 'g', 17);
}

QByteArray MetricsRegistry::render()
{
    // The list is being iterated here, so a collector must not add another collector.
    for (const Collector &collect : std::as_const(m_collectors))
        collect(*this);
    QByteArray out;
    for (const QString &name : std::as_const(m_order)) {
        const Family &f = m_families[name];
        const QByteArray n = name.toUtf8();
        // Help text escapes only backslash and line feed.
        QString help = f.help;
        // Backslashes go first; the other way round, the backslash of a fresh "\n" would be
        // doubled.
        help.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
        out += "# HELP " + n + ' ' + help.toUtf8() + '\n';
        out += "# TYPE " + n + ' ' + (f.type == Type::Counter ? "counter" : "gauge") + '\n';
        // A family without samples still gets its HELP and TYPE lines.
        for (auto it = f.samples.begin(); it != f.samples.end(); ++it) {
            out += n;
            if (!it.key().isEmpty()) {
                QStringList parts;
                for (const auto &[label, value] : it.key())
                    parts << label + QStringLiteral("=\"") + escapeLabelValue(value) + u'"';
                out += '{' + parts.join(u',').toUtf8() + '}';
            }
            out += ' ' + formatValue(it.value()) + '\n';
        }
    }
    return out;
}
