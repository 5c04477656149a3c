#include "images.h"

#include "job.h"

namespace Images {

QIcon appIcon()
{
    return QIcon(AppIconPath);
}

QIcon imageListMain(int index)
{
    if (index < 0 || index >= Count)
        return {};
    // The same picture when its row or node is selected: the toolkit's tint
    // in the selection colour would hide a blue picture on a blue selection.
    const QString file = QStringLiteral(":/icons/imagelist/%1.svg").arg(index);
    QIcon icon(file);
    icon.addFile(file, QSize(), QIcon::Selected);
    return icon;
}

int jobStateImage(const TJobItem &job)
{
    switch (job.ExitCode) {
    case jeNone:
        return job.Status == jsStart ? StateStarted : job.Status == jsPause ? StatePaused : StateStopped;
    case jeReceiver:
        return StateReceiver;
    default:
        return StateCallerOrTimeout;
    }
}

QIcon actionIcon(const QString &themeName, const QString &fallback)
{
    const QIcon own(QStringLiteral(":/icons/actions/%1.svg").arg(fallback));
    return themeName.isEmpty() ? own : QIcon::fromTheme(themeName, own);
}

} // namespace Images
