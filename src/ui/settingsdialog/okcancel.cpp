/*
 * Builds a ready-wired button box for a dialog: its accepted and rejected signals go straight to
 * the dialog's accept() and reject(), so a caller only has to place the returned box in its
 * layout.
 */
#include "okcancel.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {
const QString OkCaption = QStringLiteral("OK");
const char *const CancelCaption = QT_TRANSLATE_NOOP("OkCancel", "キャンセル");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(OkCancel)
};

} // namespace

// The dialog becomes the box's parent and frees it; it must not be null, since connect() needs a
// receiver.
QDialogButtonBox *okCancelButtons(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(OkCaption, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setAccessibleName(OkCaption);
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(Texts::tr(CancelCaption), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setAccessibleName(Texts::tr(CancelCaption));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
