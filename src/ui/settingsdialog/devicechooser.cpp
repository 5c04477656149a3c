#include "devicechooser.h"

#include "okcancel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {
const QString Caption = QStringLiteral("回線デバイスの選択");
const QString Prompt = QStringLiteral("使用する回線デバイスを選んでください(&D)");
} // namespace

TFormChooseDevice::TFormChooseDevice(const QStringList &names, const QString &current, QWidget *parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_ok(nullptr)
{
    setObjectName(QStringLiteral("FormChooseDevice"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    auto *prompt = new QLabel(Prompt, this);
    prompt->setObjectName(QStringLiteral("LabelDevices"));
    prompt->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("ListBoxDevices"));
    m_list->setAccessibleName(QString(Prompt).remove(QStringLiteral("(&D)")));
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, m_list);
        item->setData(Qt::AccessibleTextRole, name);
    }
    const QList<QListWidgetItem *> found = m_list->findItems(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!found.isEmpty())
        m_list->setCurrentItem(found.first());

    QDialogButtonBox *buttons = okCancelButtons(this);
    m_ok = buttons->findChild<QPushButton *>(QStringLiteral("ButtonOK"));
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    auto updateOk = [this] { m_ok->setEnabled(m_list->currentItem() != nullptr); };
    connect(m_list, &QListWidget::currentItemChanged, this, updateOk);
    updateOk();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    m_list->setFocus();
    resize(360, 220);
}

QString TFormChooseDevice::chosen() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->text() : QString();
}

void ChooseDevice(QWidget *parent, const QStringList &names, const QString &current,
                  std::function<void(bool confirmed, const QString &name)> done)
{
    auto *dialog = new TFormChooseDevice(names, current, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        const QString name = dialog->chosen();
        if (result == QDialog::Accepted && !name.isEmpty())
            done(true, name);
        else
            done(false, QString());
    });
    dialog->open();
}

std::function<QString(const QStringList &names)> waitingDeviceChooser(std::function<QWidget *()> parent,
                                                                      std::function<bool()> abandoned)
{
    return [parent = std::move(parent), abandoned = std::move(abandoned)](const QStringList &names) {
        auto answer = std::make_shared<std::optional<QString>>();
        auto *dialog = new TFormChooseDevice(names, QString(), parent ? parent() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
            *answer = result == QDialog::Accepted ? dialog->chosen() : QString();
        });
        QObject::connect(dialog, &QObject::destroyed, [answer] {
            if (!*answer)
                *answer = QString();
        });
        QPointer<TFormChooseDevice> guard(dialog);
        dialog->open();
        while (!*answer) {
            if (abandoned && abandoned()) {
                if (guard)
                    guard->reject();
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return answer->value_or(QString());
    };
}
