#include "entries.h"
#include "fuzzinput.h"

#include "textcodec.h"

#include <QLoggingCategory>

#include <cstring>

QString fuzzText(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const QByteArrayView body = bytes.sliced(1);
    switch (uint8_t(bytes[0]) % 3) {
    case 0:
        return fromAnsi(body.data(), body.size());
    case 1:
        return QString::fromUtf8(body);
    default: {
        // Copied, not cast: the bytes need not be aligned for UTF-16.
        QString text(body.size() / 2, Qt::Uninitialized);
        std::memcpy(text.data(), body.data(), size_t(text.size()) * 2);
        return text;
    }
    }
}

namespace FuzzEntry {

const std::vector<Target> &targets()
{
    static const std::vector<Target> all = {
        {"jobfile", &jobFile},     {"inistore", &iniStore},   {"commatext", &commaText},
        {"simscript", &simScript}, {"mail", &mail},           {"reflector", &reflector},
        {"httprequest", &httpRequest},
    };
    return all;
}

void initialize()
{
    // The readers say what they skip in the log; millions of inputs would drown the findings.
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*=false"));
}

} // namespace FuzzEntry
