/*
 * EditSettings returns as soon as the dialog is open; the finished handler later copies confirmed
 * settings back.
 */
#include "settingseditor.h"

#include "settingsdialog.h"

void SettingsEditor::EditSettings(QWidget *parent, TJobProp &config, std::function<void(bool accepted)> done) const
{
    auto *dialog = new TFormSetting(config, m_services, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The handler holds its own copy of `done`, as EditSettings has returned by then.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, &config, done](int result) {
        const bool accepted = result == QDialog::Accepted;
        if (accepted)
            config.Assign(dialog->settings());
        if (done)
            done(accepted);
    });
    dialog->open();
}
