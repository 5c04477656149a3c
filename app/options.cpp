/*
 * Turns the argument list into an Options value in one pass from left to right that stops at the
 * first error. Each word is tried as a toolkit option, then as one of the program's own, and last
 * as a registration switch. Nothing is printed or carried out here: callers must look at `error`
 * before the other fields, because what was read ahead of a bad word stays set.
 */
#include "options.h"

#include "httpsettings.h"
#include "registration.h"

namespace {

// The toolkit's own options, which a desktop session passes back when it
// restores the program (-session) or a user gives (-style, -platform). They
// are left in the command line for the toolkit to take. Qt accepts them with
// one dash or two, and the value also after "=".
struct ToolkitOption
{
    const char *name;
    bool takesValue;
};
constexpr ToolkitOption ToolkitOptions[] = {
    {"platform", true},      {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},      {"qwindowtitle", true},  {"style", true},
    {"stylesheet", true},    {"session", true},            {"display", true},       {"geometry", true},
    {"title", true},         {"name", true},               {"visual", true},        {"reverse", false},
    {"widgetcount", false},  {"nograb", false},            {"dograb", false},       {"sync", false},
};

// How many arguments from `i` on belong to a toolkit option; 0 when it is none.
int toolkitOptionLength(const QStringList &arguments, qsizetype i)
{
    QString word = arguments.at(i);
    // Drops one of two dashes so that both spellings compare alike: "--style" becomes "-style".
    if (word.startsWith(QStringLiteral("--")))
        word.remove(0, 1);
    // A lone "-" or "--" has no name left to look up.
    if (!word.startsWith(u'-') || word.size() < 2)
        return 0;
    word.remove(0, 1);
    // "-style=fusion" is looked up as "style"; the value itself is not checked.
    const qsizetype eq = word.indexOf(u'=');
    const QString name = eq < 0 ? word : word.left(eq);
    for (const ToolkitOption &o : ToolkitOptions) {
        if (name != QLatin1String(o.name))
            continue;
        // A flag written with "=" is no match, so "-sync=1" is left to the checks in parse().
        if (!o.takesValue)
            return eq < 0 ? 1 : 0;
        if (eq >= 0)
            return 1;
        // "-style fusion" counts as 2. As the last word, "-style" lacks its value and counts as 0,
        // so it is not passed on as a toolkit option.
        return i + 1 < arguments.size() ? 2 : 0;
    }
    return 0;
}

} // namespace

Options Options::parse(const QStringList &arguments)
{
    Options o;
    // Argument 0 is the program's own path.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (const int n = toolkitOptionLength(arguments, i)) {
            o.toolkitOptions += arguments.mid(i, n);
            // The loop's own ++i does the last step: for "-style fusion" at 1, i becomes 2 here
            // and 3 on the next round.
            i += n - 1;
            continue;
        }
        // Reads the value after "=" or else takes the next argument, whatever it looks like, and
        // moves i past it. `a` still refers to the option word then. On a missing value it sets
        // `error` and returns an empty string, so callers test `error` before judging the value.
        auto value = [&](const char *name) -> QString {
            const QString prefix = QLatin1String(name) + u'=';
            if (a.startsWith(prefix))
                return a.mid(prefix.size());
            if (i + 1 < arguments.size())
                return arguments.at(++i);
            o.error = QStringLiteral("%1 needs a value").arg(QLatin1String(name));
            return {};
        };
        if (a == u"--data-dir" || a.startsWith(QStringLiteral("--data-dir=")))
            o.dataDir = value("--data-dir");
        else if (a == u"--line" || a.startsWith(QStringLiteral("--line="))) {
            o.line = value("--line").toLower();
            // Testing `error` first keeps "needs a value" from being replaced by this message. The
            // value is in lower case by now, so "SIP" passes.
            if (o.error.isEmpty() && o.line != u"sim" && o.line != u"sip")
                o.error = QStringLiteral("--line takes sim or sip, not '%1'").arg(o.line);
        } else if (a == u"--http" || a.startsWith(QStringLiteral("--http="))) {
            o.http = value("--http");
            // Only checks the address: the text is kept as given. This break leaves the argument
            // loop.
            if (o.error.isEmpty() && !ListenAddress::parse(o.http, &o.error))
                break;
        } else if (a == u"--lang" || a.startsWith(QStringLiteral("--lang="))) {
            const QString code = value("--lang");
            o.lang = Languages::parse(code);
            if (o.error.isEmpty() && !o.lang)
                o.error = QStringLiteral("--lang takes ja or en, not '%1'").arg(code);
        } else if (a == u"--headless")
            o.headless = true;
        else if (a == u"--exit-when-idle")
            o.exitWhenIdle = true;
        else if (a == u"--verbose")
            o.verbose = true;
        else if (a == u"--help" || a == u"-h")
            o.help = true;
        else if (a == u"--version")
            o.version = true;
        else {
            // The word is passed alone, so the answer concerns this argument only. The breaks
            // below leave just the switch; the test after it ends the loop.
            switch (parseServerSwitch({a})) {
            case ServerSwitch::RegServer: o.regServer = true; break;
            case ServerSwitch::UnregServer: o.unregServer = true; break;
            case ServerSwitch::Automation: o.automation = true; break;
            case ServerSwitch::None: o.error = QStringLiteral("unknown argument '%1'").arg(a); break;
            }
        }
        if (!o.error.isEmpty())
            break;
    }
    return o;
}

// Kept by hand: an option added to parse() needs its line here too.
QString Options::usage()
{
    return QStringLiteral(
        "Usage: quorlin [options] [REGSERVER | UNREGSERVER | AUTOMATION]\n"
        "\n"
        "Automatic telephone caller. Runs in the task tray; jobs are kept in\n"
        "Quorlin.job and settings in Quorlin.ini in the data folder.\n"
        "\n"
        "Options:\n"
        "  --data-dir DIR     data folder (default: the executable's folder when\n"
        "                     writable, else $XDG_CONFIG_HOME/quorlin)\n"
        "  --headless         run without any window\n"
        "  --line sim|sip     use the simulated line or the SIP line for this run\n"
        "  --http ADDR:PORT   run the HTTP receiver on this address (such as\n"
        "                     127.0.0.1:8642) instead of Config_HttpListen's\n"
        "  --lang ja|en       speak Japanese or English in this run (default: the\n"
        "                     settings dialog's choice, else the locale's)\n"
        "  --exit-when-idle   end (saving the job file) once no started job is\n"
        "                     waiting and the send queue is empty\n"
        "  --verbose          log everything, the SIP stack's own messages too\n"
        "                     (QT_LOGGING_RULES still has the last word)\n"
        "  --version          print the version and exit\n"
        "  --help             print this help and exit\n"
        "\n"
        "The toolkit's own options (-platform, -style, -display, -session ...) are\n"
        "passed on to it.\n"
        "\n"
        "Switches:\n"
        "  REGSERVER          register the D-Bus activation file and exit\n"
        "  UNREGSERVER        remove the D-Bus activation file and exit\n"
        "  AUTOMATION         (given by D-Bus activation) end when the last client has gone\n");
}
