/*
 * Puts one fuzz input through the settings store in two rounds. In the first, the bytes are
 * loaded, written and loaded into a second store, which must yield the same bytes and entries. In
 * the second, the program's values are restored from the first store, saved into it, sent through
 * bytes into a third store and restored into fresh objects, which must match the earlier ones. One
 * vault serves both restores, so a password sealed by the save can be opened afterwards. The first
 * property that fails comes back as text.
 */
#include "entries.h"

#include "fakejobspace.h"
#include "formstorage.h"
#include "inistore.h"
#include "job.h"
#include "passwordvault.h"
#include "settings.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// What the program takes from one settings file: Config (with the main
// window's placement) and the job manager window's values.
struct Restored
{
    // Must stay declared before main: members are initialised in declaration order, and main's
    // initialiser uses config.
    TJobProp config = TJobProp::ConfigDefaults();
    ConfigBinding main{config};
    // The values as the binding sees them, without a window.
    FakeJobSpace window{FakeJobSpace::Start::Blank};
    // Both flags keep what restore() answered. They are tested only for values the program saved
    // itself, since arbitrary input may well be refused.
    bool mainApplied = false;
    bool windowApplied = false;
};

void restore(IniStore &store, PasswordVault &vault, Restored &into)
{
    into.mainApplied = FormStorage(store, FormStorage::MainBasePath, into.main, &vault).restore();
    into.windowApplied = FormStorage(store, FormStorage::ManagerBasePath, into.window, &vault).restore();
}

void save(IniStore &store, PasswordVault &vault, Restored &from)
{
    FormStorage(store, FormStorage::MainBasePath, from.main, &vault).save();
    FormStorage(store, FormStorage::ManagerBasePath, from.window, &vault).save();
}

// The entries of a store as "[section]" and "name=value" lines, for comparing.
QStringList entries(const IniStore &store)
{
    QStringList out;
    for (const QString &section : store.sectionNames()) {
        out << u'[' + section + u']';
        for (const QString &name : store.entryNames(section))
            out << name + u'=' + store.rawValue(section + u'\\' + name).value_or(QStringLiteral("<none>"));
    }
    return out;
}

// Collects the name of each field that differs, so a finding tells where to look: unequal hosts
// and senders give "SMTPHost, MailFrom". Empty means equal. A new Config field goes unchecked
// until it is added here.
QString configDifferences(const TJobProp &a, const TJobProp &b)
{
    QStringList d;
    auto check = [&d](bool same, const char *name) {
        if (!same)
            d << QLatin1String(name);
    };
    check(a.CallInterval == b.CallInterval, "CallInterval");
    check(a.OffHookTimeOut == b.OffHookTimeOut, "OffHookTimeOut");
    check(a.WaveMessages == b.WaveMessages, "WaveMessages");
    check(a.ElapsedLimit == b.ElapsedLimit, "ElapsedLimit");
    check(a.Device == b.Device, "Device");
    check(a.UseSAPI == b.UseSAPI, "UseSAPI");
    check(a.SpeechVoice == b.SpeechVoice, "SpeechVoice");
    check(a.SMTPHost == b.SMTPHost, "SMTPHost");
    check(a.SMTPPort == b.SMTPPort, "SMTPPort");
    check(a.SMTPAuth == b.SMTPAuth, "SMTPAuth");
    check(a.SMTPUser == b.SMTPUser, "SMTPUser");
    // A password is sealed, and sent, as UTF-8: a byte of the file that is no
    // character (kept as an escape) goes as U+FFFD either way.
    auto sent = [](const QString &p) { return QString::fromUtf8(p.toUtf8()); };
    check(sent(a.SMTPPassword) == sent(b.SMTPPassword), "SMTPPassword");
    check(a.MailFrom == b.MailFrom, "MailFrom");
    check(a.MailSubject == b.MailSubject, "MailSubject");
    check(a.CanceledMessage == b.CanceledMessage, "CanceledMessage");
    check(a.TimeoverMessage == b.TimeoverMessage, "TimeoverMessage");
    check(a.OnHookMessage == b.OnHookMessage, "OnHookMessage");
    // The account's fields share one label, as do the receiver's below; the password and the token
    // are compared in their UTF-8 form.
    check(a.SIPServer == b.SIPServer && a.SIPUser == b.SIPUser && sent(a.SIPPassword) == sent(b.SIPPassword)
              && a.SIPDisplayName == b.SIPDisplayName && a.SIPLocalPort == b.SIPLocalPort
              && a.SIPTransport == b.SIPTransport && a.SIPDtmfMethod == b.SIPDtmfMethod,
          "the SIP account");
    check(a.HttpListen == b.HttpListen && sent(a.HttpToken) == sent(b.HttpToken) && a.HttpAllowPlain == b.HttpAllowPlain
              && a.HttpCertificate == b.HttpCertificate && a.HttpKey == b.HttpKey && a.HttpMaxJobs == b.HttpMaxJobs
              && a.HttpNumberLists == b.HttpNumberLists && a.HttpSilence == b.HttpSilence
              && a.HttpSilenceMinutes == b.HttpSilenceMinutes,
          "the HTTP receiver");
    return d.join(QStringLiteral(", "));
}

PasswordVault &vault()
{
    // One key for the whole run, in a folder of its own.
    static QTemporaryDir keyDir;
    // Built after keyDir and therefore destroyed before it, so the folder exists as long as the
    // vault does.
    static PasswordVault v(keyDir.path());
    return v;
}

} // namespace

namespace FuzzEntry {

QString iniStore(QByteArrayView data)
{
    IniStore first;
    first.loadBytes(data.toByteArray());
    const QByteArray written = first.toBytes();
    IniStore second;
    second.loadBytes(written);
    // Compared with the first output, not with the input, which need not be in the form the writer
    // uses.
    if (second.toBytes() != written)
        return QStringLiteral("written, read and written again, the bytes differ");
    // An entry lost in the first write would be missing from both outputs, and the bytes would
    // still agree; only the parsed entries show it.
    if (entries(first) != entries(second))
        return QStringLiteral("written and read back, the entries differ");

    // The program's own values: restored from the file, saved, and restored again unchanged.
    Restored a;
    restore(first, vault(), a);
    save(first, vault(), a);
    IniStore saved;
    // Going through bytes makes writing and parsing part of the check.
    saved.loadBytes(first.toBytes());
    Restored b;
    restore(saved, vault(), b);
    if (!b.mainApplied || !b.windowApplied)
        return QStringLiteral("a section the program saved is refused when read back");
    if (const QString d = configDifferences(a.config, b.config); !d.isEmpty())
        return QStringLiteral("saved and restored, Config differs: ") + d;
    if (!(a.main.placement() == b.main.placement()))
        return QStringLiteral("saved and restored, the main window's placement differs");
    if (!(a.window == b.window)) {
        QStringList d;
        if (!(a.window.placement() == b.window.placement()))
            d << QStringLiteral("placement");
        if (a.window.columns != b.window.columns)
            d << QStringLiteral("columns");
        // The windows are unequal although placement and columns agree, so the difference lies in
        // the rest of what the comparison covers.
        if (d.isEmpty())
            d << QStringLiteral("bars or panes");
        return QStringLiteral("saved and restored, the job manager window's values differ: ") + d.join(u',');
    }
    return {};
}

} // namespace FuzzEntry
