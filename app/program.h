#pragma once

#include <QString>

class WindowSide;

/**
 * The program's run from its command line to its exit code. `window` is the
 * window program's side; without one (the program that runs without windows)
 * a run that wants windows is handed to the window program, which takes the
 * same command line in the same process (exec), so the user has one command.
 */
int runQuorlin(int argc, char *argv[], WindowSide *window);

/**
 * The `quorlin` command's own path: the window program knows it from the
 * command that started it. The activation file starts it, and its folder
 * decides the data folder.
 */
QString programFilePath();
QString programDirPath();

/** Shows a message to the operator: a message box when windows exist, the log otherwise. Never blocks. */
void showMessage(const QString &caption, const QString &text, bool error);

/**
 * Shows a message that ends the run before it has begun, and returns
 * `exitCode`. In an interactive run with windows, the message box is the only
 * thing that runs in the event loop until it is closed; otherwise the message
 * goes to the log and the run ends at once.
 */
int reportAndEnd(const QString &caption, const QString &text, bool error, int exitCode, bool interactive = true);
