/*
 * Exercises the settings layer from bytes on disk to restored values and back: Config and the job
 * manager window's layout pass through Settings and its IniStore into a CP932 ini file in a
 * temporary folder. Tests write that file as raw bytes, or let a first run make it, then go
 * through open, restore, change, save and flush, and compare the file, the store's entries or the
 * restored values. Settings works on the Config object and window it was given, so a test changes
 * those directly between restore and save. The data folder is new for each test row, while the
 * folder holding the password key is shared by the whole run, which lets one run() open what an
 * earlier one sealed.
 */
#include "fakejobspace.h"
#include "job.h"
#include "language.h"
#include "settings.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>

// placement_data() uses both types as table columns, and QtTest passes column values through Qt's
// metatype system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ScreenMetrics)
Q_DECLARE_METATYPE(PlacementRect)

namespace {

// One run's settings on a data folder, with the job manager window bound to them.
struct Session
{
    // The member order matters: settings works on config, and manager is made from settings and
    // window, so each must exist before the next is built. Destruction runs the other way, so the
    // manager goes while the objects it works on still exist.
    TJobProp config = TJobProp::ConfigDefaults();
    Settings settings{config};
    FakeJobSpace window;
    std::unique_ptr<FormStorage> manager = settings.managerStorage(window);
    bool opened = false;
    // The result is kept instead of checked, so a test can decide whether a failed open matters to
    // it. Opening restores nothing: tests call restoreMain() and manager->restore() themselves,
    // which lets them set the screen or skip the window first.
    explicit Session(const QString &dataDir) { opened = settings.open(dataDir); }
};

QByteArray readAll(const QString &path)
{
    // A file that cannot be opened yields a marker text instead of an empty array, so a comparison
    // with expected content fails visibly and a missing file is not mistaken for an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Writes the bytes untouched, with no text mode and no CP932 conversion, so fixtures can hold
    // line ends, NUL bytes and broken codes as given. The checks below return from this helper
    // alone: a failure marks the test as failed, but the caller goes on. The file is closed on
    // return, so a Session made afterwards sees the complete content.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList fileLines(const QByteArray &bytes)
{
    // Decoding comes before splitting, and the split uses the store's own rule for line ends, so
    // the lines seen by a test are the lines the program would see.
    return IniStore::splitLines(fromAnsi(bytes));
}

// Captures log output so tests can check what a failure says, and what it never says.
QStringList *g_messages = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // Qt's message handler is a plain function without a context argument, so the target list has
    // to be reached through a global pointer. While that is null, messages are dropped.
    if (g_messages)
        *g_messages << text;
}

// Every two-byte code of CP932 whose character has another code too, grouped
// by character, as iconv decodes them.
QList<QByteArray> duplicateCodeGroups()
{
    // Both maps are keyed by the decoded character: codes strings together the two-byte codes,
    // counts tells how many there are. For ≒, codes 81 E0 and 87 90 give the four bytes 81 E0 87
    // 90 and a count of 2, so the character forms a group; a character with a count of 1 is left
    // out.
    QMap<char32_t, QByteArray> codes;
    QMap<char32_t, int> counts;
    // Naming the byte order keeps iconv from putting a byte order mark before the character. The
    // result is read directly as char32_t, which assumes a little-endian host.
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    // An empty list does not let the caller pass quietly: duplicateCodesKeepTheirBytes() looks for
    // certain codes in the result and fails without them.
    if (cd == iconv_t(-1))
        return {};
    // The two ranges are wider than the set of valid codes; pairs that are no single character are
    // sorted out by the check after the conversion.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            char in[2] = {char(lead), char(trail)};
            char32_t out[2] = {};
            char *ip = in, *op = reinterpret_cast<char *>(out);
            size_t inLeft = 2, outLeft = sizeof out;
            // Puts the converter back into its initial state, so a pair that failed before has no
            // influence on this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Accepts a pair only if it decodes to exactly one character. The output buffer has
            // room for two, 8 bytes, so one character leaves 4. A pair such as B1 41 is two
            // single-byte characters: it converts without error but leaves 0, and is skipped.
            if (iconv(cd, &ip, &inLeft, &op, &outLeft) == size_t(-1) || inLeft != 0 || outLeft != sizeof(char32_t))
                continue;
            codes[out[0]] += QByteArray(in, 2);
            ++counts[out[0]];
        }
    }
    iconv_close(cd);
    QList<QByteArray> groups;
    // The map is walked in order of the characters, so the groups come out in the same order on
    // each call.
    for (auto it = codes.cbegin(); it != codes.cend(); ++it)
        if (counts[it.key()] > 1)
            groups << it.value();
    return groups;
}

// Collects log messages for the length of a scope and then puts the previous handler back.
// Captures must not be nested: the end of an inner one sets the shared pointer to null, and the
// outer one would collect nothing more.
struct LogCapture
{
    QStringList messages;
    QtMessageHandler previous;
    LogCapture() : previous(qInstallMessageHandler(captureMessage)) { g_messages = &messages; }
    ~LogCapture()
    {
        // The pointer is cleared before the handler is changed back, so a message arriving in
        // between is dropped instead of being added to a list that is about to be destroyed.
        g_messages = nullptr;
        qInstallMessageHandler(previous);
    }
};

} // namespace

