#pragma once

#include "atomicfile.h"
#include "formstorage.h"
#include "inistore.h"
#include "passwordvault.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TJobProp;

/**
 * Text form of a message list: each entry followed by CR LF, then every CR LF
 * replaced by "#13#10". An empty list gives an empty text.
 */
QString encodeMessageList(const QStringList &list);
/** Inverse of encodeMessageList: "#13#10" becomes a line break, and the text is split at CR LF, CR or LF; a final break adds no entry. */
QStringList decodeMessageList(const QString &text);

/**
 * The binding of the settings object `Config` to the section "Main": its
 * values as "Config_<Property>" entries, the passwords in protected form, and
 * the four message lists as "Config.WaveMessages.<List>.Text". The main window
 * is never shown, so its placement entries are kept as they were read and
 * written back on save.
 */
class ConfigBinding : public WindowBinding
{
public:
    explicit ConfigBinding(TJobProp &config) : m_config(config) {}

    /** The screen whose size names the placement entries; set by the caller when there is one. */
    void setScreen(const ScreenMetrics &screen) { m_screen = screen; }
    /**
     * The line device of this run only (a command-line choice): `Config.Device`
     * holds it from now on, and the file keeps the device stored there, also
     * when none was. A device chosen in the settings dialog during the run is
     * stored as usual.
     */
    void setRunDevice(const QString &device);

    TJobProp &config() { return m_config; }

    WindowPlacement placement() const override { return m_placement; }
    ScreenMetrics screen() const override { return m_screen; }
    void applyPlacement(const WindowPlacement &placement) override;
    void applyShowState(WindowShowState state) override;
    QList<StoredProperty> storedProperties() override;
    void saveHandler(IniStore &store, const QString &basePath) override;
    void restoreHandler(const IniStore &store, const QString &basePath) override;

private:
    TJobProp &m_config;
    ScreenMetrics m_screen;
    WindowPlacement m_placement;
    std::optional<QString> m_runDevice;
    QString m_storedDevice; // the stored device while m_runDevice is set
};

/**
 * The program's settings: the file "Quorlin.ini" in the data folder, read once
 * at start and written once at the normal end, with the section "Main" bound
 * to `Config`. The job manager window gets its own FormStorage on the same
 * store through managerStorage().
 *
 * Failures never stop the run: a file that cannot be read leaves the built-in
 * values, a file that cannot be written loses this run's changes. Each is said
 * once in the log (quorlin.settings), and the functions return false with a
 * text that the caller shows in a warning box when it has a window.
 */
class Settings
{
public:
    static const QString FileName; ///< "Quorlin.ini"

    explicit Settings(TJobProp &config, QString keyDir = PasswordVault::defaultKeyDir());
    ~Settings();

    /** Opens "Quorlin.ini" in `dataDir` with the default section "Default". */
    bool open(const QString &dataDir, QString *problem = nullptr);
    /** Restores "Main" into `Config`; false with the text to show when "FormVersion" is damaged. */
    bool restoreMain(QString *problem = nullptr);
    /** Saves `Config` into "Main" in memory. */
    void saveMain();
    /** Writes the file (the destructor writes nothing); false with the text to show when that fails. */
    bool flush(QString *problem = nullptr);

    /**
     * Saves `Config` into "Main" and writes the file when the store then
     * differs from what the file held when it was read or last written (the
     * settings dialog's changes, a password sealed anew, the windows'
     * sections). Nothing is written when nothing changed.
     *
     * When another program (an editor) has changed the file since, its
     * version is not overwritten: it is read again, this run's changes are
     * carried over onto it where the other program left the entry as it was,
     * and `Config` takes its values. A change of this run to an entry that
     * the other program changed too is dropped, and the log names it.
     */
    bool save(QString *problem = nullptr);

    /**
     * Makes `token` the HTTP receiver's token and, when `writeFile`, writes it
     * sealed into the file at once (the other entries as they stand), so that
     * it holds from the first request on, also when the run is killed. False,
     * with the text to show, when the file cannot be written; a token that
     * cannot be sealed is kept for this run only.
     */
    bool keepNewHttpToken(const QString &token, bool writeFile, QString *problem = nullptr);

    /** A storage for the job manager window's section "Manager", writing into this store; it must not outlive this object. */
    std::unique_ptr<FormStorage> managerStorage(JobSpaceBinding &window);

    /**
     * Why the sealed value of the "Main" entry Config_`name` cannot be used
     * (this machine's key file cannot open it: a settings file moved from
     * another machine, a key file lost), naming the key file; empty when the
     * entry is missing, not sealed or opens. Such an entry reads as empty and
     * is kept as stored: it is never replaced without the operator.
     */
    QString unsealProblem(const QString &name);

    IniStore &store() { return m_store; }
    PasswordVault &vault() { return m_vault; }
    ConfigBinding &mainBinding() { return m_binding; }

private:
    void noteSynced();
    bool mergeWithDisk(QString *problem);

    IniStore m_store;
    IniStore m_synced; // the store as the file held it when last read or written
    FileStamp m_stamp; // the file's stamp then
    PasswordVault m_vault;
    ConfigBinding m_binding;
    FormStorage m_main;
};
