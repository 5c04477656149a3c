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
    if (q && !q->reason().isEmpty())
        return QStringLiteral("%1 (%2)").arg(q->message(), q->reason());
    return errorText(e);
}
