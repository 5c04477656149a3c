#pragma once

#include <QIcon>
#include <QString>

class TJobItem;

/**
 * The program's pictures: the application icon, the nine images of the job
 * manager (states of a job and the folder nodes), and the icons of the
 * actions, taken from the desktop's icon theme where it has a standard name
 * and from our own drawings otherwise.
 */
namespace Images {

/** Resource path of the application icon; stable, the tray and the desktop entry use it. */
inline const QString AppIconPath = QStringLiteral(":/icons/quorlin.svg");

/** Indexes of the job manager's image list. */
enum Index {
    StateStarted = 0,
    StatePaused = 1,
    StateStopped = 2,
    StateReceiver = 3,
    StateCallerOrTimeout = 4,
    FolderRoot = 5,
    FolderOutbox = 6,
    FolderSent = 7,
    FolderQueue = 8,
    Count = 9,
};

QIcon appIcon();
/** Image `index` of the list (0 .. 8); a null icon outside it. */
QIcon imageListMain(int index);
/** The row image of a job: its state while it has no result, else its result. */
int jobStateImage(const TJobItem &job);
/**
 * The icon of an action: `themeName` from the desktop's theme when it has
 * one, otherwise our drawing ":/icons/actions/<fallback>.svg".
 */
QIcon actionIcon(const QString &themeName, const QString &fallback);

} // namespace Images
