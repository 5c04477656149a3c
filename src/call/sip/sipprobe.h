#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class SipLine;
class TJobProp;
struct SipAccount;

/**
 * A connection test for a SIP account: registers it once with its server from
 * a short-lived SIP stack of its own (on a free local port, so that it never
 * takes the port of the program's running line), and reports the outcome in
 * words: registered, wrong user or password, no answer within the time-out,
 * or refused with the server's code and reason. It never blocks: finished()
 * comes once, from the event loop, after which the stack is gone. The
 * password is handed to the SIP stack only and never logged.
 */
class SipRegistrationProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 10000;

    /** `dataDir`: the folder the SIP stack may use (it writes nothing there but empty folders). */
    explicit SipRegistrationProbe(const QString &dataDir, QObject *parent = nullptr);
    ~SipRegistrationProbe() override;

    /** How long the server has to answer; DefaultTimeoutMs unless set. */
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    /** Starts the test of `account`; ignored while a test runs. */
    void start(const SipAccount &account);
    bool isRunning() const { return m_running; }

signals:
    /** The outcome; `text` says it for the operator. */
    void finished(bool registered, const QString &text);

private:
    void onRegistrationState(int state, int code, const QString &reason);
    void finish(bool registered, const QString &text);

    QString m_dataDir;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_running = false;
    std::unique_ptr<SipLine> m_line;
    struct Hook;
    std::unique_ptr<Hook> m_hook;
    QTimer m_timeout;
};

/**
 * Runs one SipRegistrationProbe on the SIP account of `settings` as a child of
 * `owner` (gone with it, so `done` never outlives the one who asked) and hands
 * its outcome to `done`.
 */
void testSipRegistration(QObject *owner, const TJobProp &settings, const QString &dataDir, int timeoutMs,
                         std::function<void(bool registered, const QString &text)> done);

/** The name the SIP line takes for the SIP account of `settings` ("SIP: user@server", or "SIP"). */
QString sipDeviceNameFor(const TJobProp &settings);
