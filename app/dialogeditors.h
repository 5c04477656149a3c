#pragma once

#include "jobeditors.h"
#include "jobpropertydialog.h"
#include "settingseditor.h"

#include <functional>

/**
 * The job manager window's editing dialogs: the job property dialog and the
 * settings dialog. What they write is passed on: a job written in its dialog
 * to `jobWritten` (the job file is saved soon after), accepted settings to
 * `settingsAccepted` (the settings file is written).
 */
class DialogEditors : public JobEditors
{
public:
    explicit DialogEditors(const SettingsEditor &settings, std::function<void()> jobWritten = {},
                           std::function<void()> settingsAccepted = {})
        : m_settings(settings), m_jobWritten(std::move(jobWritten)), m_settingsAccepted(std::move(settingsAccepted))
    {
    }

    void EditJobProperties(QWidget *parent, TJobItem *item, bool readOnly, std::function<void(bool written)> done) override
    {
        ::EditJobProperties(parent, item, readOnly, [this, done = std::move(done)](bool written) {
            if (written && m_jobWritten)
                m_jobWritten();
            if (done)
                done(written);
        });
    }

    void EditSettings(QWidget *parent, TJobProp &config, std::function<void(bool accepted)> done) override
    {
        m_settings.EditSettings(parent, config, [this, done = std::move(done)](bool accepted) {
            if (accepted && m_settingsAccepted)
                m_settingsAccepted();
            if (done)
                done(accepted);
        });
    }

private:
    const SettingsEditor &m_settings;
    std::function<void()> m_jobWritten;
    std::function<void()> m_settingsAccepted;
};
