#pragma once

#include "sipcore.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

/** What the callee does with each incoming call. */
struct CalleeScript
{
    int port = 5062;
    QString transport = QStringLiteral("UDP");
    double answerAfter = 1.0;   ///< seconds from the INVITE to the answer
    int refuseCode = 0;         ///< a SIP final response instead of answering
    bool noAnswer = false;      ///< ring for ever
    double hangupAfter = -1;    ///< seconds from the answer to our BYE; < 0: never
    struct Key { QChar digit; double at; };
    QList<Key> keys;            ///< digits and their times after the answer
    bool dtmfInfo = false;
    QString recordFile;         ///< WAV file of what the callee hears
    QString codec;              ///< the only audio codec offered or accepted (e.g. opus); empty: the stack's list
    int calls = 1;              ///< end after this many calls have ended
    double exitAfter = -1;      ///< end after this many seconds in any case
    QString registrar;          ///< host:port to register with first; empty: none
    QString registerUser;
    QString registerPassword;
    QString dataDir;
};

/** The SIP test callee: one call at a time, on 127.0.0.1. */
class Callee : public QObject
{
    Q_OBJECT
public:
    explicit Callee(const CalleeScript &script, QObject *parent = nullptr);
    ~Callee() override;

    int port() const { return m_sip->boundPort(); }
    /** The summary printed at the end. */
    QJsonObject summary() const;

signals:
    void finished();

private:
    void onCallState(LinphoneCall *call, LinphoneCallState state);
    void answer();
    void streamsRunning();
    void callEnded(LinphoneCall *call);
    void startCallTimer(int delayMs, const std::function<void()> &action);
    void sendKey(QChar digit);
    void registerAccount();

    static constexpr qint64 MinKeyGapMs = 250;

    CalleeScript m_script;
    std::unique_ptr<SipCore> m_sip;
    LinphoneCall *m_call = nullptr;
    QList<QTimer *> m_callTimers;
    QElapsedTimer m_clock;
    int m_incoming = 0;
    int m_ended = 0;
    bool m_answered = false;
    bool m_streams = false;
    bool m_weHungUp = false;
    bool m_recording = false;
    QString m_hungUpBy = QStringLiteral("none");
    QString m_digitsSent;
    QString m_digitsHeard;
    QString m_from;
    QString m_codec; ///< of the last call whose audio flowed
    qint64 m_lastKeyAtMs = -1;
    qint64 m_inviteAtMs = -1;
    qint64 m_answeredAtMs = -1;
    qint64 m_endedAtMs = -1;
    int m_endCode = 0;
    QList<int> m_refused;
};
