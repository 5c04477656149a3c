#include "jobconsole.h"

#include <QFontDatabase>
#include <QScrollBar>

namespace {

// The console shows a log one entry a line; an entry that ends in a line
// break (a key line) leaves an empty line after it.
QString consoleText(const QStringList &lines)
{
    QString text = lines.join(u'\n');
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

JobConsole::JobConsole(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void JobConsole::showLog(const QStringList &lines, bool sameLog)
{
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    const int position = bar->value();
    const QString text = consoleText(lines);
    const QString shown = toPlainText();
    if (sameLog && text == shown)
        return;
    if (sameLog && !shown.isEmpty() && text.size() > shown.size() && text.startsWith(shown)
        && text.at(shown.size()) == u'\n') {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(shown.size()));
    } else {
        setPlainText(text);
    }
    bar->setValue(!sameLog || atEnd ? bar->maximum() : position);
}

