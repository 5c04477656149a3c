#pragma once

// The entry points shared by the fuzz targets (clang, libFuzzer) and by the
// regression test that runs every stored case (plain build). Each one runs
// one input through a reader of outside input, and through its writer where it
// has one, and returns the first property the reader broke: a wrong result,
// a write that does not read back the same, an error text the user would not
// understand. An empty text means the input was handled as it must be.
// Crashes, leaks and undefined behaviour are left to the sanitizers.

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace FuzzEntry {

/** Job file: read (from memory and from a file, in small windows), write, read again. */
QString jobFile(QByteArrayView data);
/** Settings file: read, write, read; `Config` and the window's values restored, saved, restored. */
QString iniStore(QByteArrayView data);
/** Comma text, both ways. */
QString commaText(QByteArrayView data);
/** The simulated line's number scripts. */
QString simScript(QByteArrayView data);
/** Mail address lists, and the headers of a message built from them. */
QString mail(QByteArrayView data);
/** A sequence of automation calls with arguments as a client may send them. */
QString reflector(QByteArrayView data);
/** A sequence of HTTP requests (jobs, stops, Alertmanager notifications) as the receiver's API takes them. */
QString httpRequest(QByteArrayView data);

struct Target
{
    const char *name;
    QString (*run)(QByteArrayView);
};

/** Every target, by the name of its corpus folder. */
const std::vector<Target> &targets();
/** Quiets the program's logging and sets what every target relies on; call once. */
void initialize();

} // namespace FuzzEntry
