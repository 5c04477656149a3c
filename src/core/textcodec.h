#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

/**
 * Conversion between the program's text (QString) and the bytes it keeps on
 * disk: CP932 (Shift-JIS). Conversion is lossless for every byte string: a byte
 * that does not decode is kept as the lone surrogate U+DC00 + byte and written
 * back as that byte.
 */
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);
QString fromAnsi(const char *data, qsizetype size);

/**
 * Writes the CP932 bytes of `text` to `out`, which has room for
 * 2 * text.size() bytes, and returns how many were written. Same result as
 * toAnsi, without an allocation.
 */
qsizetype writeAnsi(QStringView text, char *out);

/**
 * Reduces a text to what CP932 can hold: each character without an equivalent
 * becomes "?" (the code page's default character).
 */
QString reduceToAnsi(const QString &text);

/**
 * The characters of `text` that CP932 cannot hold exactly (each once, in the
 * order they first appear): stored, each would come back as "?" or as another
 * character. Empty when the text is kept as it stands.
 */
QString charactersNotKept(const QString &text);

/** Length of the text in CP932 bytes. */
qsizetype ansiLength(const QString &text);
