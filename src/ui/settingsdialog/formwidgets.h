#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

// Small helpers that the settings dialog's pages build their fields with.

/** Gives `widget` its object name (what tests and tools find it by) and its accessible name. */
template <typename W>
W *named(W *widget, const char *name, const QString &accessibleName)
{
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessibleName);
    return widget;
}

/** A label for `field`, named after it, whose mnemonic moves the focus there. */
inline QLabel *buddyLabel(const QString &text, QWidget *field, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(field->objectName() + QStringLiteral("Label"));
    label->setBuddy(field);
    return label;
}
