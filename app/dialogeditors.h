#pragma once

#include "jobeditors.h"
#include "jobpropertydialog.h"
#include "settingseditor.h"

/** The job manager window's editing dialogs: the job property dialog and the settings dialog. */
class DialogEditors : public JobEditors
{
public:
    explicit DialogEditors(const SettingsEditor &settings) : m_settings(settings) {}

    void EditJobProperties(QWidget *parent, TJobItem *item, bool readOnly, std::function<void(bool written)> done) override
    {
        ::EditJobProperties(parent, item, readOnly, std::move(done));
    }

    void EditSettings(QWidget *parent, TJobProp &config, std::function<void(bool accepted)> done) override
    {
        m_settings.EditSettings(parent, config, std::move(done));
    }

private:
    const SettingsEditor &m_settings;
};
