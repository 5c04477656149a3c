#pragma once

#include <QList>
#include <QString>
#include <functional>

class IniStore;
class PasswordVault;

/** The screen a window is on: its size in pixels and its logical pixels per inch. */
struct ScreenMetrics
{
    int width = 0;
    int height = 0;
    int pixelsPerInch = 96;
};

/** A rectangle in the window-placement terms: right and bottom are exclusive edges. */
struct PlacementRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const PlacementRect &) const = default;
};

/** A window's placement as it is saved: show command, flags and positions. */
struct WindowPlacement
{
    int showCmd = 1;  ///< 1 normal, 2 minimised, 3 maximised, ...
    int flags = 0;
    int minX = -1, minY = -1; ///< minimised position
    int maxX = -1, maxY = -1; ///< maximised position
    PlacementRect normal;     ///< the normal (restored) rectangle in screen pixels
    bool operator==(const WindowPlacement &) const = default;
};

enum class WindowShowState { Normal, Minimized, Maximized };

/** One column of a report list, with the defaults of a new column. */
struct ListColumn
{
    enum Alignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
    Alignment alignment = taLeftJustify;
    bool autoSize = false;
    QString caption;
    int imageIndex = -1;
    int maxWidth = 0;
    int minWidth = 0;
    int tag = 0;
    int width = 50;
    bool operator==(const ListColumn &) const = default;
};

/**
 * One stored value of a window: its entry name ("Component_Property"), its
 * kind, and how to take the value from the window and give it back.
 */
struct StoredProperty
{
    enum Kind { Integer, Boolean, Text, ProtectedText, Columns };
    QString name;
    Kind kind = Integer;
    std::function<int()> getInt;
    std::function<void(int)> setInt;
    std::function<bool()> getBool;
    std::function<void(bool)> setBool;
    std::function<QString()> getText;
    std::function<void(const QString &)> setText;
    std::function<QList<ListColumn>()> getColumns;
    std::function<void(const QList<ListColumn> &)> setColumns;

    static StoredProperty integer(QString name, std::function<int()> get, std::function<void(int)> set);
    static StoredProperty boolean(QString name, std::function<bool()> get, std::function<void(bool)> set);
    static StoredProperty text(QString name, std::function<QString()> get, std::function<void(const QString &)> set);
    /** A text kept in protected form (passwords): never written in the clear. */
    static StoredProperty password(QString name, std::function<QString()> get,
                                   std::function<void(const QString &)> set);
    /** A column list, stored as the section "<base>\<name>" and one section per column. */
    static StoredProperty columns(QString name, std::function<QList<ListColumn>()> get,
                                  std::function<void(const QList<ListColumn> &)> set);
};

/**
 * What a window gives to and takes from the settings store. A window (or a
 * stand-in for one that is never shown) implements it; FormStorage moves the
 * values between it and the store.
 */
class WindowBinding
{
public:
    virtual ~WindowBinding() = default;

    /** The window's placement now, for saving. */
    virtual WindowPlacement placement() const = 0;
    /** The screen the window is on now. */
    virtual ScreenMetrics screen() const = 0;
    /**
     * Moves the window to a stored placement (flags, minimised and maximised
     * positions, normal rectangle). A window whose border does not allow
     * resizing keeps its own size and is only moved; the window's own default
     * positioning is switched off so that the stored position holds. Called
     * only with a rectangle whose left edge lies left of its right edge.
     */
    virtual void applyPlacement(const WindowPlacement &placement) = 0;
    /** Sets the window's state from the stored show command. */
    virtual void applyShowState(WindowShowState state) = 0;
    /** The stored values, in the order they are saved and restored. */
    virtual QList<StoredProperty> storedProperties() = 0;

    /** Called while saving, after "FormVersion" and before the placement. */
    virtual void saveHandler(IniStore &store, const QString &basePath);
    /** Called at the end of a restore. */
    virtual void restoreHandler(const IniStore &store, const QString &basePath);
};

/**
 * The values of the job manager window that the settings keep: check marks and
 * bar visibility, pane sizes and the job list's columns. The window implements
 * the getters and setters; the entry names and their order are fixed here.
 */
class JobSpaceBinding : public WindowBinding
{
public:
    virtual bool actionShowStatusBarChecked() const = 0;
    virtual void setActionShowStatusBarChecked(bool checked) = 0;
    virtual bool actionShowToolBarChecked() const = 0;
    virtual void setActionShowToolBarChecked(bool checked) = 0;
    virtual int panelLeftWidth() const = 0;
    virtual void setPanelLeftWidth(int width) = 0;
    virtual int panelHeaderHeight() const = 0;
    virtual void setPanelHeaderHeight(int height) = 0;
    virtual bool statusBarVisible() const = 0;
    virtual void setStatusBarVisible(bool visible) = 0;
    /** Visibility of the tool bar area (stored as "ToolBarMain_Visible"). */
    virtual bool toolBarAreaVisible() const = 0;
    virtual void setToolBarAreaVisible(bool visible) = 0;
    virtual QList<ListColumn> listViewColumns() const = 0;
    virtual void setListViewColumns(const QList<ListColumn> &columns) = 0;

    QList<StoredProperty> storedProperties() override;
};

/**
 * Saves and restores one window's section ("Main\", "Manager\") in the store:
 * "FormVersion", the save handler, the placement entries (also under the name
 * with the screen suffix "(WxH)"), the stored properties in order and the
 * column sections; a restore applies them in the mirrored order and skips a
 * value that fails to convert, leaving that setting as it was.
 */
class FormStorage
{
public:
    /** Base path "Main\" and "Manager\" of the two windows. */
    static const QString MainBasePath;
    static const QString ManagerBasePath;

    /** `vault` opens and seals the password properties; may be none when there are none. */
    FormStorage(IniStore &store, QString basePath, WindowBinding &binding, PasswordVault *vault = nullptr);

    /** Writes the window's section into the store. */
    void save();
    /**
     * Applies the window's section from the store. A "FormVersion" below 0
     * applies nothing. A "FormVersion" that is not an integer applies nothing
     * and returns false with the conversion error in `error` ("'%s' is not a
     * valid integer value"), which the caller shows to the user.
     */
    bool restore(QString *error = nullptr);
    /**
     * For the window's destruction: saves when restore() was called during
     * this run (also when it refused the section) and save() not since, so a
     * window that was never shown leaves its sections as they were read.
     */
    void saveIfRestored();

private:
    void applyPlacement();
    void savePassword(const QString &path, const QString &password);
    void saveColumns(const QString &path, const QList<ListColumn> &columns);
    QList<ListColumn> readColumns(const QString &section, int count) const;

    IniStore &m_store;
    QString m_basePath;
    WindowBinding &m_binding;
    PasswordVault *m_vault;
    bool m_restoredUnsaved = false;
};
