/*
 * Turns failures into text for users and logs, and prepares outside text for a log line or a
 * window. The error classes keep each message both as a QString and as UTF-8, so errorText can
 * return the first while what() serves ordinary handlers. escapedText and withoutControls share
 * isControl and so agree on what a control character is.
 */
#include "error.h"

#include <QCoreApplication>

namespace {
const char *const ListIndexError = QT_TRANSLATE_NOOP("ListError", "リストのインデックスが範囲を超えています (%1)");
const char *const ErrorCaption = QT_TRANSLATE_NOOP("Error", "エラー");
}

QString errorCaption()
{
    return QCoreApplication::translate("Error", ErrorCaption);
}

// m_utf8 is built from m_message, not from the moved-from parameter, so m_message must stay
// declared before it.
QuorlinError::QuorlinError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

QuorlinError::QuorlinError(QString message, QString reason)
    : m_message(std::move(message))
    , m_reason(std::move(reason))
    , m_utf8(m_message.toUtf8())
{
}

EListError::EListError(int index)
    : QuorlinError(QCoreApplication::translate("ListError", ListIndexError).arg(index))
{
}

QString errorText(const std::exception &e)
{
    if (auto q = dynamic_cast<const QuorlinError *>(&e))
        return q->message();
    return QString::fromUtf8(e.what());
}

QString errorTextWithReason(const std::exception &e)
{
    const auto *q = dynamic_cast<const QuorlinError *>(&e);
    // Both texts go in through one arg call, so a "%2" inside the message is left as it stands.
    if (q && !q->reason().isEmpty())
        return QStringLiteral("%1 (%2)").arg(q->message(), q->reason());
    return errorText(e);
}

namespace {
bool isControl(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029;
}
} // namespace

// The backslash is doubled too, so a typed \n comes out as \\n and differs from a real line break.
QString escapedText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x100 && isControl(u))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QChar(u'0'));
        else if (isControl(u))
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

QString quotedText(const QString &text)
{
    return u'"' + escapedText(text) + u'"';
}

QString withoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isControl(c.unicode()))
            out += c;
    return out;
}
