#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QSpinBox;
class QWidget;

/**
 * The words of the dialogs' checks at confirmation, and the way they point
 * the operator at the field concerned.
 */
namespace FieldCheck {

/** Each character with its code point: "鷗 (U+9DD7)、🎵 (U+1F3B5)". */
QString characterList(const QString &characters);

/** A field whose text holds `characters` that the file it is stored in cannot hold. */
QString notKeptText(const QString &field, const QString &characters);

/** Chosen files whose names hold `characters` that cannot be stored: they were not added. */
QString fileNamesNotKeptText(const QStringList &files, const QString &characters);

/**
 * The files of `files` whose names the settings and job files can hold
 * exactly; when some cannot be, a warning modal to `parent` names them and the
 * characters, and they are left out.
 */
QStringList filesKept(QWidget *parent, const QStringList &files);

/** A number field holding `value` (a stored value shown as it is) outside `minimum`..`maximum`. */
QString outOfRangeText(const QString &field, qint64 value, qint64 minimum, qint64 maximum);

/**
 * The number fields of a dialog as they were filled: a stored value outside
 * a field's range is shown as it is (the range widens to hold it), to be put
 * right before the dialog is confirmed; a field left as it showed keeps the
 * stored value exactly, also where it shows it rounded (seconds as minutes).
 */
class ShownNumbers
{
public:
    /** Shows `value` in `spin`, whose range is what it accepts. */
    void show(QSpinBox *spin, const QString &label, qint64 value);
    /** Whether `spin` holds other than what it showed. */
    bool changed(const QSpinBox *spin) const;
    /**
     * True when every field is inside its range; otherwise the first one that
     * is not gets the focus and a warning modal to `parent` names it.
     */
    bool inRange(QWidget *parent) const;

private:
    struct Field
    {
        QSpinBox *spin;
        QString label;
        int minimum;
        int maximum;
        int shown;
    };
    QList<Field> m_fields;
};

/** A text field to be checked at confirmation: the field, its label and the text it would store. */
struct TextField
{
    QWidget *field;
    QString label;
    QString text;
};

/**
 * True when the file can hold every text exactly; otherwise the first field
 * that it cannot gets the focus and a warning modal to `parent` names the
 * field and the characters.
 */
bool textsKept(QWidget *parent, const QList<TextField> &fields);

/** Shows the page that holds `field` (in every tab widget above it) and gives it the focus. */
void focusField(QWidget *field);

} // namespace FieldCheck
