/*
 * Moves one window's settings between the window and an INI store, through a binding that supplies
 * getters, setters and screen data. A save writes a version, lets the binding's handler add
 * entries, then writes the placement and the stored properties; a restore checks the version first
 * and then feeds the values back the same way, with the handler last. Property kinds choose the
 * conversion, and passwords and column lists take paths of their own. A flag set by restore and
 * cleared by save decides whether the end of a window's life writes anything. Changes go into the
 * store object only; nothing here flushes it to disk.
 */
#include "formstorage.h"

#include "inistore.h"
#include "passwordvault.h"

#include <QRegularExpression>

namespace {

const QString FormVersionEntry = QStringLiteral("FormVersion");
const QString ShowCmdEntry = QStringLiteral("ShowCmd");
const QString FlagsEntry = QStringLiteral("Flags");
const QString PixelsPerInchEntry = QStringLiteral("PixelsPerInch");
const QString MinMaxPosEntry = QStringLiteral("MinMaxPos");
const QString NormPosEntry = QStringLiteral("NormPos");
const QString ScreenSuffixFormat = QStringLiteral("(%1x%2)");
// The order is left, top, right, bottom for the normal rectangle and minimised x, y, maximised x,
// y for the other text. readNumbers fills its targets by place, so writer and reader must keep the
// same order.
const QString PositionFormat = QStringLiteral("%1,%2,%3,%4");
const QString NoVaultText = QStringLiteral("no key store is set up");
const QString NotAnIntegerMessage = QStringLiteral("'%1' is not a valid integer value");

const QString CountEntry = QStringLiteral("Count");
const QString ItemSectionPrefix = QStringLiteral("Item");
const QString AlignmentEntry = QStringLiteral("Alignment");
const QString AutoSizeEntry = QStringLiteral("AutoSize");
const QString CaptionEntry = QStringLiteral("Caption");
const QString ImageIndexEntry = QStringLiteral("ImageIndex");
const QString MaxWidthEntry = QStringLiteral("MaxWidth");
const QString MinWidthEntry = QStringLiteral("MinWidth");
const QString TagEntry = QStringLiteral("Tag");
const QString WidthEntry = QStringLiteral("Width");
// The place in this list is the numeric value of ListColumn::Alignment, for writing as well as
// reading. Reordering one without the other would swap alignments: "taCenter" stands at index 2,
// as taCenter = 2 does in the enumeration.
const QStringList AlignmentNames{QStringLiteral("taLeftJustify"), QStringLiteral("taRightJustify"),
                                 QStringLiteral("taCenter")};

// A damaged "Count" must not make the list build millions of columns.
constexpr int MaxColumns = 1024;

const QString StatusBarCheckedEntry = QStringLiteral("ActionShowStatusBar_Checked");
const QString ToolBarCheckedEntry = QStringLiteral("ActionShowToolBar_Checked");
const QString PanelLeftWidthEntry = QStringLiteral("PanelLeft_Width");
const QString PanelHeaderHeightEntry = QStringLiteral("PanelHeader_Height");
const QString StatusBarVisibleEntry = QStringLiteral("StatusBar_Visible");
const QString ToolBarVisibleEntry = QStringLiteral("ToolBarMain_Visible");
const QString ColumnsEntry = QStringLiteral("ListView_Columns");

QString screenSuffix(const ScreenMetrics &screen)
{
    // A screen of 1920 by 1080 gives "(1920x1080)", which is appended straight to an entry name,
    // as in "NormPos(1920x1080)".
    return ScreenSuffixFormat.arg(screen.width).arg(screen.height);
}

// The numbers of a position text, separated by commas or blanks; a missing or
// unreadable number keeps the value in `into`.
void readNumbers(const QString &text, std::initializer_list<int *> into)
{
    // A run of separators counts as one, so "10, 20" and "10,20" read alike.
    static const QRegularExpression separators(QStringLiteral("[, ]+"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    auto target = into.begin();
    // An unreadable part still uses up its target: "10,x,30,40" sets the first, third and fourth
    // number and leaves the second alone. Parts beyond the last target are ignored, and a short
    // text leaves the remaining targets as they were.
    for (qsizetype i = 0; i < parts.size() && target != into.end(); ++i, ++target)
        if (const auto n = IniStore::toInteger(parts[i]))
            **target = *n;
}

// Calls the setter only when the entry exists and converts, so a missing or damaged entry leaves
// the target as it was. An entry that is present but empty is not missing: with toInteger it
// applies 0.
template <typename T>
void readValue(const IniStore &store, const QString &path, std::optional<T> (*convert)(const QString &),
               const std::function<void(T)> &apply)
{
    if (const auto raw = store.rawValue(path))
        if (const auto value = convert(*raw))
            apply(*value);
}

std::optional<int> toAlignment(const QString &text)
{
    // Accepts a name or its index and yields only 0 to 2, which is what makes the cast to
    // ListColumn::Alignment in readColumns valid.
    return IniStore::toEnumeration(text, AlignmentNames);
}

} // namespace

// The trailing backslash is part of the value, because entry paths are built by plain
// concatenation: "Main\" and "Flags" give "Main\Flags".
const QString FormStorage::MainBasePath = QStringLiteral("Main\\");
const QString FormStorage::ManagerBasePath = QStringLiteral("Manager\\");

// ---- StoredProperty ----------------------------------------------------

StoredProperty StoredProperty::integer(QString name, std::function<int()> get, std::function<void(int)> set)
{
    // The kind tells save and restore which getter and setter to call. The other function objects
    // stay empty, and calling an empty std::function throws, so kind and accessors must be set
    // together.
    StoredProperty p;
    p.name = std::move(name);
    p.kind = Integer;
    p.getInt = std::move(get);
    p.setInt = std::move(set);
    return p;
}

StoredProperty StoredProperty::boolean(QString name, std::function<bool()> get, std::function<void(bool)> set)
{
    StoredProperty p;
    p.name = std::move(name);
    p.kind = Boolean;
    p.getBool = std::move(get);
    p.setBool = std::move(set);
    return p;
}

StoredProperty StoredProperty::text(QString name, std::function<QString()> get,
                                    std::function<void(const QString &)> set)
{
    StoredProperty p;
    p.name = std::move(name);
    p.kind = Text;
    p.getText = std::move(get);
    p.setText = std::move(set);
    return p;
}

StoredProperty StoredProperty::password(QString name, std::function<QString()> get,
                                        std::function<void(const QString &)> set)
{
    // Uses the same accessors as a plain text; the kind alone sends the value through savePassword
    // and the vault. The window therefore handles the password in readable form.
    StoredProperty p = text(std::move(name), std::move(get), std::move(set));
    p.kind = ProtectedText;
    return p;
}

StoredProperty StoredProperty::columns(QString name, std::function<QList<ListColumn>()> get,
                                       std::function<void(const QList<ListColumn> &)> set)
{
    StoredProperty p;
    p.name = std::move(name);
    p.kind = Columns;
    p.getColumns = std::move(get);
    p.setColumns = std::move(set);
    return p;
}

// ---- WindowBinding -----------------------------------------------------

void WindowBinding::saveHandler(IniStore &, const QString &) {}
// Both handlers do nothing by default, so a binding overrides them only when it has extra entries
// to keep.
void WindowBinding::restoreHandler(const IniStore &, const QString &) {}

QList<StoredProperty> JobSpaceBinding::storedProperties()
{
    // The lambdas hold a bare pointer to this binding, so the list must not outlive it. The list
    // is built anew on each call, and the getters run only when save reaches their property.
    return {
        StoredProperty::boolean(StatusBarCheckedEntry, [this] { return actionShowStatusBarChecked(); },
                                [this](bool v) { setActionShowStatusBarChecked(v); }),
        StoredProperty::boolean(ToolBarCheckedEntry, [this] { return actionShowToolBarChecked(); },
                                [this](bool v) { setActionShowToolBarChecked(v); }),
        StoredProperty::integer(PanelLeftWidthEntry, [this] { return panelLeftWidth(); },
                                [this](int v) { setPanelLeftWidth(v); }),
        StoredProperty::integer(PanelHeaderHeightEntry, [this] { return panelHeaderHeight(); },
                                [this](int v) { setPanelHeaderHeight(v); }),
        StoredProperty::boolean(StatusBarVisibleEntry, [this] { return statusBarVisible(); },
                                [this](bool v) { setStatusBarVisible(v); }),
        StoredProperty::boolean(ToolBarVisibleEntry, [this] { return toolBarAreaVisible(); },
                                [this](bool v) { setToolBarAreaVisible(v); }),
        StoredProperty::columns(ColumnsEntry, [this] { return listViewColumns(); },
                                [this](const QList<ListColumn> &v) { setListViewColumns(v); }),
    };
}

// ---- FormStorage -------------------------------------------------------

FormStorage::FormStorage(IniStore &store, QString basePath, WindowBinding &binding, PasswordVault *vault)
    : m_store(store), m_basePath(std::move(basePath)), m_binding(binding), m_vault(vault)
{
}

void FormStorage::save()
{
    // Cleared first, so a later saveIfRestored does not save again unless another restore comes in
    // between.
    m_restoredUnsaved = false;
    const QString &base = m_basePath;
    // Zero passes the check in restore, which refuses only a negative or unreadable version.
    m_store.writeInteger(base + FormVersionEntry, 0);
    m_binding.saveHandler(m_store, base);

    const WindowPlacement p = m_binding.placement();
    const ScreenMetrics screen = m_binding.screen();
    const QString suffix = screenSuffix(screen);
    const QString minMax = PositionFormat.arg(p.minX).arg(p.minY).arg(p.maxX).arg(p.maxY);
    const QString norm =
        PositionFormat.arg(p.normal.left).arg(p.normal.top).arg(p.normal.right).arg(p.normal.bottom);
    // The positions go out twice, once under the name for this screen size and once under the
    // plain name. Going back to a known screen size finds the position used there, while an
    // unknown size falls back to the one saved last.
    m_store.writeInteger(base + ShowCmdEntry, p.showCmd);
    m_store.writeInteger(base + FlagsEntry, p.flags);
    m_store.writeInteger(base + PixelsPerInchEntry, screen.pixelsPerInch);
    m_store.writeString(base + MinMaxPosEntry + suffix, minMax);
    m_store.writeString(base + MinMaxPosEntry, minMax);
    m_store.writeString(base + NormPosEntry + suffix, norm);
    m_store.writeString(base + NormPosEntry, norm);

    for (const StoredProperty &prop : m_binding.storedProperties()) {
        const QString path = base + prop.name;
        switch (prop.kind) {
        case StoredProperty::Integer: m_store.writeInteger(path, prop.getInt()); break;
        case StoredProperty::Boolean: m_store.writeBoolean(path, prop.getBool()); break;
        case StoredProperty::Text: m_store.writeString(path, prop.getText()); break;
        case StoredProperty::ProtectedText: savePassword(path, prop.getText()); break;
        case StoredProperty::Columns: saveColumns(path, prop.getColumns()); break;
        }
    }
}

// Chooses between keeping, clearing and resealing the stored entry. The order of the checks
// matters: an empty password is settled first, then an unchanged one, and only a changed one needs
// sealing.
void FormStorage::savePassword(const QString &path, const QString &password)
{
    const auto stored = m_store.rawValue(path);
    const bool sealed = stored && PasswordVault::isProtected(*stored);
    if (password.isEmpty()) {
        // A sealed password that this run cannot open reads as empty; it is
        // kept as stored, so a run with another key (or none) loses nothing.
        if (sealed && !(m_vault && m_vault->unprotect(*stored)))
            return;
        // Reached when the stored text is not sealed or can be opened, so the empty value from the
        // window really means that there is no password.
        m_store.writeString(path, QString());
        return;
    }
    // An unchanged password keeps its sealed text, so an unchanged file stays byte for byte.
    if (sealed && m_vault && m_vault->unprotect(*stored) == password)
        return;
    // This reason stands when there is no vault; protect gets a pointer to it so that it can put
    // in its own.
    QString why = NoVaultText;
    if (const auto protectedForm = m_vault ? m_vault->protect(password, &why) : std::nullopt) {
        m_store.writeString(path, *protectedForm);
        return;
    }
    // Never in the clear, and never lost: the entry keeps what it held.
    if (stored && *stored == password)
        qCWarning(lcSettings).noquote() << "the password" << path << "cannot be protected:" << why
                                        << "- it stays unprotected as it was read";
    else
        qCWarning(lcSettings).noquote() << "the new password" << path << "cannot be protected:" << why
                                        << "- it is not saved, and the entry keeps its value";
    // Creates the entry even when sealing failed, but empty, so the password itself does not reach
    // the store.
    if (!stored)
        m_store.writeString(path, QString());
}

// Writes the count and one section per column, then removes the sections left over from a longer
// list.
void FormStorage::saveColumns(const QString &path, const QList<ListColumn> &columns)
{
    // With a backslash added, splitPath cuts at the end, and the first part is the whole path in
    // its normal form: "Main\ListView_Columns\" gives the section "Main\ListView_Columns". The
    // cleanup below compares this with section names, so doubled or leading backslashes must be
    // gone.
    const QString section = m_store.splitPath(path + u'\\').first;
    const QString countPath = section + u'\\' + CountEntry;
    // Must be read before the next line overwrites it. A missing or unreadable count becomes 0,
    // and then no section is treated as surplus.
    const int oldCount = IniStore::toInteger(m_store.rawValue(countPath).value_or(QString())).value_or(0);
    m_store.writeInteger(countPath, int(columns.size()));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const ListColumn &c = columns[i];
        const QString item = section + u'\\' + ItemSectionPrefix + QString::number(i) + u'\\';
        // The value is written by name; an alignment outside the list would give an empty text,
        // since value() does not fail on a bad index.
        m_store.writeString(item + AlignmentEntry, AlignmentNames.value(c.alignment));
        m_store.writeBoolean(item + AutoSizeEntry, c.autoSize);
        m_store.writeString(item + CaptionEntry, c.caption);
        m_store.writeInteger(item + ImageIndexEntry, c.imageIndex);
        m_store.writeInteger(item + MaxWidthEntry, c.maxWidth);
        m_store.writeInteger(item + MinWidthEntry, c.minWidth);
        m_store.writeInteger(item + TagEntry, c.tag);
        m_store.writeInteger(item + WidthEntry, c.width);
    }
    // The surplus sections are "Item<n>" for new count <= n < old count. Only
    // existing sections are looked at: counting up to a damaged old "Count"
    // could take billions of steps.
    const QString itemPrefix = section + u'\\' + ItemSectionPrefix;
    // sectionNames returns a list of its own, so erasing from the store does not disturb this
    // loop.
    for (const QString &name : m_store.sectionNames()) {
        if (!name.startsWith(itemPrefix, Qt::CaseInsensitive))
            continue;
        const QString digits = name.mid(itemPrefix.size());
        bool ok = false;
        const int i = digits.toInt(&ok);
        // Comparing the digits with the number written back admits only the spelling used above,
        // so "Item03" is not taken for "Item3". Going from 5 columns to 3 erases Item3 and Item4,
        // while an Item7 stays because it lies beyond the old count.
        if (ok && digits == QString::number(i) && i >= columns.size() && i < oldCount)
            m_store.eraseSection(name);
    }
}

bool FormStorage::restore(QString *error)
{
    const QString &base = m_basePath;
    // A shown window has restored its section even when the section is
    // refused below, so its end of life saves over the refused one.
    m_restoredUnsaved = true;
    // A section without this entry is accepted, and so is an empty one, which toInteger reads as
    // 0.
    if (const auto raw = m_store.rawValue(base + FormVersionEntry)) {
        const auto version = IniStore::toInteger(*raw);
        if (!version) {
            if (error)
                *error = NotAnIntegerMessage.arg(*raw);
            return false;
        }
        // Nothing is applied, yet this counts as success, so the caller gets no message.
        if (*version < 0)
            return true;
    }
    applyPlacement();

    for (const StoredProperty &prop : m_binding.storedProperties()) {
        const QString path = base + prop.name;
        switch (prop.kind) {
        case StoredProperty::Integer: readValue<int>(m_store, path, &IniStore::toInteger, prop.setInt); break;
        case StoredProperty::Boolean: readValue<bool>(m_store, path, &IniStore::toBoolean, prop.setBool); break;
        case StoredProperty::Text:
            // No conversion can fail here, so an entry that exists is applied even when it is
            // empty.
            if (const auto raw = m_store.rawValue(path))
                prop.setText(*raw);
            break;
        case StoredProperty::ProtectedText:
            if (const auto raw = m_store.rawValue(path)) {
                QString why = NoVaultText;
                std::optional<QString> password;
                // With a vault, the vault judges the text whether sealed or not. Without one, a
                // text that is not sealed is used as it stands, and a sealed one leaves the
                // password unset.
                if (m_vault)
                    password = m_vault->unprotect(*raw, &why);
                else if (!PasswordVault::isProtected(*raw))
                    password = *raw;
                if (!password)
                    qCWarning(lcSettings).noquote() << "the stored password" << path << "cannot be used:" << why
                                                    << "- it is kept as stored";
                // The window gets an empty password when the stored one cannot be opened.
                // savePassword relies on this: it meets the empty value next to a sealed text it
                // cannot open and keeps the entry.
                prop.setText(password.value_or(QString()));
            }
            break;
        case StoredProperty::Columns: {
            const QString section = m_store.splitPath(path + u'\\').first;
            // Without a stored section the window keeps the columns it has.
            if (!m_store.sectionExists(section))
                break;
            const auto count = m_store.rawValue(section + u'\\' + CountEntry);
            const auto n = count ? IniStore::toInteger(*count) : std::nullopt;
            // A missing, unreadable or too large count leaves the window's columns alone: 1024 is
            // accepted, 1025 is not. A count of 0 or below passes and sets an empty list, since
            // readColumns then runs no step.
            if (n && *n <= MaxColumns)
                prop.setColumns(readColumns(section, *n));
            break;
        }
        }
    }
    // Runs after the placement and the properties, so the handler sees the window with its
    // restored values. The early returns above skip it.
    m_binding.restoreHandler(m_store, base);
    return true;
}

// Builds exactly as many columns as counted, for a count above 0. Each starts with the defaults of
// ListColumn, so a missing item section still gives a column, with width 50 and no caption, and
// the later columns keep their places.
QList<ListColumn> FormStorage::readColumns(const QString &section, int count) const
{
    QList<ListColumn> columns;
    for (int i = 0; i < count; ++i) {
        ListColumn c;
        const QString item = section + u'\\' + ItemSectionPrefix + QString::number(i) + u'\\';
        readValue<int>(m_store, item + AlignmentEntry, &toAlignment,
                       [&](int v) { c.alignment = ListColumn::Alignment(v); });
        readValue<bool>(m_store, item + AutoSizeEntry, &IniStore::toBoolean, [&](bool v) { c.autoSize = v; });
        if (const auto caption = m_store.rawValue(item + CaptionEntry))
            c.caption = *caption;
        readValue<int>(m_store, item + ImageIndexEntry, &IniStore::toInteger, [&](int v) { c.imageIndex = v; });
        readValue<int>(m_store, item + MaxWidthEntry, &IniStore::toInteger, [&](int v) { c.maxWidth = v; });
        readValue<int>(m_store, item + MinWidthEntry, &IniStore::toInteger, [&](int v) { c.minWidth = v; });
        readValue<int>(m_store, item + TagEntry, &IniStore::toInteger, [&](int v) { c.tag = v; });
        readValue<int>(m_store, item + WidthEntry, &IniStore::toInteger, [&](int v) { c.width = v; });
        columns << c;
    }
    return columns;
}

// Restores the positions, when they fit this screen, and then the show state, which is applied in
// either case.
void FormStorage::applyPlacement()
{
    const QString &base = m_basePath;
    const ScreenMetrics screen = m_binding.screen();
    const QString suffix = screenSuffix(screen);
    // Prefers the entry for this screen size. The choice is made for each entry by itself, so one
    // position may come from the entry with the suffix and the other from the plain one.
    auto positionText = [&](const QString &entry) {
        auto text = m_store.rawValue(base + entry + suffix);
        return text ? text : m_store.rawValue(base + entry);
    };
    const auto minMax = positionText(MinMaxPosEntry);
    const auto norm = positionText(NormPosEntry);
    // A stored value that is not a number never matches the screen, so the placement is left alone.
    const auto storedPpi = IniStore::toInteger(m_store.rawValue(base + PixelsPerInchEntry)
                                                   .value_or(QString::number(screen.pixelsPerInch)));

    // Positions saved at another pixel density are not used: 96 stored against 120 on the screen
    // skips the block. A missing density entry was replaced by the screen's own value and so
    // matches.
    if ((minMax || norm) && storedPpi == screen.pixelsPerInch) {
        // Starting from the present placement lets numbers missing from the store keep their
        // current values. Its showCmd is also the present one; the stored command is applied
        // separately below.
        WindowPlacement p = m_binding.placement();
        readValue<int>(m_store, base + FlagsEntry, &IniStore::toInteger, [&](int v) { p.flags = v; });
        if (minMax)
            readNumbers(*minMax, {&p.minX, &p.minY, &p.maxX, &p.maxY});
        if (norm)
            readNumbers(*norm, {&p.normal.left, &p.normal.top, &p.normal.right, &p.normal.bottom});
        // A rectangle without width, such as "0,0,0,0", moves nothing, and the flags and the
        // minimised and maximised positions are dropped with it.
        if (p.normal.left < p.normal.right)
            m_binding.applyPlacement(p);
    }

    // A missing or unreadable command becomes 0 and ends in the default branch, as 1 does, so the
    // window is shown normally.
    const int showCmd = IniStore::toInteger(m_store.rawValue(base + ShowCmdEntry).value_or(QString())).value_or(0);
    switch (showCmd) {
    case 2: case 6: case 7: m_binding.applyShowState(WindowShowState::Minimized); break;
    case 3: m_binding.applyShowState(WindowShowState::Maximized); break;
    default: m_binding.applyShowState(WindowShowState::Normal); break;
    }
}

void FormStorage::saveIfRestored()
{
    // save clears the flag, so a second call does nothing until restore runs again.
    if (m_restoredUnsaved)
        save();
}
