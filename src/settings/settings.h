#pragma once

#include "formstorage.h"
#include "inistore.h"
#include "passwordvault.h"

#include <QString>
#include <QStringList>
#include <memory>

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

    /** A storage for the job manager window's section "Manager", writing into this store; it must not outlive this object. */
    std::unique_ptr<FormStorage> managerStorage(JobSpaceBinding &window);

    IniStore &store() { return m_store; }
    PasswordVault &vault() { return m_vault; }
    ConfigBinding &mainBinding() { return m_binding; }

private:
    IniStore m_store;
    PasswordVault m_vault;
    ConfigBinding m_binding;
    FormStorage m_main;
};
