#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>

/**
 * The program's metrics in the Prometheus text format (version 0.0.4),
 * written by hand: families are declared once with their type and help,
 * counters are added to as things happen (the engine, the doors), and gauges
 * are set by collectors that run just before each rendering, so that a scrape
 * reads the state of that moment.
 *
 * Names follow Prometheus's conventions: counters end in `_total`, times are
 * in `_seconds`, and constant facts are an `_info` gauge of value 1. A sample
 * of an undeclared family is refused (Q_ASSERT in a debug build, dropped
 * otherwise): every family the endpoint shows has its TYPE and HELP.
 */
class MetricsRegistry
{
public:
    enum class Type { Counter, Gauge };
    /** Label name → value; the order given is the order written. */
    using Labels = QList<QPair<QString, QString>>;
    using Collector = std::function<void(MetricsRegistry &)>;

    /** Declares a family; a second declaration of the same name changes nothing. */
    void declare(const QString &name, Type type, const QString &help);
    /** Adds `by` (at least 0) to a counter's sample, creating it at 0 first. */
    void add(const QString &name, const Labels &labels = {}, double by = 1);
    /** Sets a gauge's sample. */
    void set(const QString &name, const Labels &labels, double value);
    void set(const QString &name, double value) { set(name, {}, value); }
    /** Removes every sample of a family (a collector rewriting a gauge whose label sets change). */
    void clear(const QString &name);
    /** The value of a sample; 0 when there is none. */
    double value(const QString &name, const Labels &labels = {}) const;

    /** Runs before each rendering, in the order added. */
    void addCollector(Collector collector) { m_collectors.append(std::move(collector)); }

    /** Runs the collectors, then writes every family in the order declared. */
    QByteArray render();

    /** A label value with backslash, double quote and line feed escaped as the format wants. */
    static QString escapeLabelValue(const QString &value);
    /** A sample value as the format writes it ("NaN", "+Inf", integers without a fraction). */
    static QByteArray formatValue(double value);

private:
    struct Family
    {
        Type type = Type::Gauge;
        QString help;
        QMap<Labels, double> samples;
    };
    Family *family(const QString &name);

    QList<QString> m_order;
    QMap<QString, Family> m_families;
    QList<Collector> m_collectors;
};
