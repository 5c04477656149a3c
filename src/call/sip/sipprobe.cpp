#include "sipprobe.h"

#include "job.h"
#include "sipcore.h"
#include "sipline.h"

#include <QCoreApplication>
#include <QPointer>

#include <linphone/factory.h>

namespace {

const char *const TextRegistered = QT_TRANSLATE_NOOP("SipProbe", "登録できました: サーバが %1 を登録しました");
const char *const TextUnauthorized = QT_TRANSLATE_NOOP("SipProbe", "ユーザ名またはパスワードが違います (SIP %1 %2)");
const char *const TextNoAnswer = QT_TRANSLATE_NOOP("SipProbe", "サーバから %1 秒以内に応答がありませんでした");
const char *const TextRefused = QT_TRANSLATE_NOOP("SipProbe", "サーバが登録を拒否しました (SIP %1 %2)");
const char *const TextNoAccount = QT_TRANSLATE_NOOP("SipProbe", "サーバとユーザ名を入力してください");
const char *const TextCannotStart = QT_TRANSLATE_NOOP("SipProbe", "SIP の通信を開始できません: %1");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SipProbe)
};


} // namespace

/** The probe's own callbacks on the line's SIP stack. */
struct SipRegistrationProbe::Hook
{
    LinphoneCore *core = nullptr;
    LinphoneCoreCbs *cbs = nullptr;

    Hook(LinphoneCore *lc, SipRegistrationProbe *probe) : core(lc)
    {
        cbs = linphone_factory_create_core_cbs(linphone_factory_get());
        linphone_core_cbs_set_user_data(cbs, probe);
        linphone_core_cbs_set_account_registration_state_changed(cbs, &Hook::onState);
        linphone_core_add_callbacks(core, cbs);
    }
    ~Hook()
    {
        linphone_core_remove_callbacks(core, cbs);
        linphone_core_cbs_unref(cbs);
    }

    static void onState(LinphoneCore *lc, LinphoneAccount *account, LinphoneRegistrationState state, const char *)
    {
        auto *probe = static_cast<SipRegistrationProbe *>(linphone_core_cbs_get_user_data(linphone_core_get_current_callbacks(lc)));
        if (!probe)
            return;
        const LinphoneErrorInfo *info = linphone_account_get_error_info(account);
        const int code = info ? linphone_error_info_get_protocol_code(info) : 0;
        const char *phrase = info ? linphone_error_info_get_phrase(info) : nullptr;
        const QString reason = QString::fromUtf8(phrase ? phrase : "");
        // Acted on from the event loop: the outcome ends the SIP stack, which
        // must not happen inside its own iteration.
        QMetaObject::invokeMethod(probe, [probe, state, code, reason] { probe->onRegistrationState(state, code, reason); },
                                  Qt::QueuedConnection);
    }
};

SipRegistrationProbe::SipRegistrationProbe(const QString &dataDir, QObject *parent) : QObject(parent), m_dataDir(dataDir)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish(false, Texts::tr(TextNoAnswer).arg((m_timeoutMs + 999) / 1000)); });
}

SipRegistrationProbe::~SipRegistrationProbe()
{
    m_hook.reset();
    m_line.reset();
}

void SipRegistrationProbe::start(const SipAccount &account)
{
    if (m_running)
        return;
    m_running = true;
    if (!account.configured()) {
        finish(false, Texts::tr(TextNoAccount));
        return;
    }
    // A port of its own: the account's port may be held by the program's line.
    SipAccount probeAccount = account;
    probeAccount.localPort = 0;
    m_line = std::make_unique<SipLine>(probeAccount, m_dataDir);
    try {
        // Selecting its own name starts the stack and sends the first REGISTER at its next iteration.
        m_line->SetSelectedDevice(m_line->deviceName());
    } catch (const std::exception &e) {
        finish(false, Texts::tr(TextCannotStart).arg(errorText(e)));
        return;
    }
    // Ending the stack waits for the server to take back the registration (or
    // for its silence): not on the window's thread.
    m_line->sipCore()->setEndsOffThread(true);
    m_hook = std::make_unique<Hook>(m_line->sipCore()->core(), this);
    m_timeout.start(m_timeoutMs);
}

void SipRegistrationProbe::onRegistrationState(int state, int code, const QString &reason)
{
    if (!m_running || !m_line)
        return;
    if (state == LinphoneRegistrationOk) {
        finish(true, Texts::tr(TextRegistered).arg(m_line->deviceName().section(u' ', 1)));
        return;
    }
    if (state != LinphoneRegistrationFailed)
        return;
    if (code == 401 || code == 407)
        finish(false, Texts::tr(TextUnauthorized).arg(code).arg(reason));
    else if (code == 0 || code == 408)
        finish(false, Texts::tr(TextNoAnswer).arg((m_timeoutMs + 999) / 1000)); // nothing came back from the server
    else
        finish(false, Texts::tr(TextRefused).arg(code).arg(reason));
}

void SipRegistrationProbe::finish(bool registered, const QString &text)
{
    if (!m_running)
        return;
    m_running = false;
    m_timeout.stop();
    // The outcome is told first: ending the stack waits for its unregistration.
    QMetaObject::invokeMethod(this, [this, registered, text] { emit finished(registered, text); }, Qt::QueuedConnection);
    // The stack goes from the event loop: this may run inside a handler of its signals.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_running) {
            m_hook.reset();
            m_line.reset();
        }
    }, Qt::QueuedConnection);
}

void testSipRegistration(QObject *owner, const TJobProp &settings, const QString &dataDir, int timeoutMs,
                         std::function<void(bool registered, const QString &text)> done)
{
    auto *probe = new SipRegistrationProbe(dataDir, owner);
    probe->setTimeoutMs(timeoutMs);
    QObject::connect(probe, &SipRegistrationProbe::finished, probe, [probe, done](bool registered, const QString &text) {
        probe->deleteLater();
        done(registered, text);
    });
    probe->start(SipAccount::fromConfig(settings));
}

QString sipDeviceNameFor(const TJobProp &settings)
{
    // The line's own naming, without starting its SIP stack.
    return SipLine(SipAccount::fromConfig(settings), QString()).deviceName();
}
