#include "filedialog.h"

#include <QFileDialog>
#include <QTimer>

#include <optional>

namespace {
std::optional<QStringList> g_next;
QString g_lastTitle;

void open(QWidget *parent, const QString &title, const QString &filter, QFileDialog::AcceptMode mode,
          QFileDialog::FileMode fileMode, const QString &defaultSuffix, std::function<void(const QStringList &)> done)
{
    g_lastTitle = title;
    if (g_next) {
        const QStringList names = *g_next;
        g_next.reset();
        if (!names.isEmpty())
            QTimer::singleShot(0, [done, names] { done(names); });
        return;
    }
    auto *dialog = new QFileDialog(parent, title, QString(), filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("fileDialog"));
    dialog->setAccessibleName(title);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(fileMode);
    if (!defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(defaultSuffix);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList &names) {
        if (!names.isEmpty())
            done(names);
    });
    dialog->open();
}
} // namespace

namespace FileDialog {

void getOpenFileName(QWidget *parent, const QString &title, const QString &filter, std::function<void(const QString &)> done)
{
    open(parent, title, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, QString(),
         [done](const QStringList &names) { done(names.first()); });
}

void getOpenFileNames(QWidget *parent, const QString &title, const QString &filter, std::function<void(const QStringList &)> done)
{
    open(parent, title, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, QString(), std::move(done));
}

void getSaveFileName(QWidget *parent, const QString &title, const QString &filter, const QString &defaultSuffix,
                     std::function<void(const QString &)> done)
{
    open(parent, title, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile, defaultSuffix,
         [done](const QStringList &names) { done(names.first()); });
}

void setNextFileNames(const QStringList &names)
{
    g_next = names;
}

QString lastTitle()
{
    return g_lastTitle;
}

} // namespace FileDialog
