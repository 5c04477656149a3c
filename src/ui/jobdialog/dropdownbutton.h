#pragma once

#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;

/**
 * A push button with a drop-down arrow beside it: the button does its own
 * command, the arrow (or Alt+Down on the button) drops `menu` down under it.
 * The menu opens with popup(), never with a nested event loop, so a call
 * in progress goes on while it is open.
 */
class DropDownButton : public QWidget
{
    Q_OBJECT
public:
    DropDownButton(const QString &text, QMenu *menu, QWidget *parent = nullptr);

    QPushButton *button() const { return m_button; }
    QToolButton *arrow() const { return m_arrow; }
    QMenu *menu() const { return m_menu; }

    /** Drops the menu down under the button. */
    void showMenu();

signals:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPushButton *m_button;
    QToolButton *m_arrow;
    QMenu *m_menu;
};
