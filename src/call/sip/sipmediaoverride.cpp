#include "sipmediaoverride.h"

#include "sipcore.h"

#include <QByteArray>
#include <QMetaObject>

#include <mediastreamer2/msticker.h>
#include <ortp/ortp.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

// The media graph's tick in milliseconds, for the calls of this process; 0
// keeps the stack's own (10 ms). Set before the first call starts.
std::atomic<int> g_mediaTickMs{0};

// Media tickers and RTP sessions made through this program's definitions.
std::atomic<int> g_tickersMade{0};
std::atomic<int> g_sessionsMade{0};

// Set on the media thread when a call's RTP stream has received the end of a
// telephone event (a key): the stack queues the key for its next iteration.
std::atomic<bool> g_keyArrived{false};
// Telephone events ended in RTP and not yet handed over as keys: a key that
// the stack hands over without one came as SIP INFO. Counted anew for each
// call (a process has one call at a time).
std::atomic<int> g_rtpKeysPending{0};

// The cores of this process, woken from the media thread.
std::mutex g_coresLock;
std::vector<SipCore *> g_cores;

} // namespace

bool mediaOverrideOff()
{
    static const bool off = [] {
        const QByteArray value = qgetenv("QUORLIN_NO_MEDIA_OVERRIDE");
        return !value.isEmpty() && value != "0";
    }();
    return off;
}

void setMediaTickMs(int ms)
{
    g_mediaTickMs = ms;
}

void clearRtpKeys()
{
    g_rtpKeysPending.store(0, std::memory_order_release);
}

// Takes one telephone event that ended in RTP, if there is one.
bool takeRtpKey()
{
    int pending = g_rtpKeysPending.load(std::memory_order_acquire);
    while (pending > 0) {
        if (g_rtpKeysPending.compare_exchange_weak(pending, pending - 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void addWakeableCore(SipCore *core)
{
    std::lock_guard<std::mutex> lock(g_coresLock);
    g_cores.push_back(core);
}

void removeWakeableCore(SipCore *core)
{
    std::lock_guard<std::mutex> lock(g_coresLock);
    g_cores.erase(std::remove(g_cores.begin(), g_cores.end(), core), g_cores.end());
}

// Asks every core of the process to iterate; safe from any thread.
void wakeStacks()
{
    std::lock_guard<std::mutex> lock(g_coresLock);
    for (SipCore *core : g_cores)
        QMetaObject::invokeMethod(core, [core] { core->iterate(); }, Qt::QueuedConnection);
}

namespace {

void onTelephoneEvent(RtpSession *, void *, void *, void *)
{
    g_rtpKeysPending.fetch_add(1, std::memory_order_acq_rel);
    g_keyArrived.store(true, std::memory_order_release);
}

// Sleeps until the ticker's next tick is due at `tickTime` (milliseconds on
// the ticker's clock, as the stack passes it), a little past it, so that the
// thread wakes once per tick (the stack's own wait rounds to whole
// milliseconds and often wakes twice). The clock is read as the stack reads
// it, under its lock: the stack may change it at any time.
int waitNextTick(void *data, uint64_t tickTime)
{
    // The tick that read a key's last packet is over: the key is in the
    // stack's queue now, and the stack need not wait for its next iteration.
    if (g_keyArrived.exchange(false, std::memory_order_acq_rel))
        wakeStacks();
    auto *ticker = static_cast<MSTicker *>(data);
    for (;;) {
        ms_mutex_lock(&ticker->cur_time_lock);
        const uint64_t now = ticker->get_cur_time_ptr(ticker->get_cur_time_data) - ticker->orig;
        ms_mutex_unlock(&ticker->cur_time_lock);
        const int64_t ahead = static_cast<int64_t>(tickTime - now);
        if (ahead <= 0)
            return static_cast<int>(-ahead);
        const int64_t ns = ahead * 1000000 + 500000;
        timespec pause{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        nanosleep(&pause, nullptr);
    }
}

// The stack's own definition of a function this program defines over it.
template <typename Function>
Function stackDefinition(const char *name)
{
    const auto function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!function)
        std::abort(); // the stack's libraries are linked in: cannot happen
    return function;
}

} // namespace

/*
 * Every RTP session of the stack is made here: the stack's own, with a
 * watch for the end of telephone events, so that a key wakes the stack's
 * iteration instead of waiting for it (see waitNextTick).
 */
extern "C" RtpSession *rtp_session_new(int mode)
{
    static const auto create = stackDefinition<RtpSession *(*)(int)>("rtp_session_new");
    RtpSession *session = create(mode);
    if (session && !mediaOverrideOff()) {
        rtp_session_signal_connect(session, "telephone-event", onTelephoneEvent, nullptr);
        g_sessionsMade.fetch_add(1, std::memory_order_relaxed);
    }
    return session;
}

/*
 * Every media graph of the stack runs on a ticker made here, which waits for
 * its ticks in waitNextTick (a key that arrived in RTP wakes the stack from
 * there). The stack ticks every 10 ms, waking its thread 100 times a second
 * for each call; a call that only sends a file in 20 ms packets and drops what
 * it receives does the same work in 20 ms ticks, with half the wake-ups. The
 * interval is set before any filter joins the ticker: the filters size their
 * buffers from it. The ticker's thread already runs: what it reads is set
 * under the locks it reads it under. (This reaches into the ticker's struct:
 * the package depends on the media library's version it was built with, see
 * cmake/QuorlinPackaging.cmake.)
 */
extern "C" MSTicker *ms_ticker_new_with_params(const MSTickerParams *params)
{
    static const auto create = stackDefinition<MSTicker *(*)(const MSTickerParams *)>("ms_ticker_new_with_params");
    MSTicker *ticker = create(params);
    if (!ticker || mediaOverrideOff())
        return ticker;
    const int tickMs = g_mediaTickMs.load();
    ms_mutex_lock(&ticker->lock);
    ms_mutex_lock(&ticker->cur_time_lock);
    if (tickMs > 0)
        ticker->interval = tickMs;
    ms_ticker_set_tick_func(ticker, waitNextTick, ticker);
    ms_mutex_unlock(&ticker->cur_time_lock);
    ms_mutex_unlock(&ticker->lock);
    g_tickersMade.fetch_add(1, std::memory_order_relaxed);
    return ticker;
}

int SipCore::mediaTickersMade()
{
    return g_tickersMade.load(std::memory_order_relaxed);
}

int SipCore::rtpSessionsMade()
{
    return g_sessionsMade.load(std::memory_order_relaxed);
}
