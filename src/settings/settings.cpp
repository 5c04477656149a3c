/*
 * Moves settings between the configuration object, an in-memory store and the settings file.
 * open() fills the store and takes a snapshot with the file's stamp; restoreMain() then carries
 * the entries through the binding into the configuration, so open() has to come first. save() goes
 * the other way and compares the store with the snapshot to see whether anything needs writing.
 * When the stamp shows that the file has changed on disk, the snapshot serves as the common base
 * of a three-way merge before the write.
 */
#include "settings.h"

#include "job.h"
#include "lifetime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>


namespace {

const QString LineBreak = QStringLiteral("\r\n");
// IniStore keeps a value on one line and turns a real line break into a blank, so a break is
// stored as these six visible characters instead.
const QString EncodedLineBreak = QStringLiteral("#13#10");

const QString ReadyMessageEntry = QStringLiteral("Config.WaveMessages.ReadyMessage.Text");
const QString RegistedMessageEntry = QStringLiteral("Config.WaveMessages.RegistedMessage.Text");
const QString MainMessageEntry = QStringLiteral("Config.WaveMessages.MainMessage.Text");
const QString StoppedMessageEntry = QStringLiteral("Config.WaveMessages.StoppedMessage.Text");
const QString HttpNumberListsEntry = QStringLiteral("Config_HttpNumberLists");
// Named once: the binding reads and writes it, and a new token is written on its own.
const char *const HttpTokenProperty = "HttpToken";
const QString HttpMailAllowedEntry = QStringLiteral("Config_HttpMailAllowed");
const QString HeartbeatMonitorsEntry = QStringLiteral("Config_HeartbeatMonitors");

const QString DefaultSection = QStringLiteral("Default");
const char *const ReadFailedMessage = QT_TRANSLATE_NOOP("SettingsFile", "設定ファイル \"%1\" を読み込めませんでした (%2)。既定の設定で続けます。");
const char *const WriteFailedMessage = QT_TRANSLATE_NOOP("SettingsFile", "設定ファイル \"%1\" を書き込めませんでした (%2)。今回の設定の変更は保存されません。");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SettingsFile)
};


// "Config.<Property>" is stored as "Config_<Property>".
QString configEntry(const char *property)
{
    return QStringLiteral("Config_") + QLatin1String(property);
}

} // namespace

QString encodeMessageList(const QStringList &list)
{
    // The last entry gets a break as well, which keeps a list of one empty text ("#13#10") apart
    // from an empty list (empty text). "a" and "b" give "a#13#10b#13#10". A CR LF inside an entry
    // is encoded like the ones between entries, so such an entry comes back as two.
    QString text;
    for (const QString &entry : list)
        text += entry + LineBreak;
    return text.replace(LineBreak, EncodedLineBreak);
}

QStringList decodeMessageList(const QString &encoded)
{
    return IniStore::splitLines(QString(encoded).replace(EncodedLineBreak, LineBreak));
}

// ---- ConfigBinding -----------------------------------------------------

void ConfigBinding::applyPlacement(const WindowPlacement &placement)
{
    // showCmd changes through applyShowState() alone, so a placement applied before or after that
    // call cannot undo the show state.
    const int showCmd = m_placement.showCmd;
    m_placement = placement;
    m_placement.showCmd = showCmd;
}

void ConfigBinding::applyShowState(WindowShowState state)
{
    switch (state) {
    case WindowShowState::Normal: m_placement.showCmd = 1; break;
    case WindowShowState::Minimized: m_placement.showCmd = 2; break;
    case WindowShowState::Maximized: m_placement.showCmd = 3; break;
    }
}

void ConfigBinding::setRunDevice(const QString &device)
{
    // The stored device is put aside on the first call alone. With "A" in the configuration, calls
    // with "B" and then "C" leave "A" as the stored device; without the test the second call would
    // put "B" there, and the next save would write a run's device to the file.
    if (!m_runDevice)
        m_storedDevice = m_config.Device;
    m_runDevice = device;
    m_config.Device = device;
}

