/*
 * Joins a command button and a drop-down arrow into one widget. A click on the button is passed on
 * as the widget's own signal, while the arrow, Alt+Down and F4 all end in showMenu(). Focus and
 * key presses belong to the inner button, so the two keys are caught by an event filter installed
 * on it.
 */
#include "dropdownbutton.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

// The menu is kept as a plain pointer and not reparented, so its owner must let it outlive this
// widget.
DropDownButton::DropDownButton(const QString &text, QMenu *menu, QWidget *parent)
    : QWidget(parent)
    , m_button(new QPushButton(text, this))
    , m_arrow(new QToolButton(this))
    , m_menu(menu)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_arrow);

    m_button->setAccessibleName(text);
    const QString menuHint = tr("Alt+↓: メニュー");
    m_button->setAccessibleDescription(menuHint);
    m_button->setToolTip(menuHint);
    m_button->installEventFilter(this);
    setFocusProxy(m_button);

    // The arrow is a second way to what Alt+Down on the button does, so Tab
    // passes it by.
    m_arrow->setArrowType(Qt::DownArrow);
    m_arrow->setFocusPolicy(Qt::NoFocus);
    m_arrow->setAccessibleName(text + u' ' + menu->title());
    m_arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    connect(m_button, &QPushButton::clicked, this, &DropDownButton::clicked);
    connect(m_arrow, &QToolButton::clicked, this, &DropDownButton::showMenu);
}

void DropDownButton::showMenu()
{
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

bool DropDownButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) || key->key() == Qt::Key_F4) {
            showMenu();
            // Returning true keeps the key from the button itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
