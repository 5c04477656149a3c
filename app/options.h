#pragma once

#include "language.h"

#include <QString>
#include <QStringList>

/** What the command line asks of this run. */
struct Options
{
    QString dataDir;          ///< --data-dir DIR
    bool headless = false;    ///< --headless: no window at all
    QString line;             ///< --line sim|sip: overrides the configured device
    QString http;             ///< --http ADDR:PORT: the HTTP receiver's address for this run
    bool exitWhenIdle = false; ///< --exit-when-idle: end like Quit once nothing is left to call
    bool verbose = false;     ///< --verbose: every quorlin.* log category at every level
    std::optional<Language> lang; ///< --lang ja|en: the language of this run
    bool regServer = false;   ///< REGSERVER
    bool unregServer = false; ///< UNREGSERVER
    bool automation = false;  ///< AUTOMATION or EMBEDDING: started by D-Bus activation
    bool help = false;
    bool version = false;
    QStringList toolkitOptions; ///< the toolkit's own options (-style, -session ...), left for it to take
    QString error;            ///< set when the command line cannot be understood

    static Options parse(const QStringList &arguments);
    static QString usage();
};
