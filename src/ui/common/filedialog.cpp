#include "filedialog.h"

#include "messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace {
std::optional<QStringList> g_next;
QString g_lastTitle;
QString g_startFolder;
QString g_lastFolder;

const char *const ReplaceQuestion = QT_TRANSLATE_NOOP("FileDialog", "%1 は既に存在します。\r\n置き換えますか？");
const char *const NotFoundText =
    QT_TRANSLATE_NOOP("FileDialog", "%1\r\nファイルが見つかりません。\r\nファイル名を確かめてください。");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(FileDialog)
};

/**
 * The toolkit's file dialog asks its own questions (replace a file? no such
 * file) in boxes with a nested event loop, which would hold up a call in
 * progress until they close. This one asks them itself, modal to the dialog
 * without a nested loop; the dialog stays open behind the question.
 */
class Dialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.isEmpty() || m_confirmed) {
            QFileDialog::accept();
            return;
        }
        if (acceptMode() == AcceptSave) {
            const QFileInfo info(files.first());
            if (info.exists() && !info.isDir()) {
                MessageBox::question(this, Texts::tr(ReplaceQuestion).arg(info.fileName()), [self = QPointer(this)](bool yes) {
                    if (!self || !yes)
                        return;
                    self->m_confirmed = true;
                    self->accept();
                });
                return;
            }
        } else {
            for (const QString &file : files)
                if (!QFileInfo::exists(file)) {
                    MessageBox::warning(this, Texts::tr(NotFoundText).arg(QFileInfo(file).fileName()));
                    return;
                }
        }
        QFileDialog::accept();
    }

private:
    bool m_confirmed = false;
};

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
    const QString folder = !g_lastFolder.isEmpty() && QFileInfo(g_lastFolder).isDir() ? g_lastFolder : g_startFolder;
    auto *dialog = new Dialog(parent, title, folder, filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("fileDialog"));
    dialog->setAccessibleName(title);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(fileMode);
    // The dialog asks before it replaces a file (see Dialog). Deleting and
    // renaming from its pop-up menu would ask in boxes of the toolkit's own:
    // the dialog chooses files and changes none.
    dialog->setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    if (!defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(defaultSuffix);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList &names) {
        if (names.isEmpty())
            return;
        g_lastFolder = QFileInfo(names.first()).absolutePath();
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

void setStartFolder(const QString &folder)
{
    g_startFolder = folder;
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
