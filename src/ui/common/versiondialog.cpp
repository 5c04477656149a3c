/*
 * Turns the compiled-in version data into a small dialog of read-only values. ShowVersionDialog
 * hands programVersion() to createVersionDialog, which makes one labelled row per value through
 * field() and takes the version row from versionText(). Building is kept apart from opening, so a
 * dialog can be made for other data without being shown. The one piece of state is the guarded
 * pointer to the dialog opened last, which turns null when that dialog deletes itself on closing.
 */
#include "versiondialog.h"

#include "versioninfo.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char *const Caption = QT_TRANSLATE_NOOP("VersionDialog", "バージョン情報");
const char *const LabelCompany = QT_TRANSLATE_NOOP("VersionDialog", "開発元");
const char *const LabelProduct = QT_TRANSLATE_NOOP("VersionDialog", "製品名");
const char *const LabelVersion = QT_TRANSLATE_NOOP("VersionDialog", "バージョン");
const char *const OkCaption = "OK";

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(VersionDialog)
};

QLineEdit *field(QWidget *parent, const QString &name, const QString &label, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    edit->setReadOnly(true);
    edit->setFrame(false);
    // A read-only value on the dialog's own background, selectable for copying.
    edit->setBackgroundRole(QPalette::Button);
    edit->setAutoFillBackground(false);
    QPalette palette = edit->palette();
    // A line edit fills its inside with the Base colour, so that role takes the window's colour.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
    edit->setCursorPosition(0);
    // The dialog cannot be resized, so the field must fit its whole text: a text 120 pixels wide
    // gets at least 136.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(text) + 16);
    return edit;
}
} // namespace

VersionInfo programVersion()
{
    // Filled by position: the order must follow the members of VersionInfo, and two swapped
    // numbers would still compile.
    return {QString::fromUtf8(VersionData::CompanyName), QString::fromUtf8(VersionData::ProductName),
            QString::fromUtf8(VersionData::FileVersion), VersionData::Major, VersionData::Minor,
            VersionData::Release, VersionData::Build};
}

QString versionText(const VersionInfo &info)
{
    if (!info.fileVersion.isEmpty())
        return info.fileVersion;
    return QStringLiteral("%1.%2.%3.%4").arg(info.major).arg(info.minor).arg(info.release).arg(info.build);
}

QDialog *createVersionDialog(QWidget *owner, const VersionInfo &info)
{
    auto *dialog = new QDialog(owner);
    dialog->setObjectName(QStringLiteral("TFormVersion"));
    dialog->setWindowTitle(Texts::tr(Caption));
    dialog->setAccessibleName(Texts::tr(Caption));
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto *form = new QFormLayout;
    const struct {
        const char *name;
        const char *label;
        QString text;
    } rows[] = {
        {"EditCompanyName", LabelCompany, info.companyName},
        {"EditProductName", LabelProduct, info.productName},
        {"EditFileVersion", LabelVersion, versionText(info)},
    };
    for (const auto &row : rows) {
        const QString label = Texts::tr(row.label);
        QLineEdit *edit = field(dialog, QString::fromLatin1(row.name), label, row.text);
        auto *caption = new QLabel(label, dialog);
        caption->setBuddy(edit);
        form->addRow(caption, edit);
    }
    auto *buttons = new QDialogButtonBox(dialog);
    // Added with its own text, not as a standard button, whose caption the toolkit may translate.
    QPushButton *ok = buttons->addButton(QString::fromUtf8(OkCaption), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setAccessibleName(QString::fromUtf8(OkCaption));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Holds the dialog at the size its layout asks for, so the minimum widths set in field()
    // decide how wide it gets.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
    return dialog;
}

void ShowVersionDialog(QWidget *owner)
{
    // One dialog: asked again while it is open, it comes to the front.
    static QPointer<QDialog> shown;
    // Reused only for the same owner, since the dialog is modal to it; another owner gets a new
    // dialog, and the pointer moves to that one.
    if (shown && shown->parentWidget() == owner) {
        shown->show();
        shown->raise();
        shown->activateWindow();
        return;
    }
    shown = createVersionDialog(owner, programVersion());
    shown->open();
}
