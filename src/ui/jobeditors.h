#pragma once

#include <functional>

class QWidget;
class TJobItem;
class TJobProp;

/**
 * The two editing dialogs that the job commands open. Each opens modal to
 * `parent` without a nested event loop, so that a call in progress goes on
 * while it is open, and hands its outcome to `done` once it has closed. The
 * job manager window takes them through this interface; its tests answer
 * them with an implementation of their own.
 */
class JobEditors
{
public:
    virtual ~JobEditors() = default;

    /**
     * The job property dialog on `item` (read-only: without "OK"). `done(true)`
     * once the confirmed values have been written into the item; `done(false)`
     * when it was cancelled, was read-only, or the item was destroyed while
     * the dialog was open (nothing is written then).
     */
    virtual void EditJobProperties(QWidget *parent, TJobItem *item, bool readOnly,
                                   std::function<void(bool written)> done) = 0;

    /**
     * The settings dialog on a private copy of `config`; `done(true)` once
     * "設定" has copied it back into `config`, `done(false)` when nothing
     * changed. `config` outlives the dialog.
     */
    virtual void EditSettings(QWidget *parent, TJobProp &config, std::function<void(bool accepted)> done) = 0;
};
