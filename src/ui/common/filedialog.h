#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

/**
 * The program's file dialogs: modal to their window, opened without a nested
 * event loop; the chosen names reach `done` (nothing on cancel, so `done`
 * runs only when a name was chosen). Filters are written as the toolkit
 * takes them: "ジョブ(*.job);;すべてのファイル(*.*)".
 *
 * A dialog opens in the folder of the last name chosen in one, or before
 * the first choice in the folder given by setStartFolder. It asks itself,
 * without a nested event loop, before it replaces a file, and tells when a
 * file to open does not exist.
 *
 * Tests give the next answer through setNextFileNames: the dialog is then
 * not shown; an empty list answers as a cancel.
 */
namespace FileDialog {

void getOpenFileName(QWidget *parent, const QString &title, const QString &filter, std::function<void(const QString &)> done);
void getOpenFileNames(QWidget *parent, const QString &title, const QString &filter, std::function<void(const QStringList &)> done);
void getSaveFileName(QWidget *parent, const QString &title, const QString &filter, const QString &defaultSuffix,
                     std::function<void(const QString &)> done);

/** The folder a dialog opens in until a name has been chosen in one. */
void setStartFolder(const QString &folder);

/** Test seam: the answer of the next dialog. */
void setNextFileNames(const QStringList &names);
/** Test seam: the title of the last dialog asked for. */
QString lastTitle();

} // namespace FileDialog