QList<StoredProperty> ConfigBinding::storedProperties()
{
    // [&field] in the helpers below refers to the member of the configuration itself and not to
    // the helper's parameter, so the accessors stay usable after this method returns, for as long
    // as the configuration object lives. The device accessors capture the binding and need that
    // alive too.
    TJobProp &c = m_config;
    auto integer = [](const char *name, int32_t &field) {
        return StoredProperty::integer(configEntry(name), [&field] { return int(field); },
                                       [&field](int v) { field = v; });
    };
    auto boolean = [](const char *name, bool &field) {
        return StoredProperty::boolean(configEntry(name), [&field] { return field; }, [&field](bool v) { field = v; });
    };
    auto text = [](const char *name, QString &field) {
        return StoredProperty::text(configEntry(name), [&field] { return field; },
                                    [&field](const QString &v) { field = v; });
    };
    auto password = [](const char *name, QString &field) {
        return StoredProperty::password(configEntry(name), [&field] { return field; },
                                        [&field](const QString &v) { field = v; });
    };
    // A run's own device never reaches the file: the stored one stands in for it.
    auto device = StoredProperty::text(
        configEntry("Device"),
        [this] { return m_runDevice && m_config.Device == *m_runDevice ? m_storedDevice : m_config.Device; },
        [this](const QString &v) {
            // While a run device is set, a restored value goes to m_storedDevice and the run keeps
            // its line. With run device "B" and stored "A", the getter above gives "A" for as long
            // as Device is "B"; once the settings dialog sets Device to "C", it gives "C" and that
            // is saved.
            if (m_runDevice)
                m_storedDevice = v;
            else
                m_config.Device = v;
        });
    return {
        integer("CallInterval", c.CallInterval),
        device,
        integer("ElapsedLimit", c.ElapsedLimit),
        integer("OffHookTimeOut", c.OffHookTimeOut),
        text("SMTPHost", c.SMTPHost),
        integer("SMTPPort", c.SMTPPort),
        boolean("SMTPAuth", c.SMTPAuth),
        text("SMTPUser", c.SMTPUser),
        password("SMTPPassword", c.SMTPPassword),
        boolean("UseSAPI", c.UseSAPI),
        text("SpeechVoice", c.SpeechVoice),
        text("MailFrom", c.MailFrom),
        text("MailSubject", c.MailSubject),
        text("CanceledMessage", c.CanceledMessage),
        text("TimeoverMessage", c.TimeoverMessage),
        text("OnHookMessage", c.OnHookMessage),
        // The SIP account follows the classic entries, so older files keep their order.
        text("SIPServer", c.SIPServer),
        text("SIPUser", c.SIPUser),
        password("SIPPassword", c.SIPPassword),
        text("SIPDisplayName", c.SIPDisplayName),
        integer("SIPLocalPort", c.SIPLocalPort),
        text("SIPTransport", c.SIPTransport),
        text("SIPDtmfMethod", c.SIPDtmfMethod),
        integer("SIPRegisterExpiry", c.SIPRegisterExpiry),
        text("SIPBindAddress", c.SIPBindAddress),
        text("SIPCaFile", c.SIPCaFile),
        text("HttpListen", c.HttpListen),
        password(HttpTokenProperty, c.HttpToken),
        boolean("HttpAllowPlain", c.HttpAllowPlain),
        text("HttpCertificate", c.HttpCertificate),
        text("HttpKey", c.HttpKey),
        integer("HttpMaxJobs", c.HttpMaxJobs),
        boolean("HttpSilence", c.HttpSilence),
        integer("HttpSilenceMinutes", c.HttpSilenceMinutes),
        text("Language", c.Language),
        // Entries added later follow, so older files keep their order.
        integer("MaxCallMinutes", c.MaxCallMinutes),
        integer("HttpMaxAnswerTimeout", c.HttpMaxAnswerTimeout),
        integer("HttpMaxMessageLength", c.HttpMaxMessageLength),
        integer("HttpMaxNumbers", c.HttpMaxNumbers),
        integer("HttpKeepDays", c.HttpKeepDays),
        integer("HttpMaxFinished", c.HttpMaxFinished),
        text("HttpAlertmanagerUrls", c.HttpAlertmanagerUrls),
        text("HttpAlertmanagerUser", c.HttpAlertmanagerUser),
        password("HttpAlertmanagerSecret", c.HttpAlertmanagerSecret),
        text("HttpAlertmanagerCaFile", c.HttpAlertmanagerCaFile),
        integer("HttpSilencePollSeconds", c.HttpSilencePollSeconds),
        integer("HttpAlertRetryMinutes", c.HttpAlertRetryMinutes),
        password("HttpMetricsToken", c.HttpMetricsToken),
        integer("LineFailureLimit", c.LineFailureLimit),
        text("OperatorMailAddress", c.OperatorMailAddress),
    };
}

