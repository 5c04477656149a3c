#include "callhistory.h"
#include "calllog.h"

#include <QFile>


namespace {
// One attempt is one line: a tab or line break inside a field would split it.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20)
            c = u' ';
    return text;
}

// ISO 8601 with the offset from UTC, whatever the locale: scripts read this file.
QString isoDateTime(TDateTime t)
{
    const QDateTime local = fromTDateTime(t);
    if (!local.isValid())
        return QStringLiteral("-");
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}
} // namespace

QString CallHistory::formatLine(TDateTime start, const QString &number, const QString &outcome,
                                double connectedSeconds)
{
    return isoDateTime(start) + u'\t' + oneLine(number) + u'\t' + oneLine(outcome) + u'\t'
        + QString::number(connectedSeconds, 'f', 1);
}

void CallHistory::append(TDateTime start, const QString &number, const QString &outcome,
                         double connectedSeconds) const
{
    if (m_fileName.isEmpty())
        return;
    QFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qCWarning(lcCall).noquote() << "cannot write the call history" << m_fileName << ":"
                                    << file.errorString();
        return;
    }
    file.write((formatLine(start, number, outcome, connectedSeconds) + u'\n').toUtf8());
}
