#include "callengine.h"

#include "jobjournal.h"

#include "calllog.h"
#include "noticemail.h"
#include "numbercheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>

#include <limits>

Q_LOGGING_CATEGORY(lcCall, "quorlin.call")

namespace {
// Log lines of the call sequence and the call state machine.
const QString TextNumberHeader = QStringLiteral("==== %1 ====");
const char *const TextStoppedByCallee = QT_TRANSLATE_NOOP("CallEngine", "連絡相手'%1'が繰り返しを停止しました");
const char *const TextCanceledByCaller = QT_TRANSLATE_NOOP("CallEngine", "連絡者がキャンセルしました");
const char *const TextNotContacted = QT_TRANSLATE_NOOP("CallEngine", "'%1'と連絡がとれませんでした");
const char *const TextAnsweredNotStopped = QT_TRANSLATE_NOOP("CallEngine", "'%1'は応答しましたが、9と#で停止されませんでした");
const char *const TextDialing = QT_TRANSLATE_NOOP("CallEngine", "[%1]にダイヤルしています。");
const char *const TextCallError = QT_TRANSLATE_NOOP("CallEngine", "コール中に例外が発生しました[%1]");
const char *const TextUnknownError = QT_TRANSLATE_NOOP("CallEngine", "不明なエラー");
const char *const TextUnexpectedState = QT_TRANSLATE_NOOP("CallEngine", "想定外の状態(%1)です");
const char *const TextKeyStar = QT_TRANSLATE_NOOP("CallEngine", "Press '*'が押されました");
const char *const TextKeyHash = QT_TRANSLATE_NOOP("CallEngine", "'#'が押されました");
const char *const TextKeyOther = QT_TRANSLATE_NOOP("CallEngine", "'%1'が押されました");
// The line's own status lines read the same in every language: the English
// is their text in a Japanese run too.
const char *const TextFirstStatus = QT_TRANSLATE_NOOP("CallEngine", "First Status Message");
const char *const TextLastStatus = QT_TRANSLATE_NOOP("CallEngine", "Last Status Message");
const char *const TextNotPhoneOptimized = QT_TRANSLATE_NOOP("CallEngine", "SAPI Engine is not phone optimized");
const char *const TextAnswerTimeout = QT_TRANSLATE_NOOP("CallEngine", "制限時間内に、受話が確認できませんでした。");
const char *const TextCallTooLong = QT_TRANSLATE_NOOP("CallEngine", "通話が最大の長さ (%1分) に達したので切断しました");
const char *const TextLineEnded = QT_TRANSLATE_NOOP("CallEngine", "回線が呼び出しを終了しました (%1, コード %2)");
const char *const TextNotANumber = QT_TRANSLATE_NOOP("CallEngine", "番号ではないのでダイヤルしません: %1");
const char *const TextTapiFailed = QT_TRANSLATE_NOOP("CallEngine", "TAPI failed");
const char *const TextPortOpen = QT_TRANSLATE_NOOP("CallEngine", "TAPI port open");
const char *const TextPortClose = QT_TRANSLATE_NOOP("CallEngine", "TAPI port close");
// Result lines of the ending notice.
const char *const NoticeStoppedByCallee = QT_TRANSLATE_NOOP("CallEngine", "%1 連絡相手'%2'が繰り返しを停止しました");
const char *const NoticeCanceledByCaller = QT_TRANSLATE_NOOP("CallEngine", "連絡者ユーザがキャンセルしました");

const QString NoticeSeparator = QStringLiteral("\r\n--\r\n");

// Four clock ticks of 55 ms: how long speech gets to fall silent after a disconnect.
constexpr int DisconnectSettleMs = 220;
constexpr int PhoneErrorCode = -1;
} // namespace

