#pragma once

#include <QByteArray>
#include <QString>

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
 * Reduces a text to what CP932 can hold: each character without an equivalent
 * becomes "?" (the code page's default character).
 */
QString reduceToAnsi(const QString &text);

/** Length of the text in CP932 bytes. */
qsizetype ansiLength(const QString &text);
