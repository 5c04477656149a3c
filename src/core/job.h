#pragma once

#include "ansistring.h"
#include "datetime.h"
#include "error.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <vector>

enum TJobStatus : uint8_t { jsStart = 0, jsPause = 1, jsStop = 2 };
enum TJobExitCode : uint8_t { jeNone = 0, jeReceiver = 1, jeCaller = 2, jeTimeout = 3 };

/** Display names of TJobStatus: "開始", "一時停止", "停止". */
QString JobStatusNames(TJobStatus status);
/** Identifiers as stored in the job file: "jsStart" ... / "jeNone" ... */
QString JobStatusIdent(TJobStatus status);
QString JobExitCodeIdent(TJobExitCode code);
/** Parses an identifier without regard to ASCII case; false when it names no value. */
bool parseJobStatus(const QString &ident, TJobStatus &out);
bool parseJobExitCode(const QString &ident, TJobExitCode &out);
bool parseJobStatus(QLatin1String ident, TJobStatus &out);
bool parseJobExitCode(QLatin1String ident, TJobExitCode &out);

/** Comma text of a string list (the one-line form of the telephone numbers). */
QString CommaText(const QStringList &list);
QString CommaText(const AnsiStringList &list);
/** Sets a list from comma text: blanks separate items as commas do. */
QStringList fromCommaText(const QString &text);

/** The four message lists of a job or of the settings. */
class TWaveMessages
{
public:
    QStringList ReadyMessage;
    QStringList RegistedMessage;
    QStringList MainMessage;
    QStringList StoppedMessage;

    void CopyFrom(const TWaveMessages &source) { *this = source; }
    bool operator==(const TWaveMessages &) const = default;
};

/** The global settings; `Config` is the one instance of the running program. */
class TJobProp
{
public:
    int32_t CallInterval = 3600;
    int32_t OffHookTimeOut = 30;
    TWaveMessages WaveMessages;
    int32_t ElapsedLimit = 12;
    QString Device;
    bool UseSAPI = false;
    QString SpeechVoice;
    QString SMTPHost;
    int32_t SMTPPort = 25;
    bool SMTPAuth = false;
    QString SMTPUser;
    QString SMTPPassword;
    QString MailFrom;
    QString MailSubject;
    QString CanceledMessage;
    QString TimeoverMessage;
    QString OnHookMessage;

    // The SIP account that the SIP line device dials through.
    QString SIPServer;       ///< registrar / proxy host[:port]; empty: SIP addresses only
    QString SIPUser;
    QString SIPPassword;     ///< never logged or stored in the clear
    QString SIPDisplayName;
    int32_t SIPLocalPort = 0; ///< 0: any free port
    QString SIPTransport = QStringLiteral("UDP"); ///< "UDP", "TCP" or "TLS"
    QString SIPDtmfMethod = QStringLiteral("RFC4733"); ///< "RFC4733" or "INFO"
    int32_t SIPRegisterExpiry = 600; ///< seconds the registration is asked for
    QString SIPBindAddress;  ///< local address of the SIP and RTP sockets; empty: all
    QString SIPCaFile;       ///< PEM file of certificate authorities trusted besides the system's (TLS)

    // The HTTP receiver for other programs and monitoring systems.
    QString HttpListen;          ///< "ADDR:PORT"; empty: no HTTP receiver
    QString HttpToken;           ///< the bearer token requests must carry; never logged or stored in the clear
    bool HttpAllowPlain = false; ///< plain HTTP on an address other than loopback
    QString HttpCertificate;     ///< PEM file; with HttpKey the receiver speaks HTTPS only
    QString HttpKey;             ///< PEM file of the certificate's private key
    int32_t HttpMaxJobs = 50;    ///< open jobs created over HTTP at most
    QStringList HttpNumberLists; ///< "name=number,number" lines, named lists for the alert receiver
    bool HttpSilence = false;    ///< silence an alert at its source when the callee stops its job
    int32_t HttpSilenceMinutes = 60;      ///< the longest a silence lasts; it ends earlier once its alerts are resolved
    QString HttpAlertmanagerUrls;         ///< the API base URLs silences may go to, blank-separated (an HA pair: all its nodes)
    QString HttpAlertmanagerUser;         ///< basic authentication's user; empty: HttpAlertmanagerSecret is a bearer token
    QString HttpAlertmanagerSecret;       ///< password or bearer token; never logged or stored in the clear
    QString HttpAlertmanagerCaFile;       ///< PEM file of the CAs an https Alertmanager is checked against, beside the system's
    int32_t HttpSilencePollSeconds = 60;  ///< how often a silence's alerts are looked at in Alertmanager
    int32_t HttpAlertRetryMinutes = 5;    ///< an alert's job that nobody acknowledged calls again after this
    // Bounds of what a job created over HTTP (the API, the webhook) may ask for.
    int32_t HttpMaxAnswerTimeout = 120;  ///< seconds
    int32_t HttpMaxMessageLength = 2000; ///< characters of the spoken message
    int32_t HttpMaxNumbers = 20;         ///< numbers of one job
    /** Who a job created over HTTP may send its notice mail to: addresses and "@domain" entries; empty: nobody. */
    QStringList HttpMailAllowed;
    int32_t HttpKeepDays = 30;           ///< days a finished job created over HTTP is kept
    int32_t HttpMaxFinished = 500;       ///< finished jobs created over HTTP kept at most