CallEngine::CallEngine(Context &ctx, LineDevice &device, SpeechEngine &speech, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_device(device), m_speech(speech)
{
    m_connectTimer.setSingleShot(true);
    // A coarse timer of 20 s or more fires up to half a second early or late: a
    // callee pressing 1 just inside the limit would be cut off.
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, &CallEngine::ConnectTimerTimer);
    m_callLimit.setSingleShot(true);
    connect(&m_callLimit, &QTimer::timeout, this, &CallEngine::CallLimitTimer);
    m_device.setEvents(this);
    m_device.setErrorReport([this](const QString &text) { m_ctx.ReportError(text); });
    LineDevice *line = &m_device;
    m_speech.setSinkResolver([line](int id) { return line->audioSink(id); });
}

CallEngine::~CallEngine()
{
    m_device.setEvents(nullptr);
    m_device.setErrorReport({});
    m_speech.setSinkResolver({});
}

// ---------------------------------------------------------------------------
// Call sequence

void CallEngine::CallQueueItem(TJobItem *item)
{
    if (!item)
        return;
    // CurrentItem marks the call sequence for other commands; it must be
    // cleared on every way out, errors included.
    struct CurrentItemGuard {
        CallEngine *engine;
        ~CurrentItemGuard()
        {
            engine->m_ctx.CurrentItem = nullptr;
            emit engine->callingChanged(false);
        }
    };
    m_ctx.CurrentItem = item;
    emit callingChanged(true);
    CurrentItemGuard guard{this};

    selectDeviceAndVoice();

    const QStringList numbers = item->NumberList.toStringList();
    for (const QString &number : numbers) {
        // A terminating application dials nothing more: each call would end at
        // once anyway, and the operator has asked the program to end.
        if (m_ctx.Terminated())
            break;
        LogCall(TextNumberHeader.arg(number));
        CallNumber(number);
        if (item->ExitCode == jeReceiver || item->ExitCode == jeCaller) {
            finishItem(item, number);
            break;
        }
        // A callee who pressed 1 heard the message: reached, if not stopping the calls.
        LogCall(CallEngine::tr(m_heardMain ? TextAnsweredNotStopped : TextNotContacted).arg(number));
    }
}

void CallEngine::selectDeviceAndVoice()
{
    m_device.SetSelectedDevice(m_ctx.Config.Device);
    const int count = m_speech.VoiceCount();
    for (int i = 0; i < count; ++i) {
        if (m_speech.VoiceName(i) == m_ctx.Config.SpeechVoice) {
            m_speech.SetCurrentVoice(i);
            break;
        }
    }
}

void CallEngine::finishItem(TJobItem *item, const QString &number)
{
    const TJobExitCode code = item->ExitCode;
    LogCall(code == jeReceiver ? CallEngine::tr(TextStoppedByCallee).arg(number) : CallEngine::tr(TextCanceledByCaller));
    const QString notice = noticeText(code, number);
    // The job may have been freed during the call (a job file read by the
    // operator); its tracked Parent is then none.
    if (TJobItem *job = item->Parent()) {
        job->ExitCode = code;
        m_ctx.JobsChanged();
        // The result is what the call was for: it goes to the journal at once
        // (without waiting here; the call goes on to its end), before the next save.
        if (m_ctx.Journal)
            m_ctx.Journal->commitLater({job}, {}, [](bool ok, const QString &why) {
                if (!ok)
                    qCWarning(lcCall).noquote() << "the result of the call could not be stored yet:" << why
                                                  << "- the next save of the job file holds it";
            });
    }
    m_ctx.PostRefreshView();
    if (item->EnableEndingNotice)
        SendEndingNotice(notice);
    if (TJobItem *job = item->Parent())
        emit jobFinished(job, code, number);
}

QString CallEngine::noticeText(TJobExitCode code, const QString &number) const
{
    const QString now = DateTimeText(Now());
    const QString result = code == jeReceiver ? CallEngine::tr(NoticeStoppedByCallee).arg(now, number)
                                              : now + u' ' + CallEngine::tr(NoticeCanceledByCaller);
    const TJobItem *item = m_ctx.CurrentItem;
    return result + NoticeSeparator + (item ? item->SummaryText() : QString());
}

