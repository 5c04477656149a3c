// quorlin-windowshots [--lang ja|en] OUTDIR QUORLIN: pictures of the real
// program as an operator sees it, in that language, for the documentation. Runs on the X server of $DISPLAY
// (scripts/screenshots.sh starts one): a private session bus with the
// accessibility bus, an X11 tray (trayer), and the program with a few sample
// jobs on the simulated line, one of them in a call. It shows the window from
// the tray, picks each folder through the accessibility tree and, in Outbox,
// the job in its call with its log following the call, opens the save
// dialog (and its replace question), the version dialog and the tray menu,
// and saves each as a PNG.
#include "busfixture.h"
#include "context.h"
#include "desktop.h"
#include "jobfile.h"
#include "shotlanguage.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

QString g_outDir;
int g_failures = 0;

void fail(const char *what)
{
    std::fprintf(stderr, "quorlin-windowshots: %s\n", what);
    ++g_failures;
}

// The screen's pixels in `rect`, saved as OUTDIR/NAME.png. No margin: with no
// window manager there is no frame around a window, and a margin would take in
// a sliver of the window behind a dialog.
void grab(const QRect &rect, const QString &name)
{
    if (rect.isEmpty()) {
        fail(qPrintable(QStringLiteral("nothing to take for %1").arg(name)));
        return;
    }
    // Let the last repaint reach the server.
    QTest::qWait(700);
    const QRect r = rect.intersected(QGuiApplication::primaryScreen()->geometry());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString file = QDir(g_outDir).filePath(name + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(file))
        fail(qPrintable(QStringLiteral("cannot save %1").arg(file)));
    else
        std::printf("%s\n", qPrintable(file));
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The middle of the tray's window: the only icon in it.
QPoint trayIconCentre()
{
    for (const QString &id : run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
                                 .split(u'\n', Qt::SkipEmptyParts)) {
        const QString geometry = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        QMap<QString, int> v;
        for (const QString &line : geometry.split(u'\n', Qt::SkipEmptyParts))
            v[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
        if (v.value(QStringLiteral("WIDTH")) > 16)
            return {v.value(QStringLiteral("X")) + v.value(QStringLiteral("WIDTH")) / 2,
                    v.value(QStringLiteral("Y")) + v.value(QStringLiteral("HEIGHT")) / 2};
    }
    return {};
}

void click(const QPoint &at, int button)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QString::number(button)});
}

// A button's caption as its accessible name reads: without its "&" marker ("いいえ(&N)", "&No").
QString withoutMnemonic(QString caption)
{
    caption.remove(QRegularExpression(QStringLiteral("\\(&\\w\\)$")));
    return caption.remove(u'&');
}

// The ready message the callees hear, in the pictures' language.
QString readyMessage()
{
    return sample("緊急連絡です。確認したら１を押してください。", "This is an urgent call. Press 1 once you have heard it.");
}

