#include "options.h"

#include "registration.h"


Options Options::parse(const QStringList &arguments)
{
    Options o;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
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
            if (o.error.isEmpty() && o.line != u"sim" && o.line != u"sip")
                o.error = QStringLiteral("--line takes sim or sip, not '%1'").arg(o.line);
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
        "  --exit-when-idle   end (saving the job file) once no started job is\n"
        "                     waiting and the send queue is empty\n"
        "  --verbose          log everything, the SIP stack's own messages too\n"
        "                     (QT_LOGGING_RULES still has the last word)\n"
        "  --version          print the version and exit\n"
        "  --help             print this help and exit\n"
        "\n"
        "Switches:\n"
        "  REGSERVER          register the D-Bus activation file and exit\n"
        "  UNREGSERVER        remove the D-Bus activation file and exit\n"
        "  AUTOMATION         (given by D-Bus activation) end when the last client has gone\n");
}
