#include "shots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

void Shots::save(QWidget *widget, const QString &name)
{
    widget->show();
    // Let the window system map and lay the window out before it is painted.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QString file = QDir(m_outDir).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(file)) {
        std::fprintf(stderr, "quorlin-shots: cannot write %s\n", qPrintable(file));
        ++m_failures;
        return;
    }
    std::printf("%s\n", qPrintable(file));
}
