#pragma once

#include "context.h"
#include "linedevice.h"
#include "speechengine.h"

#include <QObject>
#include <QTimer>

class NoticeMailer;

enum TCallState : uint8_t {
    csIdle = 0,
    csDialing = 1,
    csReady = 2,
    csMain = 3,
    csStopKey = 4,
    csStopped = 5,
    csOnHook = 6,
    csTimeover = 7,
    csCanceled = 8,
};

/**
 * The call engine: calls the numbers of one send-queue item through the line
 * device, plays its messages, takes the callee's keys, and records the outcome.
 * One call at a time, on the user-interface thread; its waits process events,
 * so the scheduler, operator commands and automation calls run inside a call.
 */
class CallEngine : public QObject, public LineEvents
{
    Q_OBJECT
public:
    CallEngine(Context &ctx, LineDevice &device, SpeechEngine &speech, QObject *parent = nullptr);
    ~CallEngine() override;

    void setMailer(NoticeMailer *mailer) { m_mailer = mailer; }

    /** The call sequence for one queue item (sets and clears ctx.CurrentItem). Errors of device preparation and dialling pass out. */
    void CallQueueItem(TJobItem *item);
    /** Dials one number and returns when the call has ended and is hung up. */
    void CallNumber(const QString &number);
    /** Ends whatever call there is; safe at any time. */
    void HangUp();
    /** The operator's cancel of the item being called; only while ctx.CurrentItem is set. */
    void RequestCancel();
    bool IsCalling() const;
    /** Writes a log line on the item being called; nothing at all without one. */
    void LogCall(const QString &text);

    TCallState CallState() const { return m_callState; }
    bool Interrupted() const { return m_interrupted; }

    LineDevice &device() { return m_device; }
    SpeechEngine &speech() { return m_speech; }

    // LineEvents
    void ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t device, uint32_t message,
                                 uint32_t param1, uint32_t param2, uint32_t param3) override;
    void ApdTapiDeviceTapiConnect() override;
    void ApdTapiDeviceTapiDTMF(QChar digit, int errorCode) override;
    void ApdTapiDeviceTapiFail() override;
    void ApdTapiDeviceTapiPortOpen() override;
    void ApdTapiDeviceTapiPortClose() override;

private:
    Context &m_ctx;
    LineDevice &m_device;
    SpeechEngine &m_speech;
    NoticeMailer *m_mailer = nullptr;
    TCallState m_callState = csIdle;
    bool m_interrupted = false;
    QTimer m_connectTimer;
};
