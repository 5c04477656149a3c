/*
 * Makes the two buttons of a small dialog and connects them to its accept and reject; the dialog
 * owns the box, and the caller just places it in a layout.
 */
#include "okcancel.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {
const QString OkCaption = QStringLiteral("OK");
const char *const CancelCaption = QT_TRANSLATE_NOOP("OkCancel", "キャンセル");

// A text of the buttons in the program's language, translated where it is shown.
QString tx(const char *text)
{
    return QCoreApplication::translate("OkCancel", text);
}
} // namespace

QDialogButtonBox *okCancelButtons(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(OkCaption, QDialogButtonBox::AcceptRole);
    // TFormChooseDevice looks the button up by this name to enable and disable it, so the two must
    // agree.
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setAccessibleName(OkCaption);
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(tx(CancelCaption), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setAccessibleName(tx(CancelCaption));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
