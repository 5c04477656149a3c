// The windowed program as an operator meets it: the real quorlin executable on
// an X server of the test's own, with a tray host on the session bus, driven
// through the tray, the accessibility tree and the keyboard as a user (or a
// screen reader) would, calling on the simulated line.
#include "busfixture.h"
#include "context.h"
#include "desktop.h"
#include "jobfile.h"
#include "quorlinprocess.h"
#include "textcodec.h"
#include "translation.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cmath>

namespace {

// What the operator reads, and hears from the settings, in the language of
// the run. The run's locale (LC_ALL, which CTest sets) chooses it, as it does
// for the program, which gets the test's environment.
struct Words
{
    bool japanese;
    QStringList trayMenu; ///< show, version, quit
    QStringList folders; ///< the root, the outbox, the finished jobs, the send queue
    QString start; ///< the command that starts a job
    QStringList spoken; ///< the settings' ready, main and stopped messages
    QRegularExpression stamp; ///< the date and time that begin a log line
};

const Words &words()
{
    static const Words japanese{true,
                                {QStringLiteral("表示..."), QStringLiteral("バージョン情報..."), QStringLiteral("アプリケーションの終了")},
                                {QStringLiteral("電話"), QStringLiteral("送信トレイ"), QStringLiteral("送信済み"), QStringLiteral("送信キュー")},
                                QStringLiteral("開始"),
                                {QStringLiteral("１を押してください。"), QStringLiteral("止めるには９と＃です。"), QStringLiteral("停止しました。")},
                                QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}時\\d{2}分\\d{2}秒 "))};
    static const Words english{false,
                               {QStringLiteral("Show..."), QStringLiteral("About Quorlin..."), QStringLiteral("Quit")},
                               {QStringLiteral("Telephone"), QStringLiteral("Outbox"), QStringLiteral("Sent"), QStringLiteral("Send Queue")},
                               QStringLiteral("Start"),
                               {QStringLiteral("Press 1."), QStringLiteral("To stop, press 9 and #."), QStringLiteral("Stopped.")},
                               QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "))};
    static const bool ja = qEnvironmentVariable("LC_ALL", qEnvironmentVariable("LANG")).startsWith(u"ja");
    return ja ? japanese : english;
}

// One of the program's texts as the run shows it: the Japanese itself, or its English.
QString runText(const QString &japanese)
{
    return words().japanese ? japanese : englishOf(japanese);
}

// The names a part of the window may have in the run: a name that the
// translation gives different English in other places may have any of them.
QStringList runNames(const QString &japanese)
{
    return words().japanese ? QStringList{japanese} : englishesOf(japanese);
}

QString stoppedByCallee(const QString &number)
{
    return runText(QStringLiteral("連絡相手'%1'が繰り返しを停止しました")).arg(number);
}

// The desktop and the program on it: an X server, a session bus with a tray
// host and the accessibility bus, and the program's data folder.
struct Desktop
{
    QuorlinHome home;
    XServer x;
    PrivateBus bus;
    TrayHost tray;
    AtSpi a11y;
    std::unique_ptr<QuorlinProcess> quorlin;
    AtSpiNode app;

    bool start(bool withTray = true, const QString &extraSettings = {})
    {
        QFile ini(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        const QStringList &spoken = words().spoken;
        ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_UseSAPI=1\r\n"
                                        "Config.WaveMessages.ReadyMessage.Text=%1#13#10\r\n"
                                        "Config.WaveMessages.MainMessage.Text=%2#13#10\r\n"
                                        "Config.WaveMessages.StoppedMessage.Text=%3#13#10\r\n")
                             .arg(spoken.at(0), spoken.at(1), spoken.at(2))
                         + extraSettings));
        ini.close();
        return x.start() && bus.start(home.dataHome()) && (!withTray || tray.start(bus.address))
            && a11y.start(bus.address, x.display);
    }

