#pragma once

#include <QString>

class QWidget;

/** Where the pictures go, and whether each could be saved. */
class Shots
{
public:
    explicit Shots(const QString &outDir) : m_outDir(outDir) {}

    /** Lays out and paints `widget` as shown, and saves it as OUTDIR/NAME.png. */
    void save(QWidget *widget, const QString &name);
    int failures() const { return m_failures; }

private:
    QString m_outDir;
    int m_failures = 0;
};

/** The settings dialog's pages, the device chooser and the SIP account dialog. */
void settingsDialogShots(Shots &shots);

/** The job property dialog's pages with a sample job. */
void shootJobProperty(const QString &outDir);
