#pragma once

#include <QPlainTextEdit>
#include <QStringList>

/**
 * The console: the log of the selected job, one entry a line, in a fixed
 * font without wrapping. Nothing is drawn over the text.
 */
class JobConsole : public QPlainTextEdit
{
public:
    explicit JobConsole(QWidget *parent = nullptr);

    /**
     * Shows `lines` as a terminal would. With `sameLog` (the lines are those
     * of the log shown now, as it reads now): the view stays at the end while
     * it is there and where the operator scrolled to otherwise, and a log that
     * only grew is appended to, so that neither the view nor a selection in it
     * jumps. Another log shows from its newest lines.
     */
    void showLog(const QStringList &lines, bool sameLog);
};