    bool run(const QStringList &line = {QStringLiteral("--line"), QStringLiteral("sim")})
    {
        QProcessEnvironment env = home.environment(bus.address);
        env.insert(QStringLiteral("DISPLAY"), x.display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QUORLIN_SIM_TIMESCALE"), QStringLiteral("0.5"));
        quorlin = std::make_unique<QuorlinProcess>(env);
        quorlin->run(line + QStringList{QStringLiteral("--data-dir"), home.dataDir()});
        if (!quorlin->waitRunning())
            return false;
        for (int i = 0; i < 100 && (app = a11y.application(QStringLiteral("Quorlin"))).isNull(); ++i)
            QTest::qWait(200);
        return !app.isNull();
    }

    AtSpiNode window() { return a11y.findByName(app, QStringLiteral("Quorlin"), QStringLiteral("frame")); }

    /** The top-level object of the program with this name once it shows (a dialog, a box). */
    AtSpiNode waitTopLevel(const QString &name)
    {
        for (int i = 0; i < 100; ++i) {
            for (const AtSpiNode &top : a11y.children(app))
                if (a11y.name(top) == name && a11y.showing(top))
                    return top;
            QTest::qWait(100);
        }
        return {};
    }

    /** A left click in the middle of an object, with the X server's own mouse. */
    void click(const AtSpiNode &node)
    {
        const QPoint at = a11y.extents(node).center();
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                                  QStringLiteral("click"), QStringLiteral("1")});
        xdotool.waitForFinished();
    }

    /**
     * True once the finished job's log, in "送信済み" where the scheduler moves
     * it after the call, shows `text` in the console.
     */
    bool sentJobLogShows(const AtSpiNode &window, const QString &text)
    {
        if (folders.isNull())
            folders = named(window, QStringLiteral("フォルダ"));
        if (console.isNull())
            console = named(window, QStringLiteral("ログ"));
        a11y.selectRow(folders, 2);
        return a11y.text(console).contains(text);
    }
    AtSpiNode folders;
    AtSpiNode console;

    static QByteArray readFile(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    /** The first object under `from` named as the run names `japanese`. */
    AtSpiNode named(const AtSpiNode &from, const QString &japanese)
    {
        const QStringList names = runNames(japanese);
        return a11y.find(from, [&](const AtSpiNode &n) { return names.contains(a11y.name(n)); });
    }

    /** The names of the objects under `node` (its rows and cells, for a tree). */
    QStringList namesUnder(const AtSpiNode &node)
    {
        QStringList names;
        a11y.find(node, [&](const AtSpiNode &n) {
            names << a11y.name(n);
            return false;
        }, 4);
        return names;
    }

    int menuEntry(const QString &label)
    {
        for (const TrayHost::MenuEntry &entry : tray.menu())
            if (entry.label == label)
                return entry.id;
        return -1;
    }
};

const QString QuitLabel = QStringLiteral("アプリケーションの終了");

// Writes stopped jobs, due at once when started, as the program's job file.
void writeDueJobs(Desktop &d, const QList<QPair<QString, QString>> &jobs)
{
    Context ctx;
    for (const auto &[comment, number] : jobs) {
        TJobItem *job = ctx.OutboxJobs.NewItem();
        job->Comment = comment;
        job->NumberList = QStringList{number};
        job->StartTime = job->NextTime = Now() - 1.0 / 24;
        job->EndTime = Now() + 1.0 / 24;
        job->OffHookTimeOut = 120;
        job->Status = jsStop;
    }
    JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, d.home.jobFile());
}

// The window, shown from the tray; none when it does not show.
AtSpiNode showWindow(Desktop &d)
{
    for (int i = 0; i < 200 && d.tray.itemService().isEmpty(); ++i)
        QTest::qWait(100);
    if (!d.tray.activate())
        return {};
    for (int i = 0; i < 100; ++i) {
        const AtSpiNode window = d.window();
        if (!window.isNull() && d.a11y.showing(window))
            return window;
        QTest::qWait(100);
    }
    return {};
}

