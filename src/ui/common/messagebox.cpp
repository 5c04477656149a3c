/*
 * Sends each request for a box one of two ways. takeAnswer first records the text, counts the
 * request and takes any preset answer: with one, `done` is queued on a zero timer and no box is
 * made; without one, a box opens that deletes itself on closing and reports through
 * QDialog::finished. The one-button kinds share show(), while question builds its own box because
 * it must know which button was pressed. The globals have no lock, so calls belong on the GUI
 * thread.
 */
#include "messagebox.h"

#include "error.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
const char *const WarningCaption = QT_TRANSLATE_NOOP("MessageBox", "警告");
const char *const ConfirmCaption = QT_TRANSLATE_NOOP("MessageBox", "確認");
const char *const YesCaption = QT_TRANSLATE_NOOP("MessageBox", "はい(&Y)");
const char *const NoCaption = QT_TRANSLATE_NOOP("MessageBox", "いいえ(&N)");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(MessageBox)
};

MessageBox::Answer g_nextAnswer = MessageBox::Answer::None;
QString g_lastText;
int g_count = 0;

// Takes the test's answer for the next box, if there is one.
MessageBox::Answer takeAnswer(const QString &text)
{
    g_lastText = text;
    ++g_count;
    const MessageBox::Answer answer = g_nextAnswer;
    g_nextAnswer = MessageBox::Answer::None;
    return answer;
}

void show(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
          const std::function<void()> &done)
{
    if (takeAnswer(text) != MessageBox::Answer::None) {
        // An empty `done` must not be queued, as calling an empty std::function throws. The zero
        // timer lets the caller return before `done` runs.
        if (done)
            QTimer::singleShot(0, done);
        return;
    }
    auto *box = new QMessageBox(icon, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setAccessibleName(caption);
    box->setAccessibleDescription(text);
    if (done)
        QObject::connect(box, &QDialog::finished, box, [done] { done(); });
    box->open();
}
} // namespace

namespace MessageBox {

void warning(QWidget *parent, const QString &text, std::function<void()> done)
{
    show(parent, QMessageBox::Warning, Texts::tr(WarningCaption), text, done);
}

void error(QWidget *parent, const QString &text, std::function<void()> done)
{
    show(parent, QMessageBox::Critical, errorCaption(), text, done);
}

void information(QWidget *parent, const QString &caption, const QString &text, std::function<void()> done)
{
    show(parent, QMessageBox::Information, caption, text, done);
}

void question(QWidget *parent, const QString &text, std::function<void(bool yes)> done)
{
    if (const Answer answer = takeAnswer(text); answer != Answer::None) {
        // Ok counts as yes, No as false. `done` is not tested here as it is in show(), so it must
        // not be empty.
        QTimer::singleShot(0, [done, yes = answer == Answer::Yes || answer == Answer::Ok] { done(yes); });
        return;
    }
    const QString caption = Texts::tr(ConfirmCaption);
    auto *box = new QMessageBox(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setAccessibleName(caption);
    box->setAccessibleDescription(text);
    QPushButton *yes = box->addButton(Texts::tr(YesCaption), QMessageBox::YesRole);
    QPushButton *no = box->addButton(Texts::tr(NoCaption), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("yesButton"));
    no->setObjectName(QStringLiteral("noButton"));
    box->setDefaultButton(yes);
    // Esc and the window's close control count as this button, so they reach `done` as false.
    box->setEscapeButton(no);
    QObject::connect(box, &QDialog::finished, box, [box, yes, done] { done(box->clickedButton() == yes); });
    box->open();
}

void setNextAnswer(Answer answer)
{
    // Stays set until one box takes it; a second call before that replaces it, and None withdraws
    // it.
    g_nextAnswer = answer;
}

QString lastText()
{
    return g_lastText;
}

int count()
{
    return g_count;
}

} // namespace MessageBox
