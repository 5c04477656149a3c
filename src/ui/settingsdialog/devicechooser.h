#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QListWidget;
class QPushButton;

/**
 * The modal list of the line devices: OK (or a double-click) on a device
 * confirms it, "キャンセル" or Escape changes nothing.
 */
class TFormChooseDevice : public QDialog
{
    Q_OBJECT
public:
    /** Lists `names` with `current` preselected when it is one of them. */
    TFormChooseDevice(const QStringList &names, const QString &current, QWidget *parent = nullptr);

    /** The device selected in the list; empty without a selection. */
    QString chosen() const;

private:
    QListWidget *m_list;
    QPushButton *m_ok;
};

/**
 * Opens the device chooser modal to `parent` without a nested event loop;
 * `done(true, name)` once a device was confirmed, `done(false, {})` otherwise.
 */
void ChooseDevice(QWidget *parent, const QStringList &names, const QString &current,
                  std::function<void(bool confirmed, const QString &name)> done);

/**
 * The line selector's chooser for a windowed run: a call that finds no line
 * device asks the operator and cannot go on without the answer, so it waits
 * for the chooser, processing events as the call's other waits do (the
 * chooser itself opens with open(), and everything else goes on meanwhile).
 * `parent` gives the window to be modal to (none: the whole application);
 * once `abandoned` holds (the program is ending) the chooser closes and the
 * answer is none.
 */
std::function<QString(const QStringList &names)> waitingDeviceChooser(std::function<QWidget *()> parent,
                                                                      std::function<bool()> abandoned);
