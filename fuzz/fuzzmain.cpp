// One libFuzzer target: runs each input through the entry point named by
// QUORLIN_FUZZ_TARGET and stops at the first broken property, so that
// libFuzzer keeps the input that shows it.
#include "entries.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
QString (*g_run)(QByteArrayView) = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEntry::initialize();
    for (const FuzzEntry::Target &t : FuzzEntry::targets())
        if (std::strcmp(t.name, QUORLIN_FUZZ_TARGET) == 0)
            g_run = t.run;
    if (!g_run) {
        std::fprintf(stderr, "no fuzz entry named %s\n", QUORLIN_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString broken = g_run(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", QUORLIN_FUZZ_TARGET, broken.toUtf8().constData());
        std::abort();
    }
    return 0;
}
