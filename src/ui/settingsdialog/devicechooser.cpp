/*
 * Lets the operator pick a line device from a modal list: the list shows a translated label, while
 * the caller gets the device's raw name. One dialog serves two ways of asking. ChooseDevice
 * returns at once and reports through a callback, and waitingDeviceChooser builds a function that
 * keeps processing events until there is an answer. In both, an empty name stands for no device.
 * The dialog deletes itself on close, so its choice is read in the finished handler, while it
 * still exists.
 */
#include "devicechooser.h"

#include "linedevice.h"
#include "okcancel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {
const char *const Caption = QT_TRANSLATE_NOOP("DeviceChooser", "回線デバイスの選択");
const char *const Prompt = QT_TRANSLATE_NOOP("DeviceChooser", "使用する回線デバイスを選んでください(&D)");
const char *const SimulatedLabel = QT_TRANSLATE_NOOP("DeviceChooser", "模擬回線");
const char *const SipLabel = QT_TRANSLATE_NOOP("DeviceChooser", "SIP回線");
const char *const SipAccountLabel = QT_TRANSLATE_NOOP("DeviceChooser", "SIP回線 (%1)");

// The texts of this file, translated where they are shown.
struct Texts
{
    // The context has to match the one in the QT_TRANSLATE_NOOP marks above; otherwise tr() finds
    // no entry and returns the Japanese source text.
    Q_DECLARE_TR_FUNCTIONS(DeviceChooser)
};

// A label's text as a screen reader names the field: without its mnemonic,
// "(&D)" as Japanese writes it or a marked letter as English does.
QString withoutMnemonic(QString text)
{
    // The bracketed form goes first and whole: "ください(&D)" becomes "ください". Were the lone marker
    // removed first, "(D)" would be left over.
    static const QRegularExpression bracketed(QStringLiteral("\\(&[^&)]\\)"));
    text.remove(bracketed);
    // Here the letter stays and its ampersand goes: "&Device" becomes "Device", and a doubled "&&"
    // becomes a single "&".
    static const QRegularExpression marker(QStringLiteral("&(.)"));
    return text.replace(marker, QStringLiteral("\\1"));
}
} // namespace

QString deviceLabel(const QString &name)
{
    if (name == QLatin1String(LineNames::Simulated))
        return Texts::tr(SimulatedLabel);
    // A name that is neither the simulated line nor a SIP line has no label of its own and is
    // shown as it is.
    if (!LineNames::isSip(name))
        return name;
    const QString account = LineNames::sipAccount(name);
    return account.isEmpty() ? Texts::tr(SipLabel) : Texts::tr(SipAccountLabel).arg(account);
}

TFormChooseDevice::TFormChooseDevice(const QStringList &names, const QString &current, QWidget *parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_ok(nullptr)
{
    setObjectName(QStringLiteral("FormChooseDevice"));
    setWindowTitle(Texts::tr(Caption));
    setAccessibleName(Texts::tr(Caption));

    auto *prompt = new QLabel(Texts::tr(Prompt), this);
    prompt->setObjectName(QStringLiteral("LabelDevices"));
    prompt->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("ListBoxDevices"));
    m_list->setAccessibleName(withoutMnemonic(Texts::tr(Prompt)));
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(deviceLabel(name), m_list);
        item->setData(Qt::AccessibleTextRole, item->text());
        // The visible text depends on the language, so the raw name travels with the item;
        // chosen() reads it back from this role.
        item->setData(Qt::UserRole, name);
        if (name == current)
            m_list->setCurrentItem(item);
    }

    QDialogButtonBox *buttons = okCancelButtons(this);
    // The button is looked up by object name, so okCancelButtons must name it "ButtonOK"; updateOk
    // dereferences the result straight away.
    m_ok = buttons->findChild<QPushButton *>(QStringLiteral("ButtonOK"));
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    auto updateOk = [this] { m_ok->setEnabled(m_list->currentItem() != nullptr); };
    connect(m_list, &QListWidget::currentItemChanged, this, updateOk);
    // The preselection above happened before the signal was connected, so the button's first state
    // has to be set by hand.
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
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void ChooseDevice(QWidget *parent, const QStringList &names, const QString &current,
                  std::function<void(bool confirmed, const QString &name)> done)
{
    auto *dialog = new TFormChooseDevice(names, current, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        const QString name = dialog->chosen();
        // Accepting without a selection counts as not confirmed, so done(true, name) never carries
        // an empty name.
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
        // Three states are needed: no value means still waiting, an empty string means no device,
        // and other text is the chosen name. It is shared because the dialog's handlers can
        // outlive this call.
        auto answer = std::make_shared<std::optional<QString>>();
        auto *dialog = new TFormChooseDevice(names, QString(), parent ? parent() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
            *answer = result == QDialog::Accepted ? dialog->chosen() : QString();
        });
        // A dialog destroyed without finishing, for example together with its parent window, would
        // otherwise leave the loop below waiting forever.
        QObject::connect(dialog, &QObject::destroyed, [answer] {
            if (!*answer)
                *answer = QString();
        });
        // The dialog may be deleted while events are processed, so the loop reaches it through a
        // pointer that turns null.
        QPointer<TFormChooseDevice> guard(dialog);
        dialog->open();
        while (!*answer) {
            if (abandoned && abandoned()) {
                if (guard)
                    guard->reject();
                break;
            }
            // This blocks until an event arrives, so `abandoned` is asked again only after
            // something has woken the event loop.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return answer->value_or(QString());
    };
}
