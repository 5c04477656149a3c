#include "entries.h"
#include "fuzzinput.h"

#include "job.h"

namespace {

// A trailing comma adds no item, so a list whose last line is empty loses
// exactly that line when its comma text is read (one empty line alone is
// written as two quotes and survives).
QStringList afterRoundTrip(QStringList list)
{
    if (list.size() > 1 && list.last().isEmpty())
        list.removeLast();
    return list;
}

QString show(const QStringList &list)
{
    QStringList quoted;
    for (const QString &line : list)
        quoted << u'<' + line + u'>';
    return quoted.join(u' ');
}

bool hasSeparator(const QString &text)
{
    for (QChar c : text)
        if (c == u',' || c == u'"' || (c.unicode() >= 1 && c.unicode() <= 0x20))
            return true;
    return false;
}

} // namespace

namespace FuzzEntry {

QString commaText(QByteArrayView data)
{
    const QString text = fuzzText(data);

    // Text to list: every unquoted item is free of separators, and the list survives its own comma text.
    const QStringList list = fromCommaText(text);
    const QString written = CommaText(list);
    if (list.isEmpty() != written.isEmpty())
        return QStringLiteral("a list of %1 items has the comma text \"%2\"").arg(list.size()).arg(written);
    if (const QStringList back = fromCommaText(written); back != afterRoundTrip(list))
        return QStringLiteral("list %1 read back from \"%2\" as %3").arg(show(list), written, show(back));

    // List to text: the text's lines as numbers (a NUL ends a comma text, so none is in a number).
    QString lines = text;
    lines.remove(QChar(u'\0'));
    const QStringList numbers = lines.split(u'\n');
    const QString numbersText = CommaText(numbers);
    if (const QStringList back = fromCommaText(numbersText); back != afterRoundTrip(numbers))
        return QStringLiteral("numbers %1 read back from \"%2\" as %3").arg(show(numbers), numbersText, show(back));
    for (const QString &number : numbers)
        if (!number.isEmpty() && !hasSeparator(number) && !numbersText.contains(number))
            return QStringLiteral("the plain number \"%1\" is not in \"%2\"").arg(number, numbersText);
    return {};
}

} // namespace FuzzEntry
