#pragma once

#include "settingsservices.h"

#include <functional>

class QWidget;
class TJobProp;

/**
 * Opens the settings dialog for the job manager window's EditSettings: modal
 * to `parent` without a nested event loop, on a private copy of `config`,
 * which is copied back into `config` only when the dialog closes with "設定".
 */
class SettingsEditor
{
public:
    explicit SettingsEditor(SettingsServices services = {}) : m_services(std::move(services)) {}

    /**
     * `done(true)` once the confirmed settings are in `config`, `done(false)`
     * when the dialog was closed in any other way (then `config` is
     * unchanged). `config` must outlive the dialog.
     */
    void EditSettings(QWidget *parent, TJobProp &config, std::function<void(bool accepted)> done) const;

    const SettingsServices &services() const { return m_services; }

private:
    SettingsServices m_services;
};