    /** Minutes any call may last, whatever its job; then it is hung up. */
    int32_t MaxCallMinutes = 10;
    QString HttpMetricsToken;    ///< a second token that /metrics alone takes; never logged or stored in the clear
    /** "name=interval,grace,numbers" lines (seconds; numbers or a number list's name): heartbeat monitors. */
    QStringList HeartbeatMonitors;

    // The line's own health.
    int32_t LineFailureLimit = 3; ///< calls in a row that fail on the line before the line counts as failing
    QString OperatorMailAddress;  ///< where the notices of the line's trouble and recovery go; empty: none

    QString Language; ///< "ja" or "en"; empty: the locale's

    /** The values `Config` has at creation, before the settings file is loaded. */
    static TJobProp ConfigDefaults();

    void Assign(const TJobProp &source) { *this = source; }
    bool operator==(const TJobProp &) const = default;
};

/**
 * What a job created at `start` gets from the settings, whichever way it is
 * created (the window, the bus, HTTP): it ends ElapsedLimit hours after its
 * start and calls with the settings' interval and answer time-out.
 */
struct TJobDefaults
{
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    int32_t CallInterval = 0;   ///< seconds
    int32_t OffHookTimeOut = 0; ///< seconds

    static TJobDefaults Of(const TJobProp &prop, TDateTime start);
};

class TJob;
class TJobItem;

/**
 * A reference to a job item that becomes none when the item is destroyed, for
 * whatever holds on to an item across events (an open dialog, say).
 */
class TJobItemRef
{
public:
    TJobItemRef() = default;
    explicit TJobItemRef(TJobItem *item) { reset(item); }
    TJobItemRef(const TJobItemRef &other) { reset(other.m_item); }
    TJobItemRef &operator=(const TJobItemRef &other)
    {
        reset(other.m_item);
        return *this;
    }
    ~TJobItemRef() { reset(nullptr); }

    TJobItem *get() const { return m_item; }
    TJobItem *operator->() const { return m_item; }
    explicit operator bool() const { return m_item != nullptr; }
    void reset(TJobItem *item);

private:
    friend class TJobItem;
    TJobItem *m_item = nullptr;
};

/** One call job. Created only through TJob::NewItem; owned by its list. */
class TJobItem
{
public:
    ~TJobItem();
    TJobItem(const TJobItem &) = delete;
    TJobItem &operator=(const TJobItem &) = delete;

    // The stored texts keep the bytes they were read or set with (see AnsiString).
    AnsiString Comment;
    AnsiStringList NumberList;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    int32_t CallInterval = 0;
    int32_t OffHookTimeOut = 0;
    TWaveMessages WaveMessages;
    TDateTime NextTime = 0;
    int32_t CurrentNumberIndex = 0;
    int32_t CallCount = 0;
    TJobStatus Status = jsStop;
    AnsiStringList Log;
    TJobExitCode ExitCode = jeNone;
    AnsiString SpeechMessage;
    bool SpecializeOpenning = false;
    int32_t OpenningInterval = 0;
    int32_t OpenningCount = 0;
    bool EnableEndingNotice = false;
    AnsiString EndingMailAddress;

    // Kept beside the job file (see JobSidecar), not in it.
    /** A reference that names the job across folders and restarts; empty until assigned. */
    QString Reference;
    /** Other per-job data kept across restarts (e.g. "origin" of a job that came over HTTP). */
    QVariantMap Extra;

    /**
     * The comment and the message as their sender wrote them. The job file
     * holds them in its code page, where "🔥" or "é" become "?"; the text as
     * sent is kept in Extra beside them and stands for them while they are
     * still its code-page form. Once the stored text is changed otherwise
     * (the job dialog, another program), the stored text is what counts.
     */
    QString CommentText() const;
    QString SpeechText() const;
    /** Sets the comment to `text` and keeps `text` as sent when the code page cannot hold it. */
    void SetCommentText(const QString &text);
    /** Sets the message to `text` and keeps `text` as sent when the code page cannot hold it. */
    void SetSpeechText(const QString &text);
    /** Keeps `text` as the message sent, the stored bytes as they are (a message grown by a part). */
    void KeepSpeechText(const QString &text);

    /**
     * For a send-queue copy, the job it was copied from. The reference is
     * tracked: when that job is destroyed, Parent becomes none, so a stale
     * reference is never followed.
     */
    TJobItem *Parent() const { return m_parent; }
    void SetParent(TJobItem *parent);