void CallEngine::SendEndingNotice(const QString &text)
{
    if (!m_mailer || m_ctx.Config.SMTPHost.isEmpty() || !m_ctx.CurrentItem)
        return;
    // The mail goes out while calls go on. Its failure is written with the
    // call's lines while the call is still on, otherwise in the job's log.
    const TJobItemRef copy(m_ctx.CurrentItem);
    const TJobItemRef job(m_ctx.CurrentItem->Parent());
    m_mailer->SendEndingNotice(m_ctx.Config, m_ctx.CurrentItem->EndingMailAddress.toString(), text,
                               [self = QPointer<CallEngine>(this), copy, job](const QString &error) {
                                   if (error.isEmpty() || !self)
                                       return;
                                   if (copy && copy.get() == self->m_ctx.CurrentItem)
                                       self->LogCall(error);
                                   else if (job)
                                       self->m_ctx.WriteLog(job.get(), error);
                               });
}

// ---------------------------------------------------------------------------
// One call

QString CallEngine::DialString(const QString &number)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(number).hasMatch())
        return number;
    QString out = number;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= u'０' && u <= u'９')
            c = QChar(u - u'０' + u'0');
        else if (u == u'＋' || u == u'＃' || u == u'＊')
            c = QChar(u - 0xFEE0); // the full-width forms lie 0xFEE0 above ASCII
        else if (u == u'－' || u == u'‐' || u == u'‑' || u == u'‒' || u == u'–' || u == u'—' || u == u'−' || u == u'ー'
                 || u == u'ｰ')
            c = u'-';
        else if (u == u'\u3000')
            c = u' ';
    }
    return out;
}

void CallEngine::CallNumber(const QString &given)
{
    // Checked again here, whatever door or file the number came through: only
    // a number as the checker rebuilt it reaches the line.
    QString why;
    const std::optional<NumberCheck::Number> checked = NumberCheck::parse(given, &why);
    if (!checked) {
        qCWarning(lcCall).noquote() << "not dialled:" << why;
        LogCall(CallEngine::tr(TextNotANumber).arg(why));
        return;
    }
    const QString number = checked->kind == NumberCheck::Number::Sip ? checked->text : given;
    m_callState = csDialing;
    m_callOver = false;
    m_heardMain = false;
    StartConnectTimer();
    // Never wrapping round into an immediate end: a limit beyond what a timer holds waits as long as it can.
    const double limitMs = qMax(1, m_ctx.Config.MaxCallMinutes) * 60000.0 * timeScale();
    m_callLimit.setInterval(limitMs >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : qMax(1, qRound(limitMs)));
    m_callLimit.start();
    LogCall(CallEngine::tr(TextDialing).arg(number));
    m_outcome.begin();
    emit callStarted(number);
    try {
        m_device.DialNumber(DialString(number));
    } catch (...) {
        StopConnectTimer();
        m_callLimit.stop();
        m_callState = csIdle;
        emit callEnded(number, CallOutcome::Failed);
        throw;
    }
    m_device.SetDigitStopsWave(true);
    try {
        runCallLoop();
    } catch (const std::exception &e) {
        m_outcome.failed();
        LogCall(CallEngine::tr(TextCallError).arg(errorText(e)));
    } catch (...) {
        m_outcome.failed();
        LogCall(CallEngine::tr(TextCallError).arg(CallEngine::tr(TextUnknownError)));
    }
    HangUp();
    emit callEnded(number, m_outcome.outcome(m_ctx.CurrentItem ? m_ctx.CurrentItem->ExitCode : jeNone));
}

