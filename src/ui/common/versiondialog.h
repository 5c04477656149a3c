#pragma once

#include <QString>

class QDialog;
class QWidget;

/** What the version dialog shows: the program's version data, compiled in. */
struct VersionInfo
{
    QString companyName;
    QString productName;
    QString fileVersion;
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
};

VersionInfo programVersion();
/** The version text: `fileVersion`, or without one the four numbers "%d.%d.%d.%d". */
QString versionText(const VersionInfo &info);

/** Builds the version dialog "バージョン情報" for `info` (freed when it closes); not yet shown. */
QDialog *createVersionDialog(QWidget *owner, const VersionInfo &info);

/**
 * The version dialog: maker, product name and version of this program,
 * centred on `owner`, opened modal to it without a nested event loop and
 * freed when it closes.
 */
void ShowVersionDialog(QWidget *owner);