    /** The list that holds the item, or none. */
    TJob *Job() const { return m_job; }
    /** Moves the item to `list` (none: out of every list); it gets a new ID from the list it joins. */
    void SetJob(TJob *list);
    int32_t ID() const { return m_id; }
    /** The ID the item had in the list it left last (-1: it has not moved this run). */
    int32_t FormerID() const { return m_formerId; }
    /**
     * The list the item left last (none: it has not moved this run). Only
     * compared, never followed: a list of a file's read is gone by then.
     */
    const TJob *FormerJob() const { return m_formerJob; }
    /** Position in its list, or -1. */
    int Index() const;
    /** Moves the item to position `index` of its list; EListError outside the list. */
    void SetIndex(int index);

    void CopyFrom(const TJobItem &source);

    /**
     * The step between two calls, in seconds: the opening interval while
     * fewer than OpenningCount calls have been made (SpecializeOpenning),
     * otherwise CallInterval.
     */
    int32_t StepSeconds() const;
    /**
     * The slot rule. A job's slots are `from`, from + step, from + 2 step, ...
     * with the step of StepSeconds(): the count of calls made only grows with
     * a call, so slots passed by without one keep the step. Returns the first
     * slot at or after `t` (`strictlyAfter`: after `t`); `from` itself when
     * the step is not positive.
     */
    TDateTime FirstSlot(TDateTime from, TDateTime t, bool strictlyAfter = false) const;
    /** The next-time rule: NextTime advances by one step. */
    void StepNextTime();
    /**
     * The next-time rule for a job that is being called at `now`: NextTime
     * moves to its first slot after `now`. A job that is behind (the program
     * was not running, the clock jumped ahead) thus gets one call and then
     * keeps its rhythm, instead of one call for each slot it missed.
     */
    void StepNextTime(TDateTime now);
    /**
     * Brings a NextTime that lies more than one step ahead of `now` (the clock
     * went back) back by whole steps to within one step of `now`. A job not
     * yet past its start is left alone. True when NextTime changed.
     */
    bool PullNextTimeBack(TDateTime now);
    QString SummaryText() const;

private:
    friend class TJob;
    friend class TJobQueue;
    friend class TJobItemRef;
    TJobItem() = default;

    TJob *m_job = nullptr;
    int32_t m_id = 0;
    int32_t m_formerId = -1;
    const TJob *m_formerJob = nullptr;
    mutable int m_posHint = 0;
    TJobItem *m_parent = nullptr;
    std::vector<TJobItem *> m_copies; // items whose Parent is this one
    std::vector<TJobItemRef *> m_refs;  // references that are cleared when this item goes
};

/** What decides when a job is called: an edit that leaves it as it was keeps the job's next call. */
struct TJobSchedule
{
    TDateTime StartTime = 0;
    int32_t CallInterval = 0;
    TJobStatus Status = jsStop;
    bool SpecializeOpenning = false;
    int32_t OpenningInterval = 0;
    int32_t OpenningCount = 0;

    TJobSchedule() = default;
    explicit TJobSchedule(const TJobItem &item);
    /** Times are compared to the millisecond, the precision a date-time keeps. */
    bool operator==(const TJobSchedule &other) const;
};

/**
 * The next call of `item` after an edit whose schedule was `before`, `now`.
 * An unchanged schedule keeps NextTime. Otherwise: a job started from
 * stopped counts its calls from zero again; a job that has not been called
 * since it was started is due at its StartTime (called at once when that has
 * passed); any other gets the first slot at or after `now` counted from its
 * StartTime.
 */
void ApplyScheduleEdit(TJobItem &item, const TJobSchedule &before, TDateTime now);

/** An ordered job list that owns its items. */
class TJob
{
public:
    explicit TJob(TJobProp *prop = nullptr) : Prop(prop) {}
    virtual ~TJob();
    TJob(const TJob &) = delete;
    TJob &operator=(const TJob &) = delete;

    /** Defaults for new items; not owned. */
    TJobProp *Prop = nullptr;

    /** Creates an item at the end of this list with the creation defaults. */
    virtual TJobItem *NewItem();
    virtual void BeginUpdate() { ++m_updateCount; }
    virtual void Changed(TJobItem *) {}
    virtual void EndUpdate();

    int Count() const { return int(m_items.size()); }
    /** EListError outside 0 .. Count-1. */
    TJobItem *Items(int index) const;
    TJobItem *FindByID(int32_t id) const;
    int IndexOf(const TJobItem *item) const;
    void Delete(int index);
    void Clear();
    int StartedCount() const;
    int32_t NextID() const { return m_nextID; }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    /**
     * Called whenever an item joins or leaves the list or moves within it
     * (the run's context uses it to save the job file soon after).
     */
    void setChangeHook(std::function<void()> hook) { m_changeHook = std::move(hook); }

private:
    friend class TJobItem;
    void attach(TJobItem *item);
    void detach(TJobItem *item);
    void notifyChange()
    {
        if (m_changeHook)
            m_changeHook();
    }

    std::vector<TJobItem *> m_items;
    int32_t m_nextID = 0;
    int m_updateCount = 0;
    std::function<void()> m_changeHook;
};

/** The send queue: copies of due jobs. */
class TJobQueue : public TJob
{
public:
    using TJob::TJob;
    /** The queue-add rule: false when a copy of `job` is already queued. */
    bool Enqueue(TJobItem *job);
};