void CallEngine::runCallLoop()
{
    static const TWaveMessages noMessages;
    for (;;) {
        if (m_device.CallAborted() || m_ctx.Terminated() || m_callOver)
            return;
        // The item is read afresh on every pass: commands running inside the
        // waits may edit its messages.
        const TWaveMessages &messages = m_ctx.CurrentItem ? m_ctx.CurrentItem->WaveMessages : noMessages;
        const TCallState state = m_callState;
        const quint64 playsBefore = m_playCount;
        switch (state) {
        case csDialing:
        case csStopKey:
            break;
        case csReady:
            PlayMessages(messages.ReadyMessage);
            break;
        case csMain:
            PlayMessages(messages.MainMessage);
            if (!m_interrupted) {
                PlayMessages(messages.MainMessage);
                if (!m_interrupted)
                    m_callState = csOnHook;
            }
            break;
        case csStopped:
            m_device.SetDigitStopsWave(false);
            PlayMessages(messages.StoppedMessage);
            return;
        case csOnHook:
            PlayMessageText(m_ctx.Config.OnHookMessage);
            if (m_callState == csOnHook)
                return;
            break;
        case csTimeover:
            // Only a callee who answered hears why the call ends; a call that
            // never connected has nobody to play it to.
            if (m_device.CallProgress() == LINECALLSTATE_CONNECTED)
                PlayMessageText(m_ctx.Config.TimeoverMessage);
            return;
        case csCanceled:
            if (m_device.CallProgress() == LINECALLSTATE_CONNECTED)
                PlayMessageText(m_ctx.Config.CanceledMessage);
            return;
        default:
            LogCall(CallEngine::tr(TextUnexpectedState).arg(int(state)));
            return;
        }
        // A pass that played nothing and changed nothing would only repeat
        // itself, and only an event can change that: block until one arrives.
        if (m_callState == state && m_playCount == playsBefore && !m_device.CallAborted()
            && !m_ctx.Terminated() && !m_callOver)
            waitForEvents();
        else
            processPendingEvents();
    }
}

void CallEngine::HangUp()
{
    StopConnectTimer();
    m_callLimit.stop();
    StopPlayback();
    m_device.AbortCall();
    m_callState = csIdle;
}

void CallEngine::RequestCancel()
{
    if (!m_ctx.CurrentItem)
        return;
    m_ctx.CurrentItem->ExitCode = jeCaller;
    if (m_callState >= csReady && m_callState <= csTimeover) {
        m_callState = csCanceled;
        m_interrupted = true;
    } else {
        HangUp();
    }
}

bool CallEngine::IsCalling() const
{
    return m_device.CallProgress() != LINECALLSTATE_IDLE;
}

void CallEngine::LogCall(const QString &text)
{
    if (m_ctx.CurrentItem)
        m_ctx.WriteLog(m_ctx.CurrentItem, text);
}

void CallEngine::StartConnectTimer()
{
    m_connectTimer.stop();
    const int seconds = m_ctx.CurrentItem ? m_ctx.CurrentItem->OffHookTimeOut : 0;
    if (seconds <= 0)
        return; // no answer time-out at all
    // A time-out longer than a timer holds (about 24 days) waits as long as it
    // can; it must never wrap round into an immediate time-out.
    const double ms = seconds * 1000.0 * timeScale();
    const double maxMs = std::numeric_limits<int>::max();
    m_connectTimer.setInterval(ms >= maxMs ? std::numeric_limits<int>::max() : qMax(1, qRound(ms)));
    m_connectTimer.start();
}

void CallEngine::StopConnectTimer()
{
    m_connectTimer.stop();
}

void CallEngine::ConnectTimerTimer()
{
    StopConnectTimer();
    LogCall(CallEngine::tr(TextAnswerTimeout));
    m_callState = csTimeover;
    m_interrupted = true;
}

void CallEngine::CallLimitTimer()
{
    const int minutes = qMax(1, m_ctx.Config.MaxCallMinutes);
    qCWarning(lcCall).noquote() << "a call reached the longest a call may last," << minutes << "minutes, and is hung up";
    LogCall(CallEngine::tr(TextCallTooLong).arg(minutes));
    m_callOver = true;
    m_interrupted = true;
}

