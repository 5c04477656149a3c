#pragma once

#include <QString>
#include <QStringList>

/**
 * A job item's stored text or list of lines as the operator sees it, whatever
 * type the item keeps it in: a type of its own decodes with toDisplayString() /
 * toDisplayStringList() (a byte that does not decode shows as "〓"); a QString
 * or QStringList is taken as it is.
 */
template<typename Stored>
QString shownText(const Stored &stored)
{
    if constexpr (requires { stored.toDisplayString(); })
        return stored.toDisplayString();
    else
        return stored;
}

template<typename Stored>
QStringList shownLines(const Stored &stored)
{
    if constexpr (requires { stored.toDisplayStringList(); })
        return stored.toDisplayStringList();
    else
        return stored;
}
