/*
 * Holds back dialog input that would not survive saving: texts and file names with characters that
 * cannot be kept, and numbers outside their range. The field checks stop at the first bad field,
 * bring it into view, warn and return false; file names are instead sorted into kept and refused
 * ones, with a single warning for all refused. ShownNumbers needs show() for a spin box before
 * changed() and inRange() can judge it.
 */
#include "fieldcheck.h"

#include "messagebox.h"
#include "textcodec.h"

#include <QCoreApplication>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

#include <limits>

namespace {
const char *const NotKept = QT_TRANSLATE_NOOP("FieldCheck",
    "「%1」に、保存できない文字があります: %2\n"
    "このままでは「?」や別の文字に変わって保存されるため、ほかの文字に書き換えてください。");
const char *const FileNamesNotKept = QT_TRANSLATE_NOOP("FieldCheck",
    "次のファイルは、名前に保存できない文字（%1）があるため、追加しませんでした。\n%2\n"
    "ファイルの名前をこの文字のない名前に変えてから、選び直してください。");
const char *const OutOfRange =
    QT_TRANSLATE_NOOP("FieldCheck", "「%1」の値 %2 は、使える範囲（%3～%4）の外です。範囲内の値に直してください。");
// Between the items of a list in a sentence.
const char *const ListSeparator = QT_TRANSLATE_NOOP("FieldCheck", "、");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(FieldCheck)
};
} // namespace

QString FieldCheck::characterList(const QString &characters)
{
    QStringList parts;
    for (qsizetype i = 0; i < characters.size();) {
        // A character above U+FFFF takes two units and must be listed as one: D83D DE00 gives
        // U+1F600 and moves on by 2. A surrogate without its partner is listed under its own code.
        const bool pair = characters.at(i).isHighSurrogate() && i + 1 < characters.size()
            && characters.at(i + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(characters.at(i), characters.at(i + 1)) : characters.at(i).unicode();
        const QString hex = QStringLiteral("%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        parts << QStringLiteral("%1 (U+%2)").arg(characters.mid(i, pair ? 2 : 1), hex);
        i += pair ? 2 : 1;
    }
    return parts.join(Texts::tr(ListSeparator));
}

QString FieldCheck::notKeptText(const QString &field, const QString &characters)
{
    return Texts::tr(NotKept).arg(field, characterList(characters));
}

QString FieldCheck::fileNamesNotKeptText(const QStringList &files, const QString &characters)
{
    return Texts::tr(FileNamesNotKept).arg(characterList(characters), files.join(u'\n'));
}

QStringList FieldCheck::filesKept(QWidget *parent, const QStringList &files)
{
    QStringList kept, refused;
    QString lost;
    for (const QString &file : files) {
        const QString chars = charactersNotKept(file);
        if (chars.isEmpty()) {
            kept << file;
            continue;
        }
        refused << file;
        lost = charactersNotKept(lost + chars); // each character once
    }
    if (!refused.isEmpty())
        MessageBox::warning(parent, fileNamesNotKeptText(refused, lost));
    return kept;
}

QString FieldCheck::outOfRangeText(const QString &field, qint64 value, qint64 minimum, qint64 maximum)
{
    return Texts::tr(OutOfRange).arg(field).arg(value).arg(minimum).arg(maximum);
}

void FieldCheck::ShownNumbers::show(QSpinBox *spin, const QString &label, qint64 value)
{
    const int minimum = spin->minimum();
    const int maximum = spin->maximum();
    const int shown = int(qBound(qint64(std::numeric_limits<int>::min()), value, qint64(std::numeric_limits<int>::max())));
    // setValue() limits a number to the box's range, so the range is widened first. A stored 90 in
    // a box for 1 to 60 would otherwise appear as 60; here it shows as 90, and the real limits are
    // kept for inRange(). Call this once per box: a second call would record the widened range as
    // the real one.
    spin->setRange(qMin(minimum, shown), qMax(maximum, shown));
    spin->setValue(shown);
    m_fields.append({spin, label, minimum, maximum, shown});
}

bool FieldCheck::ShownNumbers::changed(const QSpinBox *spin) const
{
    for (const Field &f : m_fields)
        if (f.spin == spin)
            return spin->value() != f.shown;
    // A box that was not passed to show() counts as changed.
    return true;
}

bool FieldCheck::ShownNumbers::inRange(QWidget *parent) const
{
    for (const Field &f : m_fields) {
        // Checked against the remembered limits and not the box's own, which show() may have
        // widened: the 90 from a range of 1 to 60 is refused here even if the user did not touch
        // it.
        if (f.spin->value() >= f.minimum && f.spin->value() <= f.maximum)
            continue;
        focusField(f.spin);
        MessageBox::warning(parent, outOfRangeText(f.label, f.spin->value(), f.minimum, f.maximum));
        return false;
    }
    return true;
}

bool FieldCheck::textsKept(QWidget *parent, const QList<TextField> &fields)
{
    for (const TextField &t : fields) {
        const QString lost = charactersNotKept(t.text);
        if (lost.isEmpty())
            continue;
        focusField(t.field);
        MessageBox::warning(parent, notKeptText(t.label, lost));
        return false;
    }
    return true;
}

void FieldCheck::focusField(QWidget *field)
{
    for (QWidget *w = field; w; w = w->parentWidget()) {
        // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is a page's
        // grandparent. The walk goes on to the top, which also switches the outer tabs when tab
        // widgets are nested.
        auto *pages = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
        if (pages && pages->indexOf(w) >= 0)
            pages->setCurrentWidget(w);
    }
    field->setFocus(Qt::OtherFocusReason);
}