// Sample jobs in the pictures' language; their log lines are the program's
// own texts, as a run in that language writes them.
void writeSampleData(const QString &dataDir)
{
    Context ctx;
    const TDateTime now = Now();
    const double hour = 1.0 / 24;
    auto add = [&](TJob &list, const QString &comment, const QStringList &numbers, TJobStatus status, TJobExitCode code,
                   int calls, const QStringList &log) {
        TJobItem *job = list.NewItem();
        job->Comment = comment;
        job->NumberList = numbers;
        job->StartTime = now - 2 * hour;
        job->NextTime = now + hour;
        job->EndTime = now + 10 * hour;
        job->CallInterval = 3600;
        job->OffHookTimeOut = 600;
        job->Status = status;
        job->ExitCode = code;
        job->CallCount = calls;
        QStringList lines;
        for (const QString &text : log)
            lines << JobLogLine(now - hour, shown(text)); // those with arguments come translated
        job->Log = lines;
        return job;
    };
    const QString stop = QStringLiteral("sim:answer=2;keys=1@4,9@9,#@9.5");
    add(ctx.OutboxJobs, sample("定期点検の連絡", "Inspection"), {QStringLiteral("03-1234-5678"), QStringLiteral("090-1111-2222")}, jsStart, jeNone, 2,
        {QStringLiteral("送信キューに追加しました"), QStringLiteral("コールを開始します"), QStringLiteral("==== 03-1234-5678 ===="),
         shown(QStringLiteral("[%1]にダイヤルしています。")).arg(QStringLiteral("03-1234-5678")),
         shown(QStringLiteral("'%1'と連絡がとれませんでした")).arg(QStringLiteral("03-1234-5678")),
         QStringLiteral("コールが終了しました")});
    add(ctx.OutboxJobs, sample("当番の呼び出し", "Night duty call"), {QStringLiteral("sip:duty@example.org")}, jsPause, jeNone, 1, {});
    add(ctx.OutboxJobs, sample("サーバ室温度警報", "Heat alarm"), {QStringLiteral("0312345678")}, jsStop, jeNone, 0, {});
    // Due now, answered, never acknowledged: it stays in its call while the pictures are taken.
    TJobItem *calling = add(ctx.OutboxJobs, sample("深夜バッチ監視", "Batch watch"), {QStringLiteral("sim:answer=1")}, jsStart, jeNone, 0, {});
    calling->NextTime = now - hour;
    add(ctx.SentJobs, sample("設備点検の案内", "Maintenance"), {stop}, jsStart, jeReceiver, 1,
        {QStringLiteral("送信キューに追加しました"), QStringLiteral("コールを開始します"), QStringLiteral("==== %1 ====").arg(stop),
         shown(QStringLiteral("'%1'が押されました")).arg(QStringLiteral("1")), shown(QStringLiteral("'%1'が押されました")).arg(QStringLiteral("9")),
         shown(QStringLiteral("'#'が押されました")), shown(QStringLiteral("連絡相手'%1'が繰り返しを停止しました")).arg(stop), QStringLiteral("コールが終了しました")});
    add(ctx.SentJobs, sample("訓練: 一斉連絡", "Drill: call-out"), {QStringLiteral("sim:noanswer")}, jsStart, jeTimeout, 3,
        {QStringLiteral("終了時刻を超過した為、送信済みアイテムに移動しました")});
    JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, QDir(dataDir).filePath(QStringLiteral("Quorlin.job")));

    QFile ini(QDir(dataDir).filePath(QStringLiteral("Quorlin.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(toAnsi(QStringLiteral("[Main]\r\nConfig_UseSAPI=1\r\nConfig_Device=Simulated line\r\n"
                                        "Config.WaveMessages.ReadyMessage.Text=%1#13#10\r\n"
                                        "Config.WaveMessages.MainMessage.Text=$0#13#10\r\n"
                                        "Config.WaveMessages.StoppedMessage.Text=%2#13#10\r\n")
                             .arg(readyMessage(),
                                  sample("連絡を停止しました。", "The call-out has stopped."))));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const std::optional<Language> language = takeLanguage(args);
    if (!language || args.size() != 3) {
        std::fprintf(stderr, "usage: quorlin-windowshots [--lang ja|en] OUTDIR QUORLIN\n");
        return 2;
    }
    // The sample logs' time stamps in the language's form.
    Languages::use(*language);
    g_outDir = args.at(1);
    const QString quorlinProgram = args.at(2);
    QDir().mkpath(g_outDir);

    QTemporaryDir home;
    const QString dataDir = home.filePath(QStringLiteral("data"));
    QDir().mkpath(dataDir);
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeSampleData(dataDir);

    PrivateBus bus;
    if (!bus.start(home.filePath(QStringLiteral("share"))))
        return fail("no session bus"), 1;
    AtSpi a11y;
    if (!a11y.start(bus.address, qEnvironmentVariable("DISPLAY")))
        return fail("no accessibility bus"), 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    QProcess tray;
    tray.setProcessEnvironment(env);
    tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                          QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                                          QStringLiteral("true")});
    QTest::qWait(1000);

    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("QUORLIN_SPEECH"), QStringLiteral("sim"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess quorlin;
    quorlin.setProcessEnvironment(env);
    quorlin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quorlin.start(quorlinProgram, {QStringLiteral("--lang"), Languages::code(*language), QStringLiteral("--data-dir"), dataDir});
    if (!quorlin.waitForStarted())
        return fail("the program does not start"), 1;

    AtSpiNode appNode;
    for (int i = 0; i < 100 && (appNode = a11y.application(QStringLiteral("Quorlin"))).isNull(); ++i)
        QTest::qWait(200);
    QTest::qWait(1500); // the tray icon is embedded
    const QPoint icon = trayIconCentre();
    if (icon.isNull())
        fail("no tray icon");
    click(icon, 1);

    AtSpiNode window;
    for (int i = 0; i < 50 && (window = a11y.findByName(appNode, QStringLiteral("Quorlin"), QStringLiteral("frame"))).isNull(); ++i)
        QTest::qWait(200);
    if (window.isNull())
        return fail("the window does not show"), 1;
    const AtSpiNode tree = a11y.findByName(window, shown(QStringLiteral("フォルダ")));
    // Wait until the due job is in its call, so the queue folder has it.
    QTest::qWait(4000);
    const struct {
        int row;
        const char *name;
    } folders[] = {{2, "window-1-sent"}, {3, "window-2-queue"}, {1, "window-0-outbox"}};
    for (const auto &folder : folders) {
        if (!a11y.selectRow(tree, folder.row))
            fail("a folder cannot be selected");
        grab(a11y.extents(window), QString::fromLatin1(folder.name));
    }

    // The job in its call, selected in Outbox: its log follows the call, and
    // the picture waits until the callee has heard the ready message twice.
    const AtSpiNode list = a11y.findByName(window, shown(QStringLiteral("ジョブ一覧")));
    const AtSpiNode console = a11y.findByName(window, shown(QStringLiteral("ログ")));
    if (!a11y.selectRow(list, 3))
        fail("the job in its call cannot be selected");
    const QString playing = shown(QStringLiteral("'%1'を再生しています")).arg(readyMessage());
    for (int i = 0; i < 100 && a11y.text(console).count(playing) < 2; ++i)
        QTest::qWait(200);
    if (a11y.text(console).count(playing) < 2)
        fail("the log of the job in its call does not follow the call");
    grab(a11y.extents(window), QStringLiteral("window-3-outbox-call"));

    // The save dialog, opened in the data folder, and its question before it
    // replaces a file there.
    const AtSpiNode save = a11y.findByName(window, shown(QStringLiteral("保存...")), QStringLiteral("push button"));
    if (save.isNull() || !a11y.doAction(save, QStringLiteral("press")))
        fail("no save command");
    const auto topLevel = [&](const QString &name) {
        for (int i = 0; i < 50; ++i) {
            for (const AtSpiNode &top : a11y.children(appNode))
                if (a11y.name(top) == name && a11y.showing(top))
                    return top;
            QTest::qWait(200);
        }
        return AtSpiNode();
    };
    const AtSpiNode fileDialog = topLevel(shown(QStringLiteral("ジョブの保存")));
    grab(a11y.extents(fileDialog), QStringLiteral("file-dialog"));
    if (!fileDialog.isNull()) {
        run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Quorlin.job")});
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        const AtSpiNode question = topLevel(shown(QStringLiteral("確認")));
        grab(question.isNull() ? QRect() : a11y.extents(fileDialog).united(a11y.extents(question)),
             QStringLiteral("file-dialog-replace"));
        if (!question.isNull())
            a11y.doAction(a11y.find(question, [&](const AtSpiNode &n) {
                return a11y.name(n).startsWith(withoutMnemonic(shown(QStringLiteral("いいえ(&N)"))))
                    && a11y.roleName(n) == QStringLiteral("push button");
            }), QStringLiteral("press"));
        QTest::qWait(500);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QTest::qWait(500);
    }

    // The version dialog, from the help menu.
    const AtSpiNode version = a11y.find(window, [&](const AtSpiNode &n) {
        return a11y.name(n) == shown(QStringLiteral("バージョン情報...")) && a11y.roleName(n) == QStringLiteral("menu item");
    });
    if (version.isNull() || !a11y.doAction(version, QStringLiteral("press")))
        fail("no version command");
    AtSpiNode dialog;
    for (int i = 0; i < 50 && (dialog = a11y.findByName(appNode, shown(QStringLiteral("バージョン情報")), QStringLiteral("dialog"))).isNull(); ++i)
        QTest::qWait(200);
    grab(a11y.extents(dialog), QStringLiteral("version-dialog"));
    if (!dialog.isNull())
        a11y.doAction(a11y.findByName(dialog, QStringLiteral("OK"), QStringLiteral("push button")), QStringLiteral("press"));

    // The tray menu: a right click on the icon. A pop-up menu of its own is
    // not in the accessibility tree: it is the program's visible window
    // nearest to the icon.
    click(icon, 3);
    QRect menuRect;
    for (int i = 0; i < 25 && menuRect.isEmpty(); ++i) {
        QTest::qWait(200);
        for (const QString &id : run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                 QStringLiteral("--pid"), QString::number(quorlin.processId())})
                                     .split(u'\n', Qt::SkipEmptyParts)) {
            QMap<QString, int> v;
            for (const QString &line : run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                                           .split(u'\n', Qt::SkipEmptyParts))
                v[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
            const QRect r(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                          v.value(QStringLiteral("HEIGHT")));
            // Not the tray icon itself, and within reach of it.
            if (r.width() > 40 && r.height() > 40 && r.adjusted(-40, -40, 40, 40).contains(icon))
                menuRect = r;
        }
    }
    if (menuRect.isEmpty() && qEnvironmentVariableIsSet("QUORLIN_SHOTS_DEBUG"))
        grab(QGuiApplication::primaryScreen()->geometry(), QStringLiteral("debug-screen"));
    // The menu and the icon beside it.
    grab(menuRect.isEmpty() ? QRect() : menuRect.united(QRect(icon - QPoint(12, 12), QSize(24, 24))), QStringLiteral("tray-menu"));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});

    quorlin.terminate();
    quorlin.waitForFinished(20000);
    tray.terminate();
    tray.waitForFinished(5000);
    return g_failures == 0 ? 0 : 1;
}
