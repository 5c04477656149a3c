// quorlin-shots OUTDIR: saves pictures of the program's dialogs with sample
// values, for the documentation (scripts/screenshots.sh runs it under Xvfb).
#include "shots.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorlin-shots OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    Shots shots(outDir);
    settingsDialogShots(shots);
    shootJobProperty(outDir);
    return shots.failures() == 0 ? 0 : 1;
}
