#pragma once

#include <QString>
#include <functional>

class QWidget;

/**
 * The program's message boxes, with the captions "警告", "エラー", "確認" and the
 * buttons "はい(&Y)" / "いいえ(&N)". Each opens modal to its window without a
 * nested event loop (a call in progress goes on while it is open) and hands
 * the answer to `done` once it has closed.
 *
 * Tests answer the next box through setNextAnswer: it is then not shown at
 * all, and `done` runs from the event loop as if the box had been answered.
 */
namespace MessageBox {

enum class Answer { None, Ok, Yes, No };

void warning(QWidget *parent, const QString &text, std::function<void()> done = {});
void error(QWidget *parent, const QString &text, std::function<void()> done = {});
void information(QWidget *parent, const QString &caption, const QString &text, std::function<void()> done = {});
/** A question with "はい(&Y)" and "いいえ(&N)"; "はい" is the default button. */
void question(QWidget *parent, const QString &text, std::function<void(bool yes)> done);

/** Test seam: the next box is answered with `answer` instead of being shown. */
void setNextAnswer(Answer answer);
/** Test seam: the text of the last box shown or answered, and how many there were. */
QString lastText();
int count();

} // namespace MessageBox
