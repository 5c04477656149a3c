#include "messagebox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
const char *const WarningCaption = "警告";
const char *const ErrorCaption = "エラー";
const char *const ConfirmCaption = "確認";
const char *const YesCaption = "はい(&Y)";
const char *const NoCaption = "いいえ(&N)";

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
    show(parent, QMessageBox::Warning, QString::fromUtf8(WarningCaption), text, done);
}

void error(QWidget *parent, const QString &text, std::function<void()> done)
{
    show(parent, QMessageBox::Critical, QString::fromUtf8(ErrorCaption), text, done);
}

void information(QWidget *parent, const QString &caption, const QString &text, std::function<void()> done)
{
    show(parent, QMessageBox::Information, caption, text, done);
}

void question(QWidget *parent, const QString &text, std::function<void(bool yes)> done)
{
    if (const Answer answer = takeAnswer(text); answer != Answer::None) {
        QTimer::singleShot(0, [done, yes = answer == Answer::Yes || answer == Answer::Ok] { done(yes); });
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(ConfirmCaption), text, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setAccessibleName(QString::fromUtf8(ConfirmCaption));
    box->setAccessibleDescription(text);
    QPushButton *yes = box->addButton(QString::fromUtf8(YesCaption), QMessageBox::YesRole);
    QPushButton *no = box->addButton(QString::fromUtf8(NoCaption), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("yesButton"));
    no->setObjectName(QStringLiteral("noButton"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    QObject::connect(box, &QDialog::finished, box, [box, yes, done] { done(box->clickedButton() == yes); });
    box->open();
}

void setNextAnswer(Answer answer)
{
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
