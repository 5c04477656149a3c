#include "quorlinmain.h"

#include "jobfile.h"
#include "lifetime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

Q_LOGGING_CATEGORY(lcMain, "quorlin.main")

namespace {
const char *const JobFileName = "Quorlin.job";
const char *const QuitQuestion = "送信キューに処理中のジョブアイテムが残っています。\r\n終了していいですか？";
const char *const ConfirmCaption = "確認";
const char *const ErrorCaption = "エラー";
} // namespace

void showMessage(const QString &caption, const QString &text, bool error)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (error)
            QMessageBox::critical(nullptr, caption, text);
        else
            QMessageBox::information(nullptr, caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

QuorlinMain::QuorlinMain(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

QuorlinMain::~QuorlinMain() = default;

bool QuorlinMain::start(int &exitCode)
{
    m_ctx.DataDir = resolveDataDir(m_options.dataDir, QCoreApplication::applicationDirPath());
    m_ctx.errorReporter = [](const QString &text) { showMessage(QString::fromUtf8(ErrorCaption), text, true); };
    qCInfo(lcMain).noquote() << "data folder" << m_ctx.DataDir;

    // The end of the session, Ctrl+C and kill save the jobs as Quit does.
    m_signals = new UnixSignalWatcher(this);
    connect(m_signals, &UnixSignalWatcher::terminationRequested, this, &QuorlinMain::onTerminationSignal);

    try {
        JobFile::Read(m_ctx, m_ctx.dataFile(QString::fromLatin1(JobFileName)));
    } catch (const std::exception &e) {
        showMessage(QString::fromUtf8(ErrorCaption), errorText(e), true);
        exitCode = 1;
        return false;
    }

    if (m_options.exitWhenIdle) {
        auto *idleTimer = new QTimer(this);
        idleTimer->setInterval(500);
        connect(idleTimer, &QTimer::timeout, this, &QuorlinMain::checkIdle);
        idleTimer->start();
    }
    exitCode = 0;
    return true;
}

void QuorlinMain::checkIdle()
{
    if (m_quitting || m_ctx.Terminated())
        return;
    if (m_ctx.SendQueue.Count() > 0 || m_ctx.CurrentItem)
        return;
    for (TJobItem *item : m_ctx.OutboxJobs)
        if (item->Status == jsStart && item->ExitCode == jeNone)
            return;
    Quit(false);
}

void QuorlinMain::writeJobFileOrReport(bool &ok)
{
    try {
        JobFile::Write(m_ctx, m_ctx.dataFile(QString::fromLatin1(JobFileName)));
        ok = true;
    } catch (const std::exception &e) {
        ok = false;
        showMessage(QString::fromUtf8(ErrorCaption), errorText(e), true);
    }
}

bool QuorlinMain::Quit(bool ask)
{
    if (m_quitting)
        return true;
    if (ask && m_ctx.SendQueue.Count() > 0 && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto answer = QMessageBox::question(nullptr, QString::fromUtf8(ConfirmCaption), QString::fromUtf8(QuitQuestion),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    bool ok = false;
    writeJobFileOrReport(ok);
    if (!ok)
        return false;
    m_quitting = true;
    m_ctx.RequestTerminate();
    return true;
}

void QuorlinMain::onTerminationSignal(int signalNumber)
{
    qCInfo(lcMain) << "signal" << signalNumber << "- saving and ending";
    if (!Quit(false)) {
        // The old job file is intact (writes replace it atomically); end anyway, as asked.
        m_quitting = true;
        m_ctx.RequestTerminate();
    }
}

void QuorlinMain::finish()
{
}