// The lists are handled here and in restoreHandler() because they need their own encoding. A new
// list has to be added to both methods under the same key. An empty list is written as an empty
// entry and not left out.
void ConfigBinding::saveHandler(IniStore &store, const QString &basePath)
{
    const TWaveMessages &w = m_config.WaveMessages;
    store.writeString(basePath + ReadyMessageEntry, encodeMessageList(w.ReadyMessage));
    store.writeString(basePath + RegistedMessageEntry, encodeMessageList(w.RegistedMessage));
    store.writeString(basePath + MainMessageEntry, encodeMessageList(w.MainMessage));
    store.writeString(basePath + StoppedMessageEntry, encodeMessageList(w.StoppedMessage));
    store.writeString(basePath + HttpNumberListsEntry, encodeMessageList(m_config.HttpNumberLists));
    store.writeString(basePath + HttpMailAllowedEntry, encodeMessageList(m_config.HttpMailAllowed));
    store.writeString(basePath + HeartbeatMonitorsEntry, encodeMessageList(m_config.HeartbeatMonitors));
}

void ConfigBinding::restoreHandler(const IniStore &store, const QString &basePath)
{
    TWaveMessages &w = m_config.WaveMessages;
    // A missing entry gives an empty text and thus an empty list, so what the configuration held
    // before is replaced even when the file has no entry for that list.
    auto read = [&](const QString &entry) { return decodeMessageList(store.rawValue(basePath + entry).value_or(QString())); };
    w.ReadyMessage = read(ReadyMessageEntry);
    w.RegistedMessage = read(RegistedMessageEntry);
    w.MainMessage = read(MainMessageEntry);
    w.StoppedMessage = read(StoppedMessageEntry);
    m_config.HttpNumberLists = read(HttpNumberListsEntry);
    m_config.HttpMailAllowed = read(HttpMailAllowedEntry);
    m_config.HeartbeatMonitors = read(HeartbeatMonitorsEntry);
}

// ---- Settings ----------------------------------------------------------

const QString Settings::FileName = QStringLiteral("Quorlin.ini");

// m_main is given the store, the binding and the vault, so the class declares it after them:
// members are built in declaration order, whatever the order of this list.
Settings::Settings(TJobProp &config, QString keyDir)
    : m_vault(std::move(keyDir)), m_binding(config), m_main(m_store, FormStorage::MainBasePath, m_binding, &m_vault)
{
}

Settings::~Settings() = default;

bool Settings::open(const QString &dataDir, QString *problem)
{
    const QString path = QDir(dataDir).filePath(FileName);
    // The folder holds the sealed passwords beside the key's protection: said at every start while others may look in.
    if (const QString open = openToOthers(dataDir); !open.isEmpty())
        qCWarning(lcSettings).noquote() << "the data folder" << open;
    QString why;
    const bool ok = m_store.open(path, &why);
    m_store.setDefaultSection(DefaultSection);
    noteSynced();
    if (!ok) {
        qCWarning(lcSettings).noquote() << "cannot read" << path << ":" << why << "- the built-in settings are used";
        if (problem)
            *problem = Texts::tr(ReadFailedMessage).arg(path, why);
    }
    return ok;
}

void Settings::noteSynced()
{
    // Snapshot and stamp belong together: the stamp tells whether the file on disk is still the
    // one the snapshot describes, and the snapshot is the "before" side in mergeWithDisk().
    m_synced = m_store;
    m_stamp = FileStamp::of(m_store.fileName());
}

bool Settings::save(QString *problem)
{
    saveMain();
    // Both sides are serialised the same way, so a file with bare LF line ends is not rewritten
    // for that alone. A read-only store counts as success, although its changes stay in memory.
    if (m_store.readOnly() || m_store.toBytes() == m_synced.toBytes())
        return true;
    if (FileStamp::of(m_store.fileName()) != m_stamp && !mergeWithDisk(problem))
        return false;
    return flush(problem);
}

