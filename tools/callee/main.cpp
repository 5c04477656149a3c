// quorlin-callee: answers SIP calls on 127.0.0.1 as scripted, sends digits,
// records what it hears and prints a JSON summary on stdout at the end.
#include "callee.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// The type that a signal handler may write while the main program reads it; volatile makes each
// check read it anew.
volatile std::sig_atomic_t g_stop = 0;

// Qt's functions may not be called from a signal handler, so it only leaves a mark that the timer
// in main() finds.
void onSignal(int)
{
    g_stop = 1;
}

// Reads items such as "1@3,#@8.5" into digit and seconds, letters in upper case. Empty text is
// valid and gives no keys. The first bad item ends it with false, with the items before it already
// appended.
bool parseKeys(const QString &text, QList<CalleeScript::Key> &keys)
{
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype at = item.indexOf(u'@');
        bool ok = false;
        // The '@' must be the second character, so "12@3" is refused; the time is what follows it.
        const double when = at == 1 ? item.mid(2).toDouble(&ok) : 0;
        if (at != 1 || !ok || !QStringLiteral("0123456789*#ABCD").contains(item.at(0).toUpper()))
            return false;
        keys.append({item.at(0).toUpper(), when});
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorlin-callee"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("SIP test callee on 127.0.0.1: answers, sends digits, records."));
    parser.addHelpOption();
    const QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("SIP port (0: any free one)."), QStringLiteral("n"), QStringLiteral("5062"));
    const QCommandLineOption transport({QStringLiteral("transport")}, QStringLiteral("udp or tcp."), QStringLiteral("t"), QStringLiteral("udp"));
    const QCommandLineOption answerAfter({QStringLiteral("answer-after")}, QStringLiteral("Seconds before answering."), QStringLiteral("s"), QStringLiteral("1"));
    const QCommandLineOption refuse({QStringLiteral("refuse")}, QStringLiteral("Refuse with this SIP code (486, 603, 404, ...)."), QStringLiteral("code"));
    const QCommandLineOption noAnswer({QStringLiteral("no-answer")}, QStringLiteral("Ring and never answer."));
    const QCommandLineOption hangupAfter({QStringLiteral("hangup-after")}, QStringLiteral("Seconds after the answer to hang up."), QStringLiteral("s"));
    const QCommandLineOption keys({QStringLiteral("keys")}, QStringLiteral("Digits and seconds after the answer: 1@3,9@8,#@8.5."), QStringLiteral("list"));
    const QCommandLineOption dtmf({QStringLiteral("dtmf")}, QStringLiteral("rfc4733 or info."), QStringLiteral("method"), QStringLiteral("rfc4733"));
    const QCommandLineOption record({QStringLiteral("record")}, QStringLiteral("WAV file for what the callee hears."), QStringLiteral("file"));
    const QCommandLineOption codec({QStringLiteral("codec")}, QStringLiteral("The only audio codec to accept (pcmu, pcma, opus)."), QStringLiteral("name"));
    const QCommandLineOption calls({QStringLiteral("calls")}, QStringLiteral("End after this many calls (default 1)."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption exitAfter({QStringLiteral("exit-after")}, QStringLiteral("End after this many seconds in any case."), QStringLiteral("s"));
    const QCommandLineOption registerAt({QStringLiteral("register")},
                                        QStringLiteral("Register with a registrar first: user:password@host:port (over --transport)."),
                                        QStringLiteral("account"));
    parser.addOptions({port, transport, answerAfter, refuse, noAnswer, hangupAfter, keys, dtmf, record, codec, calls, exitAfter,
                       registerAt});
    parser.process(app);

    CalleeScript script;
    bool ok = true;
    // An option left out gives the fallback. A value that is no number clears `ok` and reading
    // goes on, so that a single check below covers them all.
    auto number = [&](const QCommandLineOption &o, double fallback) {
        if (!parser.isSet(o))
            return fallback;
        bool good = false;
        const double v = parser.value(o).toDouble(&good);
        ok = ok && good;
        return v;
    };
    script.port = static_cast<int>(number(port, 5062));
    // In upper case, as the check below and CalleeScript expect it.
    script.transport = parser.value(transport).toUpper();
    script.answerAfter = number(answerAfter, 1);
    script.refuseCode = static_cast<int>(number(refuse, 0));
    script.noAnswer = parser.isSet(noAnswer);
    script.hangupAfter = number(hangupAfter, -1);
    script.calls = static_cast<int>(number(calls, 1));
    script.exitAfter = number(exitAfter, -1);
    script.dtmfInfo = parser.value(dtmf).compare(QLatin1String("info"), Qt::CaseInsensitive) == 0;
    script.recordFile = parser.value(record);
    script.codec = parser.value(codec);
    if (parser.isSet(registerAt)) {
        // user:password@host:port; the password may hold anything but '@'.
        static const QRegularExpression account(QStringLiteral("^([^:@]+):([^@]*)@([^@]+)$"));
        const auto match = account.match(parser.value(registerAt));
        // For "100:a:b@pbx:5060" the user is 100, the password a:b and the registrar pbx:5060.
        // Without a match the three parts are empty, and the check below ends the program before
        // they are used.
        ok = ok && match.hasMatch();
        script.registerUser = match.captured(1);
        script.registerPassword = match.captured(2);
        script.registrar = match.captured(3);
    }
    if (!ok || !parseKeys(parser.value(keys), script.keys)
        || (script.transport != QLatin1String("UDP") && script.transport != QLatin1String("TCP"))) {
        std::fprintf(stderr, "quorlin-callee: invalid option value (see --help)\n");
        return 2;
    }

    // Declared before the callee and so destroyed after it: the folder exists as long as the SIP
    // core may use it.
    QTemporaryDir data;
    script.dataDir = data.path();
    // Set before the callee starts, so that a signal during its start is remembered and acted on
    // once the event loop runs.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    Callee callee(script);
    // Messages go to stderr and leave stdout to the JSON. Flushed at once, so that a script
    // waiting for this line can call; with port 0 it is the place to learn the port.
    std::fprintf(stderr, "quorlin-callee: listening on 127.0.0.1:%d\n", callee.port());
    std::fflush(stderr);

    QTimer signalCheck;
    // Turns the signal's mark into an ordinary quit, within about 50 ms, so an interrupted run
    // prints its summary too.
    QObject::connect(&signalCheck, &QTimer::timeout, &app, [&] {
        if (g_stop)
            QCoreApplication::quit();
    });
    signalCheck.start(50);
    // Nothing is missed by connecting this late, because the callee emits the signal only from
    // timers, which need the running event loop.
    QObject::connect(&callee, &Callee::finished, &app, &QCoreApplication::quit);
    app.exec();

    const QByteArray json = QJsonDocument(callee.summary()).toJson(QJsonDocument::Compact);
    std::fprintf(stdout, "%s\n", json.constData());
    std::fflush(stdout);
    // The exit code says nothing about how the calls went; that is in the summary.
    return 0;
}