// Keys typed on the X server's own keyboard.
void xdotool(Desktop &d, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), d.x.display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished();
}
} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void trayWindowCallAndQuit()
    {
        // Also run in English (a CTest registration of its own): everything it
        // reads is in the run's language.
        const Words &w = words();
        for (const char *japanese : {"フォルダ", "ログ"})
            QVERIFY2(!runNames(QString::fromUtf8(japanese)).isEmpty(), qPrintable(QStringLiteral("no English for %1").arg(QString::fromUtf8(japanese))));
        QVERIFY2(!runText(QStringLiteral("連絡相手'%1'が繰り返しを停止しました")).isEmpty(), "no single English for the callee's stop");
        const QString number = QStringLiteral("sim:answer=0.5;keys=1@1,9@1.5,#@1.8");
        Desktop d;
        writeDueJobs(d, {{QStringLiteral("e2e"), number}});
        QVERIFY(d.start());
        QVERIFY2(d.run(), qPrintable(d.quorlin->log()));

        // The icon is in the tray, with exactly the three entries.
        QTRY_VERIFY_WITH_TIMEOUT(!d.tray.itemService().isEmpty(), 20000);
        const QList<TrayHost::MenuEntry> menu = d.tray.menu();
        QStringList labels;
        for (const TrayHost::MenuEntry &entry : menu)
            labels << entry.label;
        QCOMPARE(labels, w.trayMenu);
        QCOMPARE(menu.last().shortcut.join(u'+').toLower(), QStringLiteral("alt+x"));

        // The window stays hidden until the tray shows it.
        AtSpiNode window = d.window();
        QVERIFY(window.isNull() || !d.a11y.showing(window));
        QVERIFY(d.tray.activate());
        QTRY_VERIFY_WITH_TIMEOUT(!(window = d.window()).isNull() && d.a11y.showing(window), 10000);

        // The folders by their names (those with jobs followed by their count).
        const QStringList folderNames = d.namesUnder(d.named(window, QStringLiteral("フォルダ")));
        for (const QString &folder : w.folders)
            QVERIFY2(folderNames.contains(folder)
                         || !folderNames.filter(QRegularExpression(QStringLiteral("^%1 \\(\\d+\\)$").arg(QRegularExpression::escape(folder)))).isEmpty(),
                     qPrintable(QStringLiteral("no folder %1 in: %2").arg(folder, folderNames.join(QStringLiteral(", ")))));

        // The job read from the file is the selected row; the start command
        // starts it, the simulated callee stops it, and its log reaches the console.
        const AtSpiNode start = d.a11y.findByName(window, w.start, QStringLiteral("push button"));
        QVERIFY(!start.isNull());
        QVERIFY(d.a11y.doAction(start, QStringLiteral("press")));
        QTRY_VERIFY_WITH_TIMEOUT(d.sentJobLogShows(window, stoppedByCallee(number)), 60000);

        // Every line of that log in the run's language, its time stamp too.
        const QString log = d.a11y.text(d.console);
        const QStringList lines = log.split(QRegularExpression(QStringLiteral("[\\n\\x{2029}]")), Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 5);
        for (const QString &line : lines)
            QVERIFY2(w.stamp.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(hasJapanese(log) == w.japanese, qPrintable(log));

        // Quit from the tray writes the job file and ends the run.
        QVERIFY(d.tray.click(menu.last().id));
        QVERIFY(d.quorlin->waitEnded(30000));
        QCOMPARE(d.quorlin->exitCode(), 0);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, d.home.jobFile());
        QCOMPARE(after.OutboxJobs.Count() + after.SentJobs.Count(), 1);
        const TJobItem *job = after.SentJobs.Count() ? after.SentJobs.Items(0) : after.OutboxJobs.Items(0);
        QCOMPARE(job->ExitCode, jeReceiver);
        QCOMPARE(job->Status, jsStart);
        QVERIFY(job->Log.toStringList().join(u'\n').contains(stoppedByCallee(number)));
    }

    void jobMadeInTheDialogIsCalledAndQuitAsksFirst()
    {
        // The callee hears the ready message for a while, so that Quit comes
        // while the call runs; then it stops the job.
        const QString number = QStringLiteral("sim:answer=1;keys=1@20,9@20.4,#@20.7");
        Desktop d;
        QVERIFY(d.start());
        QVERIFY2(d.run(), qPrintable(d.quorlin->log()));
        QTRY_VERIFY_WITH_TIMEOUT(!d.tray.itemService().isEmpty(), 20000);
        QVERIFY(d.tray.activate());
        AtSpiNode window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = d.window()).isNull() && d.a11y.showing(window), 10000);

        // "追加..." opens the job property dialog on a new job.
        QVERIFY(d.a11y.doAction(d.a11y.findByName(window, QStringLiteral("追加..."), QStringLiteral("push button")),
                                QStringLiteral("press")));
        const AtSpiNode dialog = d.waitTopLevel(QStringLiteral("ジョブ設定"));
        QVERIFY(!dialog.isNull());
        QVERIFY(d.a11y.setText(d.a11y.findByName(dialog, QStringLiteral("コメント"), QStringLiteral("text")),
                               QStringLiteral("e2e-dialog")));
        QVERIFY(d.a11y.setText(d.a11y.findByName(dialog, QStringLiteral("電話番号リスト"), QStringLiteral("text")), number));
        // The status: a click on the list, and one on "開始" in it.
        // (The only list of its kind in the dialog; a screen reader names it by the entry it shows.)
        const AtSpiNode status = d.a11y.find(dialog, [&](const AtSpiNode &n) { return d.a11y.roleName(n) == QStringLiteral("combo box"); });
        QVERIFY(!status.isNull());
        d.click(status);
        AtSpiNode started;
        QTRY_VERIFY_WITH_TIMEOUT(!(started = d.a11y.findByName(status, QStringLiteral("開始"), QStringLiteral("list item"))).isNull()
                                     && d.a11y.showing(started), 5000);
        d.click(started);
        QTRY_COMPARE_WITH_TIMEOUT(d.a11y.name(status), QStringLiteral("開始"), 5000);
        QVERIFY(d.a11y.doAction(d.a11y.findByName(dialog, QStringLiteral("OK"), QStringLiteral("push button")),
                                QStringLiteral("press")));

        // The new job is called; while its call runs, Quit asks first, and
        // "いいえ" lets the call go on to the callee's stop.
        const AtSpiNode statusLine = d.a11y.findByName(window, QStringLiteral("ステータスバー"), QStringLiteral("label"));
        QVERIFY(!statusLine.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(d.a11y.description(statusLine).contains(QStringLiteral("'１を押してください。'を再生しています")), 30000);
        QVERIFY(d.tray.click(d.menuEntry(QuitLabel)));
        const AtSpiNode question = d.waitTopLevel(QStringLiteral("確認"));
        QVERIFY(!question.isNull());
        const AtSpiNode no = d.a11y.find(question, [&](const AtSpiNode &n) {
            return d.a11y.name(n).startsWith(QStringLiteral("いいえ")) && d.a11y.roleName(n) == QStringLiteral("push button");
        });
        QVERIFY(d.a11y.doAction(no, QStringLiteral("press")));
        QTRY_VERIFY_WITH_TIMEOUT(d.sentJobLogShows(window, stoppedByCallee(number)), 60000);
        QVERIFY(d.sentJobLogShows(window, QStringLiteral("コールが終了しました")));
        QCOMPARE(d.quorlin->state(), QProcess::Running);

        // With the queue empty, Quit asks nothing and saves the job.
        QVERIFY(d.tray.click(d.menuEntry(QuitLabel)));
        QVERIFY(d.quorlin->waitEnded(30000));
        QCOMPARE(d.quorlin->exitCode(), 0);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, d.home.jobFile());
        QCOMPARE(after.OutboxJobs.Count() + after.SentJobs.Count(), 1);
        const TJobItem *job = after.SentJobs.Count() ? after.SentJobs.Items(0) : after.OutboxJobs.Items(0);
        QCOMPARE(job->Comment.toString(), QStringLiteral("e2e-dialog"));
        QCOMPARE(job->NumberList.toStringList(), QStringList{number});
        QCOMPARE(job->Status, jsStart);
        QCOMPARE(job->ExitCode, jeReceiver);
    }

    void okOnAnUnchangedStartedJobCallsNobody()
    {
        // Started three hours ago, every ten minutes, next call in twenty:
        // 編集... and OK without a change leave it waiting for that call.
        const QString number = QStringLiteral("sim:answer=0.5;keys=1@1,9@1.5,#@1.8");
        const TDateTime minute = 1.0 / 1440;
        const TDateTime now = Now();
        const TDateTime next = now + 20 * minute;
        Desktop d;
        {
            Context ctx;
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = QStringLiteral("e2e-edit");
            job->NumberList = QStringList{number};
            job->StartTime = std::floor((now - 3.0 / 24) / minute) * minute; // whole minutes, as the dialog shows them
            job->EndTime = job->StartTime + 6.0 / 24;
            job->CallInterval = 600;
            job->OffHookTimeOut = 20;
            job->Status = jsStart;
            job->CallCount = 18;
            job->NextTime = next;
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, d.home.jobFile());
        }
        QVERIFY(d.start());
        QVERIFY2(d.run(), qPrintable(d.quorlin->log()));
        QTRY_VERIFY_WITH_TIMEOUT(!d.tray.itemService().isEmpty(), 20000);
        QVERIFY(d.tray.activate());
        AtSpiNode window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = d.window()).isNull() && d.a11y.showing(window), 10000);

        QVERIFY(d.a11y.doAction(d.a11y.findByName(window, QStringLiteral("編集..."), QStringLiteral("push button")),
                                QStringLiteral("press")));
        const AtSpiNode dialog = d.waitTopLevel(QStringLiteral("ジョブ設定"));
        QVERIFY(!dialog.isNull());
        QVERIFY(d.a11y.doAction(d.a11y.findByName(dialog, QStringLiteral("OK"), QStringLiteral("push button")),
                                QStringLiteral("press")));
        QTRY_VERIFY_WITH_TIMEOUT(!d.a11y.showing(dialog) || d.waitTopLevel(QStringLiteral("ジョブ設定")).isNull(), 5000);
        QTest::qWait(30000);

        QVERIFY(d.tray.click(d.menuEntry(QuitLabel)));
        QVERIFY(d.quorlin->waitEnded(30000));
        QCOMPARE(d.quorlin->exitCode(), 0);
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, d.home.jobFile());
        QCOMPARE(after.OutboxJobs.Count(), 1);
        const TJobItem *job = after.OutboxJobs.Items(0);
        QVERIFY2(job->Log.isEmpty(), qPrintable(job->Log.toStringList().join(u'\n')));
        QCOMPARE(job->CallCount, 18);
        QCOMPARE(job->ExitCode, jeNone);
        QCOMPARE(job->NextTime, next);
    }

    void closingAMessageBoxKeepsTheProgramRunning()
    {
        // A damaged value in the settings is reported in a box while no
        // window is shown; closing it must not end the run unsaved.
        Desktop d;
        QVERIFY(d.start(true, QStringLiteral("FormVersion=abc\r\n")));
        QVERIFY2(d.run(), qPrintable(d.quorlin->log()));
        const AtSpiNode box = d.waitTopLevel(QStringLiteral("警告"));
        QVERIFY(!box.isNull());
        QVERIFY(d.a11y.doAction(d.a11y.findByName(box, QStringLiteral("OK"), QStringLiteral("push button")), QStringLiteral("press")));
        QTRY_VERIFY_WITH_TIMEOUT(!d.a11y.showing(box) || d.waitTopLevel(QStringLiteral("警告")).isNull(), 5000);
        QTest::qWait(1500);
        QCOMPARE(d.quorlin->state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(!d.tray.itemService().isEmpty(), 20000);
        QVERIFY(d.tray.click(d.menuEntry(QuitLabel)));
        QVERIFY(d.quorlin->waitEnded(30000));
        QCOMPARE(d.quorlin->exitCode(), 0);
        QVERIFY(QFile::exists(d.home.jobFile()));
    }

    void withoutATrayTheWindowShowsByItself()
    {
        Desktop d;
        QVERIFY(d.start(false));
        QVERIFY2(d.run(), qPrintable(d.quorlin->log()));
        AtSpiNode window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = d.window()).isNull() && d.a11y.showing(window), 20000);
        d.quorlin->terminate();
        QVERIFY(d.quorlin->waitEnded(30000));
    }

    void sipPortTakenShowsOnTheStatusLine()
    {
        // Another program holds the SIP line's port: the run goes on, and its
        // status line says why no call can be made.
        const int held = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto release = qScopeGuard([held] { close(held); });
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof addr;
        QVERIFY(bind(held, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
                && getsockname(held, reinterpret_cast<sockaddr *>(&addr), &length) == 0);
        const int port = ntohs(addr.sin_port);

        Desktop d;
        QVERIFY(d.start(true, QStringLiteral("Config_SIPLocalPort=%1\r\n").arg(port)));
        QVERIFY2(d.run({QStringLiteral("--line"), QStringLiteral("sip")}), qPrintable(d.quorlin->log()));
        QTRY_VERIFY_WITH_TIMEOUT(!d.tray.itemService().isEmpty(), 20000);
        QVERIFY(d.tray.activate());
        AtSpiNode window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = d.window()).isNull() && d.a11y.showing(window), 10000);
        const AtSpiNode statusLine = d.a11y.findByName(window, QStringLiteral("ステータスバー"), QStringLiteral("label"));
        QVERIFY(!statusLine.isNull());
        const QString reason = QStringLiteral("SIP 回線がポート %1/UDP で待ち受けできません").arg(port);
        QTRY_VERIFY2_WITH_TIMEOUT(d.a11y.description(statusLine).contains(reason),
                                  qPrintable(d.a11y.description(statusLine)), 10000);
    }

    void replaceQuestionLeavesTheCallGoingAndTheConsoleFollowsIt()
    {
        // A long call: the callee presses 2 again and again while the ready
        // message plays (each press a log line), then stops the job.
        QStringList keys;
        for (int i = 0; i < 30; ++i)
            keys << QStringLiteral("2@%1").arg(3 + i);
        keys << QStringLiteral("1@34") << QStringLiteral("9@35") << QStringLiteral("#@35.5");
        const QString number = QStringLiteral("sim:answer=0.5;keys=") + keys.join(u',');
        Desktop d;
        const QString existing = QDir(d.home.dataDir()).filePath(QStringLiteral("existing.job"));
        writeDueJobs(d, {{QStringLiteral("long"), number}});
        {
            QFile old(existing);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        QVERIFY(d.start());
        QVERIFY2(d.run(), qPrintable(d.quorlin->log()));
        const AtSpiNode window = showWindow(d);
        QVERIFY(!window.isNull());
        QVERIFY(d.a11y.doAction(d.a11y.findByName(window, QStringLiteral("開始"), QStringLiteral("push button")),
                                QStringLiteral("press")));

        // The call's copy in 送信キュー, its log in the console.
        const AtSpiNode folders = d.a11y.findByName(window, QStringLiteral("フォルダ"));
        const AtSpiNode console = d.a11y.findByName(window, QStringLiteral("ログ"));
        const QString keyLine = QStringLiteral("'2'が押されました");
        QTRY_VERIFY_WITH_TIMEOUT(d.a11y.selectRow(folders, 3) && d.a11y.text(console).contains(keyLine), 30000);

        // "保存..." onto a file that exists: the question is the program's own.
        QVERIFY(d.a11y.doAction(d.a11y.findByName(window, QStringLiteral("保存..."), QStringLiteral("push button")),
                                QStringLiteral("press")));
        QVERIFY(!d.waitTopLevel(QStringLiteral("ジョブの保存")).isNull());
        xdotool(d, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), existing});
        xdotool(d, {QStringLiteral("key"), QStringLiteral("Return")});
        const AtSpiNode question = d.waitTopLevel(QStringLiteral("確認"));
        QVERIFY(!question.isNull());

        // While it is open, the call goes on key by key, and the console,
        // left at its end, stays there: its last lines are the newest.
        QTRY_VERIFY_WITH_TIMEOUT(d.a11y.text(console).count(keyLine) >= 20, 60000);
        const AtSpiNode scrollBar = d.a11y.find(console, [&](const AtSpiNode &n) {
            const QRect r = d.a11y.extents(n);
            return d.a11y.roleName(n) == QStringLiteral("scroll bar") && r.height() > r.width();
        });
        QVERIFY(!scrollBar.isNull());
        QVERIFY(d.a11y.maximumValue(scrollBar) > 10);
        QCOMPARE(d.a11y.value(scrollBar), d.a11y.maximumValue(scrollBar));
        QTRY_VERIFY_WITH_TIMEOUT(d.a11y.text(console).count(keyLine) >= 25, 30000);
        QCOMPARE(d.a11y.value(scrollBar), d.a11y.maximumValue(scrollBar));
        QTRY_VERIFY_WITH_TIMEOUT(d.sentJobLogShows(window, stoppedByCallee(number)), 60000);
        QCOMPARE(d.readFile(existing), QByteArray("old"));

        // "はい" replaces the file with the jobs.
        QVERIFY(d.a11y.doAction(d.a11y.find(question, [&](const AtSpiNode &n) {
            return d.a11y.name(n).startsWith(QStringLiteral("はい")) && d.a11y.roleName(n) == QStringLiteral("push button");
        }), QStringLiteral("press")));
        QTRY_VERIFY_WITH_TIMEOUT(d.readFile(existing) != QByteArray("old"), 10000);
        Context saved;
        JobFile::Read(saved.OutboxJobs, saved.SentJobs, existing);
        QCOMPARE(saved.OutboxJobs.Count() + saved.SentJobs.Count(), 1);

        QVERIFY(d.tray.click(d.menuEntry(QuitLabel)));
        QVERIFY(d.quorlin->waitEnded(30000));
        QCOMPARE(d.quorlin->exitCode(), 0);
    }

    void quitQuestionHoldsTheNextCall()
    {
        const QString first = QStringLiteral("sim:answer=0.5;keys=1@10,9@11,#@11.5");
        const QString second = QStringLiteral("sim:answer=0.5;keys=1@1,9@2,#@2.5");
        Desktop d;
        writeDueJobs(d, {{QStringLiteral("first"), first}, {QStringLiteral("second"), second}});
        QVERIFY(d.start());
        QVERIFY2(d.run(), qPrintable(d.quorlin->log()));
        const AtSpiNode window = showWindow(d);
        QVERIFY(!window.isNull());
        const AtSpiNode list = d.a11y.findByName(window, QStringLiteral("ジョブ一覧"));
        const AtSpiNode start = d.a11y.findByName(window, QStringLiteral("開始"), QStringLiteral("push button"));

        // The list's pop-up menu, opened with the mouse, is there for a screen reader.
        const QRect listArea = d.a11y.extents(list);
        xdotool(d, {QStringLiteral("mousemove"), QString::number(listArea.left() + 40), QString::number(listArea.top() + 35),
                    QStringLiteral("click"), QStringLiteral("3")});
        const auto openMenu = [&] {
            return d.a11y.find(window, [&](const AtSpiNode &n) {
                return d.a11y.roleName(n) == QStringLiteral("popup menu") && d.a11y.showing(n)
                    && d.a11y.name(n) == QStringLiteral("ジョブ一覧");
            });
        };
        AtSpiNode menu;
        QTRY_VERIFY_WITH_TIMEOUT(!(menu = openMenu()).isNull(), 5000);
        QVERIFY(!d.a11y.findByName(menu, QStringLiteral("開始"), QStringLiteral("menu item")).isNull());
        xdotool(d, {QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(openMenu().isNull(), 5000);
        for (int row : {0, 1}) {
            QVERIFY(d.a11y.selectRow(list, row));
            QVERIFY(d.a11y.doAction(start, QStringLiteral("press")));
        }
        // Both are queued; the first is in its call.
        const AtSpiNode folders = d.a11y.findByName(window, QStringLiteral("フォルダ"));
        QTRY_VERIFY_WITH_TIMEOUT(!d.a11y.findByName(folders, QStringLiteral("送信キュー (2)")).isNull(), 30000);
        const AtSpiNode statusLine = d.a11y.findByName(window, QStringLiteral("ステータスバー"), QStringLiteral("label"));
        QTRY_VERIFY_WITH_TIMEOUT(d.a11y.description(statusLine).contains(QStringLiteral("'１を押してください。'を再生しています")), 30000);

        // Quit asks; while it asks, the first call ends as its callee wants,
        // and the second is not dialled.
        QVERIFY(d.tray.click(d.menuEntry(QuitLabel)));
        const AtSpiNode question = d.waitTopLevel(QStringLiteral("確認"));
        QVERIFY(!question.isNull());
        const AtSpiNode console = d.a11y.findByName(window, QStringLiteral("ログ"));
        QTRY_VERIFY_WITH_TIMEOUT(d.a11y.selectRow(folders, 1) && d.a11y.selectRow(list, 0)
                                     && d.a11y.text(console).contains(stoppedByCallee(first)),
                                 60000);
        QTest::qWait(5000); // time enough for a second call to begin
        QVERIFY(d.a11y.doAction(d.a11y.find(question, [&](const AtSpiNode &n) {
            return d.a11y.name(n).startsWith(QStringLiteral("はい")) && d.a11y.roleName(n) == QStringLiteral("push button");
        }), QStringLiteral("press")));
        QVERIFY(d.quorlin->waitEnded(30000));
        QCOMPARE(d.quorlin->exitCode(), 0);

        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, d.home.jobFile());
        QCOMPARE(after.OutboxJobs.Count(), 2);
        const QStringList firstLog = after.OutboxJobs.Items(0)->Log.toStringList();
        const QStringList secondLog = after.OutboxJobs.Items(1)->Log.toStringList();
        QCOMPARE(after.OutboxJobs.Items(0)->ExitCode, jeReceiver);
        QVERIFY(firstLog.join(u'\n').contains(stoppedByCallee(first)));
        QVERIFY2(!secondLog.join(u'\n').contains(QStringLiteral("コールを開始します")), qPrintable(secondLog.join(u'\n')));
        QVERIFY(secondLog.last().endsWith(QStringLiteral("プログラムの終了により、コールしませんでした")));
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