bool Settings::mergeWithDisk(QString *problem)
{
    const QString path = m_store.fileName();
    IniStore disk;
    QString why;
    // No member has been assigned yet, so after a failure the old stamp still differs from the
    // changed file and the next save() with something to write tries the merge again.
    if (!disk.open(path, &why)) {
        qCWarning(lcSettings).noquote() << "the settings file" << path << "was changed by another program and cannot"
                                        << "be read:" << why << "- it is left as it is, and this run's changes are not saved";
        if (problem)
            *problem = Texts::tr(WriteFailedMessage).arg(path, why);
        return false;
    }
    disk.setDefaultSection(DefaultSection);
    // This run's changes: entries whose text differs from what the file held.
    // Each goes onto the other program's version where that one left the entry as it was.
    QStringList dropped;
    for (const QString &section : m_store.sectionNames()) {
        for (const QString &name : m_store.entryNames(section)) {
            const QString entry = section + u'\\' + name;
            const auto ours = m_store.rawValue(entry);
            const auto before = m_synced.rawValue(entry);
            if (ours == before)
                continue;
            // Three texts decide. With "5" before and "7" now, "5" on disk is replaced by "7", "7"
            // on disk needs nothing, and "9" on disk stays while the entry is listed as dropped.
            // An entry new in this run is missing both before and on disk, which compares equal,
            // so it is added.
            const auto theirs = disk.rawValue(entry);
            if (theirs == before)
                disk.writeString(entry, ours.value_or(QString()));
            else if (theirs != ours)
                dropped << entry;
        }
    }
    // Sections this run removed (surplus list columns) go where the other program left them as they were.
    for (const QString &section : m_synced.sectionNames()) {
        if (m_store.sectionExists(section) || !disk.sectionExists(section))
            continue;
        // The name lists compare with their order, so a section whose entries the other program
        // added, removed or merely reordered counts as touched and is kept.
        bool untouched = disk.entryNames(section) == m_synced.entryNames(section);
        for (const QString &name : m_synced.entryNames(section))
            untouched = untouched && disk.rawValue(section + u'\\' + name) == m_synced.rawValue(section + u'\\' + name);
        if (untouched)
            disk.eraseSection(section);
    }
    if (dropped.isEmpty())
        qCWarning(lcSettings).noquote() << "the settings file" << path << "was changed by another program while this run"
                                        << "had it open; its changes are kept and take effect, and this run's changes are"
                                        << "added to them";
    else
        qCWarning(lcSettings).noquote() << "the settings file" << path << "was changed by another program while this run"
                                        << "had it open; its changes are kept and take effect, and this run's changes to"
                                        << "the same entries are not saved:" << dropped.join(QStringLiteral(", "));
    // Assigned into the existing object, so m_main and the storages from managerStorage() go on
    // working with the same store, now with the merged contents.
    m_store = disk;
    m_synced = disk; // the other program's version, as read
    m_stamp = FileStamp::of(m_store.fileName());
    // Without this the configuration would still hold the values from before the merge, and the
    // next saveMain() would put them over what the other program changed.
    restoreMain();
    return true;
}

bool Settings::restoreMain(QString *problem)
{
    QString why;
    if (m_main.restore(&why))
        return true;
    qCWarning(lcSettings).noquote() << "section Main of" << m_store.fileName() << "not applied:" << why;
    if (problem)
        *problem = why;
    return false;
}

void Settings::saveMain()
{
    m_main.save();
}

bool Settings::flush(QString *problem)
{
    QString why;
    if (m_store.flush(&why)) {
        // The write itself changes the file, so snapshot and stamp are renewed; with the old stamp
        // the next save() would take this run's own write for another program's and start a merge.
        noteSynced();
        return true;
    }
    qCWarning(lcSettings).noquote() << "cannot write" << m_store.fileName() << ":" << why
                                    << "- the settings of this run are lost";
    if (problem)
        *problem = Texts::tr(WriteFailedMessage).arg(m_store.fileName(), why);
    return false;
}

bool Settings::keepNewHttpToken(const QString &token, bool writeFile, QString *problem)
{
    // Set first, so the token is in force in memory on every way out of this method, including a
    // failed write.
    m_binding.config().HttpToken = token;
    if (!writeFile)
        return true;
    const auto sealed = m_vault.protect(token);
    if (!sealed)
        return true; // kept in memory: it holds for this run
    // Written straight to the store and not through saveMain(), so other changes in the
    // configuration are not drawn in. The key is the one storedProperties() uses, so the next
    // restore finds the token.
    m_store.writeString(FormStorage::MainBasePath + configEntry(HttpTokenProperty), *sealed);
    return flush(problem);
}

std::unique_ptr<FormStorage> Settings::managerStorage(JobSpaceBinding &window)
{
    return std::make_unique<FormStorage>(m_store, FormStorage::ManagerBasePath, window, &m_vault);
}

QString Settings::unsealProblem(const QString &name)
{
    const QString entry = QStringLiteral("Main\\Config_") + name;
    const auto stored = m_store.rawValue(entry);
    if (!stored || !PasswordVault::isProtected(*stored))
        return {};
    QString why;
    // Opened for the outcome alone; the password is discarded. The test asks whether there is a
    // result, so a sealed empty password counts as opened.
    if (m_vault.unprotect(*stored, &why))
        return {};
    return QStringLiteral("the sealed Config_%1 of %2 cannot be opened with the key file %3 (%4); "
                          "it is kept as it is: put that key file back, or set a new value in the settings")
        .arg(name, m_store.fileName(), m_vault.keyFilePath(), why);
}
