// quorlin-shots [--lang ja|en] OUTDIR: saves pictures of the program's
// dialogs with sample values, in that language, for the documentation
// (scripts/screenshots.sh runs it under Xvfb).
#include "shotlanguage.h"
#include "shots.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const std::optional<Language> language = takeLanguage(args);
    if (!language || args.size() != 2) {
        std::fprintf(stderr, "usage: quorlin-shots [--lang ja|en] OUTDIR\n");
        return 2;
    }
    QString why;
    if (!Languages::use(*language, &why)) {
        std::fprintf(stderr, "quorlin-shots: %s\n", qPrintable(why));
        return 1;
    }
    const QString outDir = args.at(1);
    QDir().mkpath(outDir);
    Shots shots(outDir);
    settingsDialogShots(shots);
    shootJobProperty(outDir);
    return shots.failures() == 0 ? 0 : 1;
}