// ---------------------------------------------------------------------------
// Device events

void CallEngine::ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t device, uint32_t message,
                                         uint32_t param1, uint32_t param2, uint32_t param3)
{
    Q_UNUSED(device);
    Q_UNUSED(param3);
    if (first)
        LogCall(CallEngine::tr(TextFirstStatus));
    else if (last)
        LogCall(CallEngine::tr(TextLastStatus));
    else
        LogCall(m_device.StatusText(message, param1, param2));
    if (message == LINE_CALLSTATE)
        m_outcome.status(param1, param2);

    if (message != LINE_CALLSTATE || !m_ctx.Config.UseSAPI)
        return;
    if (param1 == LINECALLSTATE_CONNECTED) {
        if (!m_speech.IsPhoneOptimized(m_speech.CurrentVoice()))
            throw ESapiPhoneError(CallEngine::tr(TextNotPhoneOptimized), PhoneErrorCode);
        m_speech.SetAudioOutput(m_device.LineWaveOutId());
    } else if (param1 == LINECALLSTATE_DISCONNECTED) {
        m_speech.StopSpeaking();
        waitMilliseconds(qRound(DisconnectSettleMs * timeScale()));
        m_speech.SetAudioOutput(0);
    }
}

void CallEngine::ApdTapiDeviceTapiConnect()
{
    if (m_device.CallProgress() == LINECALLSTATE_CONNECTED) {
        m_outcome.connected();
        m_callState = csReady;
    }
}

void CallEngine::ApdTapiDeviceTapiDTMF(QChar digit, int errorCode)
{
    Q_UNUSED(errorCode);
    if (digit.unicode() == 0 || digit == u' ')
        return;
    if (digit == u'*')
        LogCall(CallEngine::tr(TextKeyStar));
    else if (digit == u'#')
        LogCall(CallEngine::tr(TextKeyHash));
    else
        LogCall(CallEngine::tr(TextKeyOther).arg(digit));

    switch (m_callState) {
    case csReady:
        if (digit == u'1') {
            m_callState = csMain;
            m_heardMain = true;
            StopConnectTimer();
            m_interrupted = true;
        }
        break;
    case csMain:
        if (digit == u'9') {
            m_callState = csStopKey;
        } else if (digit == u'*') {
            m_interrupted = true;
        }
        break;
    case csStopKey:
        if (digit == u'#') {
            m_callState = csStopped;
            if (m_ctx.CurrentItem)
                m_ctx.CurrentItem->ExitCode = jeReceiver;
            m_interrupted = true;
        } else if (digit != u'9') {
            m_callState = csMain;
        }
        break;
    default:
        break;
    }
}

void CallEngine::ApdTapiDeviceTapiFail()
{
    m_outcome.failed();
    LogCall(CallEngine::tr(TextTapiFailed));
    // The line has given the call up for good (declined, busy, unknown, after
    // its own retries): nobody can answer it any more, so the attempt ends now
    // and the line is free for the next number or job, rather than idling
    // until the answer time-out.
    const LineFailure &failure = m_device.finalFailure();
    const QString reason = failure.reason.isEmpty() ? QStringLiteral("failed") : failure.reason;
    qCInfo(lcCall).noquote() << "the line ended the call:" << reason << "code" << failure.code;
    LogCall(CallEngine::tr(TextLineEnded).arg(reason).arg(failure.code));
    StopConnectTimer();
    m_callOver = true;
}

void CallEngine::ApdTapiDeviceTapiPortOpen()
{
    LogCall(CallEngine::tr(TextPortOpen));
}

void CallEngine::ApdTapiDeviceTapiPortClose()
{
    LogCall(CallEngine::tr(TextPortClose));
}

// ---------------------------------------------------------------------------
// Waiting

void CallEngine::processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CallEngine::waitForEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void CallEngine::waitMilliseconds(int ms)
{
    if (m_ctx.Terminated() || ms <= 0)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&m_ctx, &Context::terminating, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}
