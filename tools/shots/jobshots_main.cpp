// quorlin-jobshots OUTDIR: the job property dialog's pages as pictures.
#include <QApplication>
#include <QDir>

#include <cstdio>

void shootJobProperty(const QString &outDir);

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorlin-jobshots OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    shootJobProperty(outDir);
    return 0;
}
