#pragma once

#include <QString>
#include <QStringList>

/** What a start's command line asks of the automation server. */
enum class ServerSwitch {
    None,        ///< a start by the operator
    RegServer,   ///< write the activation file, then end
    UnregServer, ///< remove the activation file, then end
    Automation,  ///< a start by activation: the run ends when the last client has left
};

/**
 * The server switch of a command line: "REGSERVER", "UNREGSERVER",
 * "AUTOMATION" or "EMBEDDING", in any letter case, alone or after "-", "--"
 * or "/". The first one found counts.
 */
ServerSwitch parseServerSwitch(const QStringList &arguments);

/** The activation file: $XDG_DATA_HOME/dbus-1/services/org.quorlin.Quorlin.service. */
QString activationFilePath();

/**
 * Writes the activation file, so that a call to the bus name starts
 * `exePath AUTOMATION extraArgs...` (e.g. the data folder option) when the
 * program is not running. False, with the reason in `error`, when it cannot be written.
 */
bool registerServer(const QString &exePath, const QStringList &extraArgs = {}, QString *error = nullptr);
/** What the activation file in place starts. */
struct RegisteredServer
{
    bool exists = false;
    QString program;   ///< the executable it starts
    QString dataDir;   ///< its --data-dir, empty when it has none
    QStringList arguments; ///< every word after the program
};
/** Reads the activation file; `exists` is false when there is none (or it names no program). */
RegisteredServer registeredServer();

/**
 * What a run on the data folder `dataDir` does at its start about activation.
 * The registration stays what REGSERVER made it: a run on another data folder
 * (a demonstration, a test) must not send later activations there, so the
 * file is written only when there is none.
 */
struct ActivationCheck
{
    enum Action {
        Register,    ///< there is no activation file: write one for this run
        InPlace,     ///< the file in place starts a run on this data folder
        OtherFolder, ///< the file in place starts a run on `registeredDataDir`, not this one
    };
    Action action = Register;
    QString registeredDataDir;
};
ActivationCheck checkActivation(const QString &dataDir);

/**
 * True when a start without REGSERVER may write the activation file where
 * there is none: only the installed program (`executableDir` in a system
 * prefix) on its default data folder. A run on another folder (`--data-dir`,
 * a build tree) never registers itself, so that a throw-away run never
 * becomes what clients start later.
 */
bool registersItself(const QString &executableDir, bool dataDirGiven);

/** Removes the activation file; true also when there was none. */
bool unregisterServer(QString *error = nullptr);
