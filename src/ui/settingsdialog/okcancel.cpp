#include "okcancel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace {
const QString OkCaption = QStringLiteral("OK");
const QString CancelCaption = QStringLiteral("キャンセル");
} // namespace

QDialogButtonBox *okCancelButtons(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(OkCaption, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setAccessibleName(OkCaption);
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(CancelCaption, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setAccessibleName(CancelCaption);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