// QtTest runs the private slots as tests in the order they are declared, and a slot whose name
// ends in _data fills the table for the slot named before it. iniPath() and run() are ordinary
// private methods, so they are not taken for tests.
class TestSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config; // $XDG_CONFIG_HOME for the whole run
    // Replaced by init() before each test row. Destroying the old object removes its folder with
    // the content, so no settings file reaches the next row.
    std::unique_ptr<QTemporaryDir> m_data;

    // Built from the current m_data each time, so the path is valid only after init() and changes
    // from row to row.
    QString iniPath() const { return m_data->filePath(Settings::FileName); }

    // One run of the program as far as the settings go: open, restore "Main",
    // let `change` alter Config, save "Main", write the file.
    TJobProp run(const std::function<void(TJobProp &)> &change = {}, const QString &keyDir = {})
    {
        // Config starts from the defaults on each call. A value in the returned copy is therefore
        // a default, was read from the file or was set by change, and never left over from an
        // earlier run.
        TJobProp config = TJobProp::ConfigDefaults();
        // An empty keyDir selects the default key folder, which lies below $XDG_CONFIG_HOME and so
        // inside m_config. Tests pass another folder to run with a different key or with none.
        Settings settings(config, keyDir.isEmpty() ? PasswordVault::defaultKeyDir() : keyDir);
        // The results of open, restore and flush are not checked here, so tests can also use this
        // for runs in which something goes wrong. A missing file is no failure: the run then works
        // from the defaults.
        settings.open(m_data->path());
        settings.restoreMain();
        // The change comes after the restore, since values from the file would otherwise overwrite
        // it, and before saveMain(), which takes over what Config holds at that moment.
        if (change)
            change(config);
        settings.saveMain();
        settings.flush();
        return config;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set once before the other tests, so that the key file is made in the temporary folder
        // and not in the configuration folder of the user who runs the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    void init()
    {
        // Runs before each data row as well as before each plain test, so rows of one table cannot
        // see each other's files.
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
    }

    void freshStart()
    {
        // No file exists yet, so what comes back is the set of built-in values, and the file that
        // the run writes is made from them alone.
        const TJobProp config = run();
        QCOMPARE(config.CallInterval, 3600);
        QCOMPARE(config.OffHookTimeOut, 30);
        QCOMPARE(config.ElapsedLimit, 12);
        QCOMPARE(config.UseSAPI, false);
        QCOMPARE(config.SMTPPort, 0);
        QVERIFY(config.Device.isEmpty() && config.SMTPHost.isEmpty() && config.MailSubject.isEmpty());
        QCOMPARE(config.WaveMessages, TWaveMessages());

        IniStore store;
        QVERIFY(store.open(iniPath()));
        // The job manager window took no part in this run, so none of its sections may appear.
        // Values equal to their defaults are written all the same, as the port's "0" below shows.
        QCOMPARE(store.sectionNames(), QStringList{"Main"});
        QCOMPARE(store.rawValue("Main\\Config_SMTPPort"), QString("0"));
    }

    // Which entries a run writes into "Main", in which order.
    void saveOrder()
    {
        // The store starts empty, so the entry order is purely the order in which the save writes.
        // With an existing file the entries already there would keep their places. Nothing is
        // flushed: the test looks at the store in memory.
        Session s(m_data->path());
        // The screen size becomes part of entry names such as "NormPos(1280x1024)", so it has to
        // be fixed for the expected list to hold on any machine.
        s.settings.mainBinding().setScreen({1280, 1024, 96});
        s.settings.saveMain();
        const QStringList expected{
            "FormVersion",
            "Config.WaveMessages.ReadyMessage.Text", "Config.WaveMessages.RegistedMessage.Text",
            "Config.WaveMessages.MainMessage.Text", "Config.WaveMessages.StoppedMessage.Text",
            "Config_HttpNumberLists", "Config_HttpMailAllowed", "Config_HeartbeatMonitors",
            "ShowCmd", "Flags", "PixelsPerInch", "MinMaxPos(1280x1024)", "MinMaxPos", "NormPos(1280x1024)", "NormPos",
            "Config_CallInterval", "Config_Device", "Config_ElapsedLimit", "Config_OffHookTimeOut",
            "Config_SMTPHost", "Config_SMTPPort", "Config_SMTPAuth", "Config_SMTPUser", "Config_SMTPPassword",
            "Config_UseSAPI", "Config_SpeechVoice", "Config_MailFrom", "Config_MailSubject",
            "Config_CanceledMessage", "Config_TimeoverMessage", "Config_OnHookMessage",
            "Config_SIPServer", "Config_SIPUser", "Config_SIPPassword", "Config_SIPDisplayName",
            "Config_SIPLocalPort", "Config_SIPTransport", "Config_SIPDtmfMethod",
            "Config_SIPRegisterExpiry", "Config_SIPBindAddress", "Config_SIPCaFile",
            "Config_HttpListen", "Config_HttpToken", "Config_HttpAllowPlain", "Config_HttpCertificate", "Config_HttpKey",
            "Config_HttpMaxJobs", "Config_HttpSilence", "Config_HttpSilenceMinutes",
            "Config_Language", "Config_MaxCallMinutes", "Config_HttpMaxAnswerTimeout", "Config_HttpMaxMessageLength",
            "Config_HttpMaxNumbers", "Config_HttpKeepDays", "Config_HttpMaxFinished",
            "Config_HttpAlertmanagerUrls", "Config_HttpAlertmanagerUser", "Config_HttpAlertmanagerSecret",
            "Config_HttpAlertmanagerCaFile", "Config_HttpSilencePollSeconds", "Config_HttpAlertRetryMinutes",
            "Config_HttpMetricsToken", "Config_LineFailureLimit", "Config_OperatorMailAddress"};
        QCOMPARE(s.settings.store().entryNames("Main"), expected);
        // Booleans are stored as the words TRUE and FALSE, and the transport as its name instead
        // of a number.
        QCOMPARE(s.settings.store().rawValue("Main\\Config_UseSAPI"), QString("FALSE"));
        QCOMPARE(s.settings.store().rawValue("Main\\Config_SIPTransport"), QString("UDP"));
    }

    void restoreValues_data()
    {
        // The built-in values are 3600, 30 and false. A row that expects one of them for an entry
        // it contains shows that the entry was not applied; the other columns show that the rest
        // of the section still was.
        QTest::addColumn<QByteArray>("main");
        QTest::addColumn<int>("callInterval");
        QTest::addColumn<int>("offHookTimeOut");
        QTest::addColumn<bool>("useSAPI");

        QTest::newRow("names ignore case") << QByteArray("[main]\r\nconfig_callinterval=600\r\n") << 600 << 30 << false;
        // The name read from this line is "Config_CallInterval" with a blank at its end. That
        // matches no setting, so the default 3600 stays.
        QTest::newRow("blank before = is part of the name")
            << QByteArray("[Main]\r\nConfig_CallInterval = 600\r\n") << 3600 << 30 << false;
        // The value read is " 600" with its leading blank, which does not count as an integer. The
        // interval keeps 3600, and the next entry still sets 45.
        QTest::newRow("blank before the value is part of it")
            << QByteArray("[Main]\r\nConfig_CallInterval= 600\r\nConfig_OffHookTimeOut=45\r\n") << 3600 << 45 << false;
        // An entry with nothing after the equals sign differs from an absent entry: it sets 0
        // instead of leaving 3600.
        QTest::newRow("empty integer reads as 0") << QByteArray("[Main]\r\nConfig_CallInterval=\r\n") << 0 << 30 << false;
        QTest::newRow("negative") << QByteArray("[Main]\r\nConfig_CallInterval=-5\r\n") << -5 << 30 << false;
        QTest::newRow("damaged value keeps its setting only")
            << QByteArray("[Main]\r\nConfig_CallInterval=60x\r\nConfig_OffHookTimeOut=45\r\nConfig_UseSAPI=TRUE\r\n")
            << 3600 << 45 << true;
        // 99999999999 is above the int maximum of 2147483647. It is treated like text that is no
        // number: neither clipped nor wrapped, and the setting keeps 3600.
        QTest::newRow("integer out of range is damaged")
            << QByteArray("[Main]\r\nConfig_CallInterval=99999999999\r\n") << 3600 << 30 << false;
        QTest::newRow("LF and CR line ends")
            << QByteArray("[Main]\nConfig_CallInterval=7\rConfig_OffHookTimeOut=8\n") << 7 << 8 << false;
        // The first line stands before any section header and is not applied. The last one has a
        // name starting with a semicolon, which matches no setting, so both values stay at their
        // defaults.
        QTest::newRow("entries before any section are ignored")
            << QByteArray("Config_CallInterval=1\r\n[Main]\r\n;Config_OffHookTimeOut=2\r\n") << 3600 << 30 << false;
        QTest::newRow("yes") << QByteArray("[Main]\r\nConfig_UseSAPI=yes\r\n") << 3600 << 30 << true;
        QTest::newRow("Y") << QByteArray("[Main]\r\nConfig_UseSAPI=Y\r\n") << 3600 << 30 << true;
        QTest::newRow("1") << QByteArray("[Main]\r\nConfig_UseSAPI=1\r\n") << 3600 << 30 << true;
        // Integers are accepted as booleans too: 0 is false, and -2 shows that a nonzero value
        // other than 1 is true.
        QTest::newRow("-2") << QByteArray("[Main]\r\nConfig_UseSAPI=-2\r\n") << 3600 << 30 << true;
        QTest::newRow("true") << QByteArray("[Main]\r\nConfig_UseSAPI=true\r\n") << 3600 << 30 << true;
        QTest::newRow("no") << QByteArray("[Main]\r\nConfig_UseSAPI=no\r\n") << 3600 << 30 << false;
        QTest::newRow("0") << QByteArray("[Main]\r\nConfig_UseSAPI=0\r\n") << 3600 << 30 << false;
        // The default is false, so the expected true can only come from the first line: the
        // damaged second line for the same name does not undo it.
        QTest::newRow("damaged boolean keeps its value")
            << QByteArray("[Main]\r\nConfig_UseSAPI=TRUE\r\nConfig_UseSAPI=maybe\r\n") << 3600 << 30 << true;
        QTest::newRow("word that is no boolean")
            << QByteArray("[Main]\r\nConfig_UseSAPI=oui\r\nConfig_CallInterval=9\r\n") << 9 << 30 << false;
        QTest::newRow("FormVersion 0") << QByteArray("[Main]\r\nFormVersion=0\r\nConfig_CallInterval=9\r\n") << 9 << 30 << false;
        // Version 0 restores the section, -1 makes the restore leave it alone. The call still
        // reports success, as restoreValues() checks for each row, so a refused section is no
        // error.
        QTest::newRow("FormVersion -1 applies nothing")
            << QByteArray("[Main]\r\nFormVersion=-1\r\nConfig_CallInterval=9\r\n") << 3600 << 30 << false;
    }
    void restoreValues()
    {
        QFETCH(QByteArray, main);
        // The file has to be in place before the Session is made, because its constructor opens
        // and reads it.
        writeFile(iniPath(), main);
        Session s(m_data->path());
        QVERIFY(s.opened);
        QVERIFY(s.settings.restoreMain());
        QTEST(s.config.CallInterval, "callInterval");
        QTEST(s.config.OffHookTimeOut, "offHookTimeOut");
        QTEST(s.config.UseSAPI, "useSAPI");
    }

    // Bytes that are no CP932 text, and NUL bytes, as an editor or a damaged
    // disk may leave them. Nothing is shown to the operator: each value reads
    // as what its bytes say (an integer that they spoil keeps its setting), the
    // rest of the file reads normally, and the run writes the bytes back as
    // they were.
    void malformedBytes_data()
    {
        // The expected subject is computed with fromAnsi(), so these rows do not fix how the codec
        // shows a broken byte, only that the settings hand on exactly what it yields.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("offHookTimeOut");
        const QByteArray invalid = QByteArray("\x81") + " ab" + "\x80" + "\xA0"; // lead byte before a blank, 0x80, 0xA0
        QTest::newRow("invalid CP932 in a text") << "Config_MailSubject=" + invalid << fromAnsi(invalid) << 30;
        QTest::newRow("lead byte at the line end") << QByteArray("Config_MailSubject=ab\x81") << fromAnsi("ab\x81") << 30;
        // A NUL inside a C string literal would end the text when it is converted to QByteArray,
        // so the byte is made separately and joined in.
        const QByteArray nul(1, '\0');
        QTest::newRow("NUL in a text") << "Config_MailSubject=a" + nul + "b" << QStringLiteral("a") + QChar(0) + u'b' << 30;
        // The digits 4 and 5 around the NUL are read neither as 4 nor as 45: the value counts as
        // damaged and the setting keeps 30. In the next two rows it is the name that is spoiled,
        // so the entry is simply unknown.
        QTest::newRow("NUL in an integer") << "Config_OffHookTimeOut=4" + nul + "5" << QString() << 30;
        QTest::newRow("NUL in a name") << "Config_OffHook" + nul + "TimeOut=45" << QString() << 30;
        QTest::newRow("invalid CP932 in a name") << QByteArray("Config_OffHook") + "\x80" + "TimeOut=45" << QString() << 30;
    }

    void malformedBytes()
    {
        QFETCH(QByteArray, line);
        // The same odd line stands in "Main", where the program reads and saves, and in a section
        // it does not know, so both ways of keeping a line are covered.
        const QByteArray file = "[Main]\r\n" + line + "\r\nConfig_CallInterval=600\r\n[Other]\r\n" + line + "\r\n";
        writeFile(iniPath(), file);
        const TJobProp config = run();
        QTEST(config.MailSubject, "subject");
        QTEST(config.OffHookTimeOut, "offHookTimeOut");
        QCOMPARE(config.CallInterval, 600);
        // The odd line goes back as it came, in its own section and in one the program does not know.
        const QByteArray written = readAll(iniPath());
        // A known entry with a damaged value is replaced by the save, here with 30, so the line
        // with the spoiled integer survives only in "Other": count 1. The other rows hold a text
        // that is kept or a name that is unknown, so both copies remain: count 2.
        QCOMPARE(written.count("\r\n" + line + "\r\n"), line.startsWith("Config_OffHookTimeOut=") ? 1 : 2);
        // The writer closes a section with an empty line, which the fixture did not have; hence
        // the second line end.
        QVERIFY(written.endsWith("[Other]\r\n" + line + "\r\n\r\n"));
    }

    // A damaged or oddly named entry stays where it is; the next save replaces a
    // damaged value in place and appends the correctly named one at the end of
    // its section. Unknown entries and sections come back unchanged.
    void saveKeepsFileOrder()
    {
        // The entry with blanks around the equals sign is unknown and stays, while the correctly
        // named one is added with 3600. The damaged limit becomes 12 on its own line and keeps the
        // spelling of its name found in the file.
        writeFile(iniPath(), "; comment\r\nstray=1\r\n"
                             "[Main]\r\nUnknown=x\r\nConfig_CallInterval = 600\r\nconfig_elapsedlimit=abc\r\nno equals\r\n"
                             "[Other\\Deep]\r\nA= keep  \r\n\r\n");
        run();
        const QStringList lines = fileLines(readAll(iniPath()));
        QCOMPARE(lines.mid(0, 5), (QStringList{"[Main]", "Unknown=x", "Config_CallInterval = 600",
                                               "config_elapsedlimit=12", "no equals"}));
        // The added entry must come after the five lines that were there before and, as checked
        // below, before the next section's header; otherwise it would belong to that section.
        const qsizetype added = lines.indexOf("Config_CallInterval=3600");
        QVERIFY(added > 4);
        // Names match without regard to case, so the limit may appear once only, under whichever
        // spelling.
        QCOMPARE(lines.count("config_elapsedlimit=12") + lines.count("Config_ElapsedLimit=12"), 1);
        QCOMPARE(lines.mid(lines.indexOf("[Other\\Deep]")), (QStringList{"[Other\\Deep]", "A= keep  ", ""}));
        // Lines before the first section header belong to no section, and the save drops them,
        // comments included.
        QVERIFY(!lines.contains("; comment") && !lines.contains("stray=1"));
        QVERIFY(added < lines.indexOf("[Other\\Deep]"));
    }

    // A text with a line break must not smuggle entries or sections into the file.
    void lineBreakInTextStaysOneValue()
    {
        // Written unchanged, this text would open a second "Main" section and set the interval to
        // 1 in the next run.
        run([](TJobProp &c) { c.Device = "line\r\n[Main]\r\nConfig_CallInterval=1\nx"; });
        const TJobProp back = run();
        QCOMPARE(back.CallInterval, 3600);
        // Each CR and each LF becomes one blank: the two CR LF pairs leave two blanks each, the
        // single LF before the x leaves one.
        QCOMPARE(back.Device, QString("line  [Main]  Config_CallInterval=1 x"));
        IniStore store;
        QVERIFY(store.open(iniPath()));
        QCOMPARE(store.sectionNames(), QStringList{"Main"});
    }

    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("entry");
        QTest::newRow("plain") << "Main\\Config_Device" << "Main" << "Config_Device";
        QTest::newRow("nested") << "Manager\\ListView_Columns\\Item0\\Width" << "Manager\\ListView_Columns\\Item0"
                                << "Width";
        // Empty parts of a path are dropped: leading backslashes vanish and doubled ones count as
        // one, so this names the same section and entry as the tidy spelling would.
        QTest::newRow("leading and doubled") << "\\\\Manager\\\\ListView_Columns\\Count" << "Manager\\ListView_Columns"
                                             << "Count";
        // A path without a backslash holds only an entry name and falls into the default section
        // set on the store.
        QTest::newRow("no section") << "Lonely" << "Default" << "Lonely";
    }
    void paths()
    {
        QFETCH(QString, path);
        IniStore store;
        store.setDefaultSection("Default");
        const auto [section, entry] = store.splitPath(path);
        QTEST(section, "section");
        QTEST(entry, "entry");
        store.writeString(path, "v");
        // The value is written through the untidy path and read through the tidy one with the
        // entry name in capitals, so the test covers both the splitting and the lookup without
        // regard to case. No file is opened; the store works in memory.
        QCOMPARE(store.rawValue(section + "\\" + entry.toUpper()), QString("v"));
    }

    void enumerations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: conversion failure
        // The result is the position in the list passed by enumerations(): taLeftJustify is 0,
        // taRightJustify 1, taCenter 2. A number is accepted as such a position, so "3" is the
        // first one outside the range.
        QTest::newRow("identifier") << "taCenter" << 2;
        QTest::newRow("any case") << "TARIGHTJUSTIFY" << 1;
        QTest::newRow("ordinal") << "1" << 1;
        QTest::newRow("ordinal out of range") << "3" << -1;
        QTest::newRow("unknown word") << "taJustify" << -1;
    }
    void enumerations()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const auto v = IniStore::toEnumeration(text, {"taLeftJustify", "taRightJustify", "taCenter"});
        // Valid positions start at 0, so -1 can stand for a failed conversion without being mixed
        // up with a result.
        QCOMPARE(v.value_or(-1), expected);
    }

    void messageLists_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("back");
        // The break is stored as the six characters #13#10 and follows each entry, the last one
        // included. That ending is what keeps an empty list, stored as an empty text, apart from a
        // list with one empty entry, stored as "#13#10".
        QTest::newRow("two entries") << QStringList{"a.wav", "$1"} << "a.wav#13#10$1#13#10" << QStringList{"a.wav", "$1"};
        QTest::newRow("empty") << QStringList{} << "" << QStringList{};
        QTest::newRow("empty entries kept") << QStringList{"", "x", ""} << "#13#10x#13#10#13#10"
                                            << QStringList{"", "x", ""};
        // An entry that itself contains a break, encoded or bare, is stored without escaping and
        // comes back as several entries. This is why the table holds the list going in and the
        // list coming back separately.
        QTest::newRow("encoded break in an entry splits it") << QStringList{"a#13#10b"} << "a#13#10b#13#10"
                                                              << QStringList{"a", "b"};
        QTest::newRow("bare CR and LF split") << QStringList{"a\rb\nc"} << "a\rb\nc#13#10"
                                              << QStringList{"a", "b", "c"};
    }
    void messageLists()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QCOMPARE(encodeMessageList(list), text);
        QTEST(decodeMessageList(text), "back");
    }

    // Everything a run restores comes back from the next run, and an unchanged
    // file is written again byte for byte, Japanese text in CP932 included.
    void roundTripByteForByte()
    {
        FakeJobSpace window;
        // The window differs from its designed state in two columns, so the later comparison
        // cannot succeed merely because a new window already looks right.
        window.columns[0].alignment = ListColumn::taCenter;
        window.columns[1].autoSize = true;
        TJobProp wanted;
        {
            TJobProp config = TJobProp::ConfigDefaults();
            Settings settings(config);
            settings.open(m_data->path());
            // A fixed screen gives the same placement entry names in this run and in the passes
            // below; otherwise a pass could add entries and the byte comparison would fail.
            settings.mainBinding().setScreen({1920, 1080, 96});
            settings.restoreMain();
            config.CallInterval = 600;
            config.Device = "会議室の回線";
            config.SMTPAuth = true;
            config.SMTPPassword = "メール用パス";
            config.SIPPassword = "sip-secret";
            config.SIPLocalPort = 5070;
            config.MailSubject = "呼出し終了のお知らせ";
            config.OnHookMessage = "$2";
            config.WaveMessages.ReadyMessage = {"C:\\音声\\ready.wav", "$1"};
            // The second byte of both ソ and 表 in CP932 is 5C, the code of the backslash, so these
            // characters show whether text is handled as characters and not as single bytes. The
            // empty entry in the middle must survive too.
            config.WaveMessages.RegistedMessage = {"緊急連絡です", "", "ソ表示"};
            wanted = config;
            auto manager = settings.managerStorage(window);
            QVERIFY(manager->restore());
            manager->save();
            settings.saveMain();
            QVERIFY(settings.flush());
        }
        const QByteArray first = readAll(iniPath());
        QVERIFY(first.contains(toAnsi("Config_Device=会議室の回線\r\n")));
        QVERIFY(first.contains("Config.WaveMessages.ReadyMessage.Text=C:\\" + toAnsi("音声") + "\\ready.wav#13#10$1#13#10\r\n"));

        // The first pass reads what the saving run wrote, the second reads what the first pass
        // wrote, so a difference that only shows after a rewrite is caught as well.
        for (int pass = 0; pass < 2; ++pass) {
            TJobProp config = TJobProp::ConfigDefaults();
            Settings settings(config);
            settings.open(m_data->path());
            settings.mainBinding().setScreen({1920, 1080, 96});
            QVERIFY(settings.restoreMain());
            QCOMPARE(config, wanted);
            FakeJobSpace shown;
            auto manager = settings.managerStorage(shown);
            QVERIFY(manager->restore());
            // shown starts with the designed columns, so equality with the altered window proves
            // that the layout came from the file.
            QCOMPARE(shown.columns, window.columns);
            manager->saveIfRestored();
            settings.saveMain();
            QVERIFY(settings.flush());
            // The comparison covers the two passwords as well. Sealing the same text twice gives
            // different results, see sealsDifferEachTime(), so the file can only stay equal if the
            // stored seal of an unchanged password is written back instead of a new one.
            QCOMPARE(readAll(iniPath()), first);
        }
    }

    // CP932 gives some characters more than one code. Texts read from the file
    // and not changed go back with the bytes they came with: unknown entries
    // and sections, known values restored into Config, message lists and
    // column captions alike; a changed text is written in the canonical form.
    void duplicateCodesKeepTheirBytes()
    {
        const QList<QByteArray> groups = duplicateCodeGroups();
        QByteArray all;
        for (const QByteArray &g : groups)
            all += g;
        QSet<QByteArray> codes;
        // The groups consist of two-byte codes only, so cutting the joined bytes every two
        // positions gives back the single codes.
        for (qsizetype i = 0; i < all.size(); i += 2)
            codes << all.mid(i, 2);
        // Guards the table itself: with an empty or much smaller one the rest of the test would
        // compare little and still pass.
        for (const QByteArray code : {"\x87\x90", "\xED\x40", "\xFA\x54", "\x81\xE0"}) // ≒ ∮ ￢ of both rows
            QVERIFY2(codes.contains(code), code.toHex().constData());
        // The canonical form alone would not show the fault.
        QVERIFY(toAnsi(fromAnsi(all)) != all);

        // The fixture is made in two steps. The program first saves a file with plain ASCII
        // markers, then the markers are replaced with the raw codes. The layout is thus exactly
        // what a save produces, and a later difference can only come from the texts.
        FakeJobSpace window;
        window.columns[0].caption = "@CAPTION@";
        run([](TJobProp &c) {
            c.Device = "@DEVICE@";
            c.MailSubject = "@SUBJECT@";
            c.WaveMessages.MainMessage = {"@MSG1@", "@MSG2@"};
        });
        {
            Session s(m_data->path());
            s.settings.restoreMain();
            s.window.columns = window.columns;
            s.manager->save();
            s.settings.saveMain();
            QVERIFY(s.settings.flush());
        }
        QByteArray fixture = readAll(iniPath());
        // The division rounds down to an even number of bytes, so no two-byte code is cut apart.
        // With 10 bytes, 10 / 4 * 2 gives 4: the first half holds two codes and the second three.
        const qsizetype half = all.size() / 4 * 2;
        fixture.replace("@DEVICE@", all)
            .replace("@SUBJECT@", all.left(half))
            .replace("@MSG1@", all.left(half))
            .replace("@MSG2@", all.mid(half))
            .replace("@CAPTION@", all.mid(half));
        // Adds what the program does not know: a section name, an entry name, a value and a line
        // without an equals sign, each made of duplicate codes. The empty line at the end is the
        // one the writer itself puts after a section.
        fixture += "[" + all.left(half) + "]\r\nUnknown" + all.left(half) + "=" + all.mid(half) + "\r\n"
            + all.mid(half) + "\r\n\r\n";
        writeFile(iniPath(), fixture);

        QString wantedSubject;
        {
            Session s(m_data->path());
            QVERIFY(s.settings.restoreMain());
            QCOMPARE(s.config.Device, fromAnsi(all));
            QCOMPARE(s.config.WaveMessages.MainMessage, QStringList({fromAnsi(all.left(half)), fromAnsi(all.mid(half))}));
            QVERIFY(s.manager->restore());
            QCOMPARE(s.window.columns[0].caption, fromAnsi(all.mid(half)));
            s.manager->saveIfRestored();
            s.settings.saveMain();
            QVERIFY(s.settings.flush());
            // The values went through Config and the window as Unicode text, where the difference
            // between two codes of one character is lost. Equal bytes show that the save falls
            // back on the stored form when the text has not changed.
            QCOMPARE(readAll(iniPath()), fixture);

            // One added character makes the text a changed one, so the whole value is encoded
            // anew, including the part in front that is the same as before.
            s.config.MailSubject += u'!';
            wantedSubject = s.config.MailSubject;
            s.settings.saveMain();
            QVERIFY(s.settings.flush());
        }
        // Makes sure that the canonical form really differs from the stored bytes of this half; if
        // they were equal, the next comparison could not tell whether the text was encoded anew.
        QVERIFY(toAnsi(wantedSubject) != all.left(half) + '!');
        // The line end before the name and the one after the value tie the replacement to the
        // complete subject line. The other lines must still hold their original bytes, even where
        // they contain the same codes. The copy is needed because replace() works in place.
        QCOMPARE(readAll(iniPath()), QByteArray(fixture).replace("\nConfig_MailSubject=" + all.left(half) + "\r",
                                                                 "\nConfig_MailSubject=" + toAnsi(wantedSubject) + "\r"));
    }

    // The settings file may be a link into another folder (a shared or
    // versioned configuration): the save writes the target and the link stays.
    void savesThroughSymbolicLink_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("existing target") << true;
        QTest::newRow("target not made yet") << false;
    }
    void savesThroughSymbolicLink()
    {
        QFETCH(bool, targetExists);
        const QString targetDir = m_data->filePath("shared");
        QVERIFY(QDir().mkpath(targetDir));
        const QString target = targetDir + "/real.ini";
        if (targetExists)
            writeFile(target, "[Main]\r\nConfig_CallInterval=600\r\n");
        // The link text is relative and is resolved from the folder that holds the link, not from
        // the working directory of the test.
        QVERIFY(QFile::link("shared/real.ini", iniPath()));

        const TJobProp config = run([](TJobProp &c) { c.ElapsedLimit = 5; });
        // A link whose target does not exist yet behaves like a missing file: the run starts from
        // the defaults, and the flush then makes the target.
        QCOMPARE(config.CallInterval, targetExists ? 600 : 3600);

        QVERIFY(QFileInfo(iniPath()).isSymLink());
        QCOMPARE(QFileInfo(iniPath()).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        const QByteArray written = readAll(target);
        QVERIFY(written.contains("\r\nConfig_ElapsedLimit=5\r\n"));
        // Neither the target's folder nor the link's may hold anything but the expected name,
        // hidden files included, so a temporary file left by the save would show up. QDir::System
        // in the second listing also makes broken links visible.
        QCOMPARE(QDir(targetDir).entryList(QDir::Files | QDir::Hidden), QStringList{"real.ini"});
        QCOMPARE(QDir(m_data->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{Settings::FileName});
    }

    void formVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("error");
        // A null version means that the line is left out; formVersion() tells this from a text by
        // isNull(). The two refusals differ: -1 is skipped silently and reported as success, while
        // "v2" makes the restore return false with a message.
        QTest::newRow("absent") << QString() << true << QString();
        QTest::newRow("0") << "0" << true << QString();
        QTest::newRow("5") << "5" << true << QString();
        QTest::newRow("-1") << "-1" << false << QString();
        QTest::newRow("not an integer") << "v2" << false << "'v2' is not a valid integer value";
    }
    // The job manager window opens at its designed layout when its section is
    // refused, and the next save writes "FormVersion" 0 and its own layout.
    void formVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, applied);
        QFETCH(QString, error);
        const QByteArray versionLine = version.isNull() ? QByteArray() : "FormVersion=" + version.toLatin1() + "\r\n";
        // Both sections get the same version line, so one table row checks the Config side and the
        // window side alike.
        writeFile(iniPath(), "[Main]\r\n" + versionLine + "Config_CallInterval=60\r\n[Manager]\r\n" + versionLine
                                 + "PanelLeft_Width=300\r\nShowCmd=3\r\nNormPos=10,10,500,400\r\n");

        Session s(m_data->path());
        QString problem;
        QCOMPARE(s.settings.restoreMain(&problem), error.isEmpty());
        QCOMPARE(problem, error);
        QCOMPARE(s.config.CallInterval, applied ? 60 : 3600);

        problem.clear();
        QCOMPARE(s.manager->restore(&problem), error.isEmpty());
        QCOMPARE(problem, error);
        // 145 is the designed width. Together with the two lines below it shows that a refused
        // section leaves the window wholly alone: no width, no placement and no show state.
        QCOMPARE(s.window.leftWidth, applied ? 300 : 145);
        QCOMPARE(s.window.placementsApplied, applied ? 1 : 0);
        QCOMPARE(s.window.shownAs.has_value(), applied);

        // The window was shown, so the end of its life saves even a refused section.
        s.manager->saveIfRestored();
        s.settings.saveMain();
        // The save writes 0 over whatever version stood there, "5" and "v2" included, so the next
        // run accepts the section.
        QCOMPARE(s.settings.store().rawValue("Manager\\FormVersion"), QString("0"));
        QCOMPARE(s.settings.store().rawValue("Main\\FormVersion"), QString("0"));
        QCOMPARE(s.settings.store().rawValue("Manager\\PanelLeft_Width"), QString::number(s.window.leftWidth));
    }

    void columns()
    {
        // Item0 is complete, Item1 has a damaged width and its alignment as a number, Item2 has
        // only an empty caption. Count=3 also replaces the eight designed columns with three.
        writeFile(iniPath(), toAnsi("[Manager\\ListView_Columns]\r\nCount=3\r\n"
                             "[Manager\\ListView_Columns\\Item0]\r\nAlignment=taRightJustify\r\nAutoSize=Y\r\n"
                             "Caption=件名\r\nImageIndex=2\r\nMaxWidth=400\r\nMinWidth=20\r\nTag=7\r\nWidth=222\r\n"
                             "[Manager\\ListView_Columns\\Item1]\r\nWidth=abc\r\nAlignment=2\r\n"
                                    "[Manager\\ListView_Columns\\Item2]\r\nCaption=\r\n"));
        Session s(m_data->path());
        QVERIFY(s.manager->restore());

        ListColumn first;
        first.alignment = ListColumn::taRightJustify;
        first.autoSize = true;
        first.caption = "件名";
        first.imageIndex = 2;
        first.maxWidth = 400;
        first.minWidth = 20;
        first.tag = 7;
        first.width = 222;
        ListColumn second; // a damaged entry leaves the default of a new column
        second.alignment = ListColumn::taCenter;
        // Columns from the file start as new ListColumn objects, not as the designed columns at
        // the same positions, so what an item section lacks comes from the type's defaults. The
        // third column equals a plain ListColumn.
        QCOMPARE(s.window.columns, (QList<ListColumn>{first, second, ListColumn()}));

        s.manager->save();
        const IniStore &store = s.settings.store();
        QCOMPARE(store.rawValue("Manager\\ListView_Columns\\Count"), QString("3"));
        // Entries already in the file keep their places, and the missing ones follow in the usual
        // saving order, Alignment to Width. Item1 therefore begins with Width and Alignment, Item2
        // with Caption.
        QCOMPARE(store.entryNames("Manager\\ListView_Columns\\Item1"),
                 (QStringList{"Width", "Alignment", "AutoSize", "Caption", "ImageIndex", "MaxWidth", "MinWidth", "Tag"}));
        QCOMPARE(store.entryNames("Manager\\ListView_Columns\\Item2"),
                 (QStringList{"Caption", "Alignment", "AutoSize", "ImageIndex", "MaxWidth", "MinWidth", "Tag", "Width"}));
        // The save repairs what the restore could not read: "abc" becomes the default 50, and the
        // number 2 becomes the name taCenter.
        QCOMPARE(store.rawValue("Manager\\ListView_Columns\\Item1\\Width"), QString("50"));
        QCOMPARE(store.rawValue("Manager\\ListView_Columns\\Item1\\Alignment"), QString("taCenter"));
    }

    void columnsKeptWhenCountAbsentOrDamaged_data()
    {
        QTest::addColumn<QByteArray>("file");
        // None of these files yields a usable count, and without one the columns stay as designed.
        // In the last row that holds even though an item section with a width exists.
        QTest::newRow("Count absent") << QByteArray("[Manager\\ListView_Columns]\r\nOther=1\r\n");
        QTest::newRow("Count damaged") << QByteArray("[Manager\\ListView_Columns]\r\nCount=x\r\n");
        QTest::newRow("Count absurd") << QByteArray("[Manager\\ListView_Columns]\r\nCount=2000000000\r\n");
        QTest::newRow("section absent") << QByteArray("[Manager\\ListView_Columns\\Item0]\r\nWidth=1\r\n");
    }
    void columnsKeptWhenCountAbsentOrDamaged()
    {
        QFETCH(QByteArray, file);
        writeFile(iniPath(), file);
        Session s(m_data->path());
        // Copied before the restore, because the restore works on this same window.
        const QList<ListColumn> designed = s.window.columns;
        QVERIFY(s.manager->restore());
        QCOMPARE(s.window.columns, designed);
    }

    // Count=10 in the file, but the restore was refused: the designed eight
    // columns are saved and the sections of the two surplus ones go.
    void surplusColumnSectionsRemoved()
    {
        // Version -1 leaves the window with its eight designed columns, while the store still
        // holds sections for ten. The save must remove Item8 and Item9, which no column stands for
        // any more.
        QByteArray file = "[Manager]\r\nFormVersion=-1\r\n[Manager\\ListView_Columns]\r\nCount=10\r\n";
        for (int i = 0; i < 10; ++i)
            file += "[Manager\\ListView_Columns\\Item" + QByteArray::number(i) + "]\r\nWidth=9\r\n";
        file += "[Tail]\r\nT=1\r\n";
        writeFile(iniPath(), file);

        Session s(m_data->path());
        QVERIFY(s.manager->restore());
        QCOMPARE(s.window.columns.size(), 8);
        s.manager->save(); // closing the window saves
        s.settings.saveMain();
        QVERIFY(s.settings.flush());

        IniStore after;
        QVERIFY(after.open(iniPath()));
        QCOMPARE(after.rawValue("Manager\\ListView_Columns\\Count"), QString("8"));
        QVERIFY(after.sectionExists("Manager\\ListView_Columns\\Item7"));
        QVERIFY(!after.sectionExists("Manager\\ListView_Columns\\Item8"));
        QVERIFY(!after.sectionExists("Manager\\ListView_Columns\\Item9"));
        // The file had 9 here. The designed width of 50 shows that the remaining sections are
        // rewritten from the window and not merely kept.
        QCOMPARE(after.rawValue("Manager\\ListView_Columns\\Item7\\Width"), QString("50"));
        // "Main" was not in the file, so it is added after the existing sections, "Tail" included,
        // which itself must survive the clean-up.
        QCOMPARE(after.sectionNames().last(), QString("Main"));
        QVERIFY(after.sectionExists("Tail"));
    }

    // A damaged old "Count" must not make a save walk through billions of
    // column sections; the item sections that do exist above the new count go.
    void hugeOldCountSavesQuickly()
    {
        // The count is not usable, so the window keeps eight columns. Item9 and item1999999999 lie
        // beyond them and go, the latter although it is spelled in lower case; Item3 is a current
        // column, and its width is overwritten with the designed 130.
        writeFile(iniPath(), "[Manager\\ListView_Columns]\r\nCount=2000000000\r\n"
                             "[Manager\\ListView_Columns\\Item9]\r\nWidth=1\r\n"
                             "[manager\\listview_columns\\item1999999999]\r\nWidth=1\r\n"
                             "[Manager\\ListView_Columns\\Item09]\r\nWidth=1\r\n"
                             "[Manager\\ListView_Columns\\Item3]\r\nWidth=1\r\n");
        Session s(m_data->path());
        QVERIFY(s.manager->restore());
        s.manager->save();
        const IniStore &store = s.settings.store();
        QCOMPARE(store.rawValue("Manager\\ListView_Columns\\Count"), QString("8"));
        QCOMPARE(store.rawValue("Manager\\ListView_Columns\\Item3\\Width"), QString("130"));
        QVERIFY(!store.sectionExists("Manager\\ListView_Columns\\Item9"));
        QVERIFY(!store.sectionExists("Manager\\ListView_Columns\\Item1999999999"));
        QVERIFY(store.sectionExists("Manager\\ListView_Columns\\Item09")); // not a column's name
    }

    // A run in which the job manager window is never shown leaves its sections as read.
    void managerUntouchedWhenNeverShown()
    {
        // The fixture already has the empty line after each section, so an untouched section is
        // written back with identical bytes. The damaged width and the incomplete item would both
        // change if the window were saved.
        const QByteArray manager = "[Manager]\r\nFormVersion=0\r\nPanelLeft_Width=abc\r\n\r\n"
                                   "[Manager\\ListView_Columns]\r\nCount=1\r\n\r\n"
                                   "[Manager\\ListView_Columns\\Item0]\r\nWidth=70\r\n\r\n";
        writeFile(iniPath(), manager);
        Session s(m_data->path());
        s.settings.restoreMain();
        // restore() was never called on this manager, so this call must do nothing. The columns
        // test shows the contrast: save() writes in any case.
        s.manager->saveIfRestored();
        s.settings.saveMain();
        QVERIFY(s.settings.flush());
        // Only the beginning is compared, because saveMain() adds the "Main" section after these
        // three.
        QVERIFY(readAll(iniPath()).startsWith(manager));
    }

    void managerValues()
    {
        // Uses different spellings of false, "FALSE", "no", "0" and "N", and one damaged height,
        // which must leave the designed 161 in place.
        writeFile(iniPath(), "[Manager]\r\nActionShowStatusBar_Checked=FALSE\r\nActionShowToolBar_Checked=no\r\n"
                             "PanelLeft_Width=200\r\nPanelHeader_Height=x\r\nStatusBar_Visible=0\r\n"
                             "ToolBarMain_Visible=N\r\n");
        Session s(m_data->path());
        QVERIFY(s.manager->restore());
        QCOMPARE(s.window.statusChecked, false);
        QCOMPARE(s.window.toolChecked, false);
        QCOMPARE(s.window.leftWidth, 200);
        QCOMPARE(s.window.headerHeight, 161);
        QCOMPARE(s.window.statusVisible, false);
        QCOMPARE(s.window.toolVisible, false);

        s.window.toolVisible = true;
        s.manager->save();
        // The six entries from the file keep their order and the placement entries are added
        // behind them. The bracketed size is that of the fake window's screen, since no other one
        // was set.
        QCOMPARE(s.settings.store().entryNames("Manager"),
                 (QStringList{"ActionShowStatusBar_Checked", "ActionShowToolBar_Checked", "PanelLeft_Width",
                              "PanelHeader_Height", "StatusBar_Visible", "ToolBarMain_Visible", "FormVersion",
                              "ShowCmd", "Flags", "PixelsPerInch", "MinMaxPos(1024x768)", "MinMaxPos",
                              "NormPos(1024x768)", "NormPos"}));
        QCOMPARE(s.settings.store().rawValue("Manager\\ToolBarMain_Visible"), QString("TRUE"));
        QCOMPARE(s.settings.store().rawValue("Manager\\PanelHeader_Height"), QString("161"));
        QCOMPARE(s.settings.store().rawValue("Manager\\NormPos(1024x768)"), QString("100,100,867,616"));
        QCOMPARE(s.settings.store().rawValue("Manager\\MinMaxPos"), QString("-1,-1,-1,-1"));
    }

    void placement_data()
    {
        QTest::addColumn<ScreenMetrics>("screen");
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<PlacementRect>("normal");

        // Each entry has its own numbers, so the restored rectangle tells which of the three was
        // used: the one for the current size if there is one, otherwise the plain one.
        const QByteArray both = "NormPos(1024x768)=10,20,810,620\r\nNormPos(1280x1024)=30,40,930,740\r\n"
                                "NormPos=1,2,3,4\r\n";
        QTest::newRow("1024x768 gets its own") << ScreenMetrics{1024, 768, 96} << both << true
                                               << PlacementRect{10, 20, 810, 620};
        QTest::newRow("1280x1024 gets its own") << ScreenMetrics{1280, 1024, 96} << both << true
                                                << PlacementRect{30, 40, 930, 740};
        QTest::newRow("other size takes the plain entry") << ScreenMetrics{800, 600, 96} << both << true
                                                          << PlacementRect{1, 2, 3, 4};
        // A position saved at another pixel density is not used at all: neither the entry with the
        // matching size nor the plain one applies, and the window keeps 100,100,867,616.
        QTest::newRow("other pixels per inch ignored") << ScreenMetrics{1024, 768, 96}
                                                       << "PixelsPerInch=120\r\n" + both << false
                                                       << PlacementRect{100, 100, 867, 616};
        QTest::newRow("same pixels per inch") << ScreenMetrics{1024, 768, 120} << "PixelsPerInch=120\r\n" + both
                                              << true << PlacementRect{10, 20, 810, 620};
        QTest::newRow("blanks separate numbers") << ScreenMetrics{1024, 768, 96} << QByteArray("NormPos=5 6  700,500\r\n")
                                                 << true << PlacementRect{5, 6, 700, 500};
        // Only left and top are given, so right and bottom stay at the window's current 867 and
        // 616.
        QTest::newRow("missing numbers keep the current ones")
            << ScreenMetrics{1024, 768, 96} << QByteArray("NormPos=5,6\r\n") << true << PlacementRect{5, 6, 867, 616};
        // Left and right are both 500. Such a rectangle has no width, so the whole entry is
        // refused instead of only the edge that does not fit.
        QTest::newRow("left edge not left of right edge") << ScreenMetrics{1024, 768, 96}
                                                          << QByteArray("NormPos=500,6,500,600\r\n") << false
                                                          << PlacementRect{100, 100, 867, 616};
        QTest::newRow("no position entries") << ScreenMetrics{1024, 768, 96} << QByteArray("Flags=2\r\n") << false
                                             << PlacementRect{100, 100, 867, 616};
    }
    void placement()
    {
        QFETCH(ScreenMetrics, screen);
        QFETCH(QByteArray, entries);
        QFETCH(bool, applied);
        writeFile(iniPath(), "[Manager]\r\n" + entries);
        Session s(m_data->path());
        // The screen must be set before the restore, because its size selects the entry to read
        // and its density decides whether positions are used at all.
        s.window.screenNow = screen;
        QVERIFY(s.manager->restore());
        QCOMPARE(s.window.placementsApplied, applied ? 1 : 0);
        QTEST(s.window.current.normal, "normal");

        // After the save, the entry for this screen size and the plain entry both hold the current
        // rectangle, also where the stored position was refused. The density is replaced with that
        // of the current screen, so the next restore accepts the position.
        s.manager->save();
        const QString suffix = QString("(%1x%2)").arg(screen.width).arg(screen.height);
        const QString expected = QString("%1,%2,%3,%4")
                                     .arg(s.window.current.normal.left)
                                     .arg(s.window.current.normal.top)
                                     .arg(s.window.current.normal.right)
                                     .arg(s.window.current.normal.bottom);
        QCOMPARE(s.settings.store().rawValue("Manager\\NormPos" + suffix), expected);
        QCOMPARE(s.settings.store().rawValue("Manager\\NormPos"), expected);
        QCOMPARE(s.settings.store().rawValue("Manager\\PixelsPerInch"), QString::number(screen.pixelsPerInch));
    }

    void showCmd_data()
    {
        QTest::addColumn<QString>("showCmd");
        QTest::addColumn<int>("state");
        const int normal = int(WindowShowState::Normal), minimized = int(WindowShowState::Minimized);
        QTest::newRow("absent") << QString() << normal;
        // Values outside the minimized and maximized groups, an unreadable "x" included, give the
        // normal state, so a damaged entry still brings the window up.
        for (const char *v : {"1", "5", "9", "0", "4", "8", "x"})
            QTest::newRow(v) << QString(v) << normal;
        for (const char *v : {"2", "6", "7"})
            QTest::newRow(v) << QString(v) << minimized;
        QTest::newRow("3") << "3" << int(WindowShowState::Maximized);
    }
    void showCmd()
    {
        QFETCH(QString, showCmd);
        // The last line has no line end, so the table also shows that a file that stops in the
        // middle of a line is read to its end.
        writeFile(iniPath(), "[Manager]\r\n" + (showCmd.isNull() ? QByteArray() : "ShowCmd=" + showCmd.toLatin1()));
        Session s(m_data->path());
        QVERIFY(s.manager->restore());
        QVERIFY(s.window.shownAs.has_value());
        // Compared as int because the table column is declared as int, which spares a metatype
        // declaration for the enumeration.
        QTEST(int(*s.window.shownAs), "state");
    }

    void readOnlyFile()
    {
        const QByteArray before = "[Main]\r\nConfig_CallInterval=600\r\n";
        writeFile(iniPath(), before);
        // Without write permission the store opens as read-only. Reading and changing values work
        // as usual, but the flush leaves the file alone and reports success without a message.
        QVERIFY(QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        TJobProp config = TJobProp::ConfigDefaults();
        Settings settings(config);
        QString problem;
        QVERIFY(settings.open(m_data->path(), &problem));
        QVERIFY(settings.store().readOnly());
        QVERIFY(settings.restoreMain());
        QCOMPARE(config.CallInterval, 600);
        config.CallInterval = 60;
        settings.saveMain();
        QVERIFY(settings.flush(&problem));
        QVERIFY(problem.isEmpty());
        QCOMPARE(readAll(iniPath()), before);
    }

    void unreadableFileKeepsBuiltInValues()
    {
        // A folder cannot be read or replaced as a file, whatever rights the user has, so this
        // fails reliably where removed permissions would not stop an administrator.
        QVERIFY(QDir(m_data->path()).mkdir(Settings::FileName)); // a folder where the file should be
        TJobProp config = TJobProp::ConfigDefaults();
        config.CallInterval = 777; // stands for any value set before
        Settings settings(config);
        LogCapture log;
        QString problem;
        QVERIFY(!settings.open(m_data->path(), &problem));
        QVERIFY(problem.contains(iniPath()));
        // After a failed open the store is empty, so the restore succeeds and changes nothing: 777
        // stays, not the default 3600.
        QVERIFY(settings.restoreMain());
        QCOMPARE(config.CallInterval, 777);
        settings.saveMain();
        problem.clear();
        QVERIFY(!settings.flush(&problem));
        QVERIFY(problem.contains(iniPath()));
        // The first message comes from open(), the second from flush(). The restore and saveMain()
        // in between add none.
        QCOMPARE(log.messages.size(), 2); // one line for each failure
        QVERIFY(QFileInfo(iniPath()).isDir());
    }

    // The warnings are shown to the operator: in the run's language.
    void warningsInTheRunsLanguage()
    {
        QVERIFY(QDir(m_data->path()).mkdir(Settings::FileName));
        TJobProp config = TJobProp::ConfigDefaults();
        Settings settings(config);
        LogCapture log;
        // The language is chosen for the whole process, not for one Settings object, so it is in
        // force before open() builds its message.
        QVERIFY(Languages::use(Language::English));
        QString readProblem, writeProblem;
        const bool opened = settings.open(m_data->path(), &readProblem);
        settings.saveMain();
        const bool flushed = settings.flush(&writeProblem);
        // Japanese is set again before the results are checked. A failing check leaves the
        // function at once, and the tests that follow would otherwise run in English.
        QVERIFY(Languages::use(Language::Japanese));
        QVERIFY(!opened && !flushed);
        QVERIFY2(readProblem.startsWith("Could not read the settings file \"" + iniPath() + "\" ("), qPrintable(readProblem));
        QVERIFY2(readProblem.endsWith("). Continuing with the default settings."), qPrintable(readProblem));
        QVERIFY2(writeProblem.startsWith("Could not write the settings file \"" + iniPath() + "\" ("), qPrintable(writeProblem));
    }

    void folderCreatedAtFlush()
    {
        // Neither "a" nor "a/b" exists. Opening such a folder is no error, and the flush makes
        // both levels on its way to the file.
        const QString dir = m_data->filePath("a/b");
        TJobProp config = TJobProp::ConfigDefaults();
        Settings settings(config);
        QVERIFY(settings.open(dir));
        settings.saveMain();
        QVERIFY(settings.flush());
        QVERIFY(readAll(dir + "/" + Settings::FileName).startsWith("[Main]\r\nFormVersion=0\r\n"));
    }

    // A write that fails half-way (here: the file size limit) leaves the old
    // file as it was and no temporary file behind.
    void failedWriteKeepsOldFile()
    {
        run([](TJobProp &c) { c.Device = "old"; });
        const QByteArray before = readAll(iniPath());

        Session s(m_data->path());
        QVERIFY(s.opened);
        s.settings.restoreMain();
        // The text alone takes 4000 bytes, well over the limit of 1000 set below, so the write is
        // certain to run into it.
        s.config.MailSubject = QString(4000, u'x');
        s.settings.saveMain();

        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        rlimit small = old;
        small.rlim_cur = 1000;
        // By default the signal sent on exceeding the limit ends the process. With it ignored, the
        // write call fails with an error instead, which is what flush() has to deal with.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString problem;
        // The result is only stored here. Limit and signal handler are put back before the first
        // check, because a failing check returns at once and would leave the limit in force for
        // the rest of the test program.
        const bool written = s.settings.flush(&problem);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!written);
        QVERIFY(!problem.isEmpty());
        QCOMPARE(readAll(iniPath()), before);
        QCOMPARE(QDir(m_data->path()).entryList(QDir::Files | QDir::Hidden), QStringList{Settings::FileName});
    }

    void passwordsNeverInTheClear()
    {
        // The first password contains Japanese characters, whose bytes differ between CP932 and
        // UTF-8, so the file is searched for both encodings.
        const QString smtp = "メール秘密pw", sip = "sip-pass-123", alertmanager = "am-bearer-456";
        run([&](TJobProp &c) {
            c.SMTPPassword = smtp;
            c.SIPPassword = sip;
            c.HttpAlertmanagerSecret = alertmanager;
        });
        const QByteArray bytes = readAll(iniPath());
        for (const QString &pw : {smtp, sip, alertmanager}) {
            QVERIFY(!bytes.contains(toAnsi(pw)));
            QVERIFY(!bytes.contains(pw.toUtf8()));
        }
        IniStore store;
        QVERIFY(store.open(iniPath()));
        // The prefix marks a sealed value and tells it from a password stored as plain text, which
        // plainPasswordRewrittenProtected() covers.
        QVERIFY(store.rawValue("Main\\Config_SMTPPassword")->startsWith("QPW1:"));
        QVERIFY(store.rawValue("Main\\Config_SIPPassword")->startsWith("QPW1:"));
        QVERIFY(store.rawValue("Main\\Config_HttpAlertmanagerSecret")->startsWith("QPW1:"));

        // A second run with the same key folder must get the passwords back, so the key has to
        // outlast the run that made it.
        const TJobProp back = run();
        QCOMPARE(back.SMTPPassword, smtp);
        QCOMPARE(back.SIPPassword, sip);
        QCOMPARE(back.HttpAlertmanagerSecret, alertmanager);

        const QString keyFile = m_config.filePath("quorlin/settings.key");
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
        // The mask 07777 drops the file type but keeps the special bits besides the nine
        // permission bits, so the comparison demands exactly read and write for the owner and
        // nothing else.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(st.st_size, off_t(32));
        QCOMPARE(::stat(QFile::encodeName(m_config.filePath("quorlin")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }

    void plainPasswordRewrittenProtected()
    {
        // A value without the prefix is taken as the password itself and sealed by the next save.
        // An empty password stays an empty entry and gets no seal. The last line of the test then
        // reads the password from its sealed form.
        writeFile(iniPath(), "[Main]\r\nConfig_SMTPPassword=plain-old\r\nConfig_SIPPassword=\r\n");
        const TJobProp config = run();
        QCOMPARE(config.SMTPPassword, QString("plain-old"));
        QVERIFY(config.SIPPassword.isEmpty());
        const QByteArray bytes = readAll(iniPath());
        QVERIFY(!bytes.contains("plain-old"));
        QVERIFY(bytes.contains("\r\nConfig_SMTPPassword=QPW1:"));
        QVERIFY(bytes.contains("\r\nConfig_SIPPassword=\r\n"));
        QCOMPARE(run().SMTPPassword, QString("plain-old"));
    }

    void sealsDifferEachTime()
    {
        PasswordVault vault(m_config.filePath("quorlin"));
        // Equal passwords must not be recognisable as equal in the file, so two seals of one text
        // have to differ while both open to it.
        const auto a = vault.protect("same"), b = vault.protect("same");
        QVERIFY(a && b);
        QVERIFY(*a != *b);
        QCOMPARE(vault.unprotect(*a), QString("same"));
        QCOMPARE(vault.unprotect(*b), QString("same"));
    }

    // A sealed password that this run cannot open (the key file was replaced,
    // another $XDG_CONFIG_HOME, damage) is not used, the log says once why,
    // and the save writes it back exactly as it was stored.
    void unopenablePasswordKept_data()
    {
        QTest::addColumn<QString>("keySetup"); // the key folder of the run
        QTest::addColumn<QString>("stored");   // empty: sealed with another key
        QTest::addColumn<QString>("reason");
        // The stored column is empty where the test seals a password itself with a key made on the
        // spot. The other rows give a text that has the prefix but is no complete seal, and these
        // are reported as damaged even when the run has no key.
        QTest::newRow("key file replaced") << "other key" << QString() << "another key";
        QTest::newRow("no key file") << "empty" << QString() << "no key file";
        QTest::newRow("key folder cannot be made") << "blocked" << QString() << "no key file";
        QTest::newRow("damaged text") << "other key" << "QPW1:AAAA" << "damaged";
        QTest::newRow("not base64") << "empty" << "QPW1:***" << "damaged";
    }
    void unopenablePasswordKept()
    {
        QFETCH(QString, keySetup);
        QFETCH(QString, stored);
        QFETCH(QString, reason);
        QTemporaryDir sealingKeyDir;
        if (stored.isEmpty()) {
            // This vault makes its key in a folder of its own, one that the run under test never
            // sees.
            PasswordVault other(sealingKeyDir.path());
            stored = *other.protect("do-not-leak");
        }
        QString keyDir = m_data->filePath("keys");
        // Protecting any text makes the vault create a key in the run's folder, so the run does
        // have a key, only not the right one. With "empty" nothing is created here, and the run
        // starts without a key file.
        if (keySetup == "other key")
            QVERIFY(PasswordVault(keyDir).protect("x")); // a key of its own
        if (keySetup == "blocked") {
            writeFile(m_data->filePath("file"), "x");
            // A regular file stands where a folder would be needed, so the key folder cannot be
            // created below it.
            keyDir = m_data->filePath("file/keys");
        }
        const QByteArray storedLine = toAnsi("\r\nConfig_SIPPassword=" + stored + "\r\n");
        writeFile(iniPath(), toAnsi("[Main]\r\nConfig_CallInterval=90") + storedLine);

        // The second pass reads the file that the first one wrote, so the stored text must survive
        // repeated saves, and each run must log its one line again.
        for (int pass = 0; pass < 2; ++pass) {
            LogCapture log;
            const TJobProp config = run({}, keyDir);
            QVERIFY2(readAll(iniPath()).contains(storedLine), readAll(iniPath()).constData());
            QVERIFY(config.SIPPassword.isEmpty());
            QCOMPARE(config.CallInterval, 90);
            QCOMPARE(log.messages.size(), 1);
            QVERIFY(log.messages[0].contains("Config_SIPPassword"));
            QVERIFY2(log.messages[0].contains(reason), qPrintable(log.messages[0]));
            // Skips the five characters of the prefix and takes up to eight of the sealed text,
            // which must not appear in the log either. For "QPW1:AAAA" that is "AAAA".
            QVERIFY(!log.messages[0].contains(stored.mid(5, 8)));
            QVERIFY(!log.messages[0].contains("do-not-leak"));
        }
    }

    // A new password replaces a stored one that cannot be opened.
    void newPasswordReplacesUnopenable()
    {
        QTemporaryDir otherKeyDir;
        // Sealed with a key from another folder, so the run cannot open it. Without a change that
        // text would be written back; a password set by the run takes its place.
        const QString stored = *PasswordVault(otherKeyDir.path()).protect("old");
        writeFile(iniPath(), toAnsi("[Main]\r\nConfig_SMTPPassword=" + stored + "\r\n"));
        run([](TJobProp &c) { c.SMTPPassword = "new"; });
        QVERIFY(!readAll(iniPath()).contains(toAnsi(stored)));
        QCOMPARE(run().SMTPPassword, QString("new"));
    }

    // Without a usable key, no password goes into the file in the clear and
    // none that the file holds is lost.
    void noKeyNothingLostNothingInTheClear()
    {
        // A file in the place of a folder again keeps the key from being made. The run holds one
        // password read in plain form and one newly set, and it can seal neither.
        writeFile(m_data->filePath("file"), "x");
        const QString keyDir = m_data->filePath("file/keys");
        writeFile(iniPath(), "[Main]\r\nConfig_SMTPPassword=plain-old\r\n");
        LogCapture log;
        const TJobProp config = run([](TJobProp &c) { c.SIPPassword = "brand-new"; }, keyDir);
        QCOMPARE(config.SMTPPassword, QString("plain-old"));
        const QByteArray bytes = readAll(iniPath());
        // The plain password was in the file before, so keeping its line loses nothing and reveals
        // nothing new. The new one is left out and its entry is saved empty.
        QVERIFY(bytes.contains("\r\nConfig_SMTPPassword=plain-old\r\n"));
        QVERIFY(bytes.contains("\r\nConfig_SIPPassword=\r\n"));
        QVERIFY(!bytes.contains("brand-new"));
        QCOMPARE(log.messages.size(), 2);
        for (const QString &line : std::as_const(log.messages)) {
            // Each of the two lines names the key folder, which tells the operator where to look,
            // and neither contains a password.
            QVERIFY2(line.contains(keyDir), qPrintable(line));
            QVERIFY(!line.contains("plain-old") && !line.contains("brand-new"));
        }
    }

    void savingWritesWhatChangedAndKeepsAnotherEditorsChanges()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Quorlin.ini"));
        {
            // A fresh folder: the first save writes the file; with nothing
            // changed since, a save writes nothing (a comment added by hand stays).
            Session a(dir.path());
            QVERIFY(a.settings.restoreMain());
            QVERIFY(a.settings.save());
            const QByteArray first = readAll(ini);
            QVERIFY(first.contains("Config_CallInterval=3600\r\n"));
            // The line stands before the first section, and a rewrite drops such lines, see
            // saveKeepsFileOrder(). If it is still there after the next save, the file was not
            // written.
            writeFile(ini, "; by hand\r\n" + first);
            QVERIFY(a.settings.save());
            QVERIFY(readAll(ini).startsWith("; by hand\r\n"));
        }

        // Another editor changes one entry while this run changes another:
        // both reach the file, and the run takes the editor's value.
        Session b(dir.path());
        // This run reads the file with 3600 before the edit below, so its picture of the file is
        // older than the file when it saves.
        QVERIFY(b.settings.restoreMain());
        QByteArray edited = readAll(ini);
        edited.replace("Config_CallInterval=3600", "Config_CallInterval=900");
        writeFile(ini, edited);
        b.config.SMTPHost = QStringLiteral("mail.example.org");
        {
            LogCapture log;
            // The save has three versions to compare: what it read, what Config holds now and what
            // the file holds now. The interval differs only in the file and the mail host only in
            // Config, so both changes can be kept.
            QVERIFY(b.settings.save());
            QVERIFY2(log.messages.join(u'\n').contains(QStringLiteral("changed by another program")), qPrintable(log.messages.join(u'\n')));
        }
        QByteArray merged = readAll(ini);
        QVERIFY2(merged.contains("Config_CallInterval=900\r\n"), merged.constData());
        QVERIFY2(merged.contains("Config_SMTPHost=mail.example.org\r\n"), merged.constData());
        // The value from the file also goes into Config. Otherwise the run would work on with 3600
        // and the next save would see a difference that nobody made here.
        QCOMPARE(b.config.CallInterval, 900);

        // Both change the same entry: the editor's value stays, and the log names the entry.
        edited = readAll(ini);
        edited.replace("Config_CallInterval=900", "Config_CallInterval=1200");
        writeFile(ini, edited);
        // Now both sides have moved away from 900: the file to 1200, this run to 60. The file's
        // value wins, and 60 is dropped from Config as well, so the log has to name the entry.
        b.config.CallInterval = 60;
        {
            LogCapture log;
            QVERIFY(b.settings.save());
            QVERIFY2(log.messages.join(u'\n').contains(QStringLiteral("Config_CallInterval")), qPrintable(log.messages.join(u'\n')));
        }
        merged = readAll(ini);
        QVERIFY2(merged.contains("Config_CallInterval=1200\r\n"), merged.constData());
        QVERIFY(merged.contains("Config_SMTPHost=mail.example.org\r\n"));
        QCOMPARE(b.config.CallInterval, 1200);
    }
};

// Starts the tests with a QCoreApplication only, so no display is needed. The include below brings
// in the moc output, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
