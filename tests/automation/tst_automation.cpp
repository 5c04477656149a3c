/*
 * Checks the automation D-Bus interface and the quorlinctl program against a real AutomationServer
 * that runs inside the test process on a private bus. Tests send a request, by call() or by
 * runCtl(), and then read the jobs straight out of the shared Context to see what the request did.
 * The bus is started once and normally lives for the whole run, while Context, JobService and
 * server are built anew by init() and taken down by cleanup(). Server and test share one thread,
 * so a wait for an answer has to keep the event loop running. The clock stands still at FixedNow,
 * which lets times be compared exactly.
 */
#include "automationnames.h"
#include "automationserver.h"
#include "busfixture.h"
#include "jobjournal.h"
#include "jobreader.h"
#include "jobservice.h"
#include "registration.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>
#include <QTimer>
#include <QElapsedTimer>
#include <QDBusMetaType>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>

namespace {

// The whole part counts days and the fraction is the time of day: 0.375 × 24 = 9 hours. Adding 1
// moves by exactly one day, so the default job starts on May 16 at 09:00 and ends on May 17 at
// 09:00.
const TDateTime FixedNow = 46157.375; // 2026-05-15 09:00 local time

/** The eleven job arguments in interface order, with values a test can change one by one. */
struct JobArgs
{
    QString Comment = QStringLiteral("当番");
    double StartTime = FixedNow + 1;
    // Minutes on the interface but seconds in the job: 60 is stored as 3600. OpenningInterval is
    // converted the same way, 10 to 600, while OffHookTimeout is in seconds already and is stored
    // as it is.
    uint CallInterval = 60;
    uint OffHookTimeout = 30;
    double EndTime = FixedNow + 2;
    int Status = jsStart;
    QString NumberList = QStringLiteral("03-1234-5678");
    QString SpeechMessage = QStringLiteral("起きてください");
    uint OpenningInterval = 10;
    int OpenningCount = 2;
    QString EndingMailAddress = QStringLiteral("oncall@example.org");

    // The C++ type of a field decides its D-Bus type, so the list goes out with the signature
    // sduudissuis. Changing a uint to an int here, or swapping two entries, would make a call that
    // no longer fits the method. refusedParametersChangeNothing() also relies on these positions.
    QVariantList list() const
    {
        return {Comment, StartTime, CallInterval, OffHookTimeout, EndTime, Status,
                NumberList, SpeechMessage, OpenningInterval, OpenningCount, EndingMailAddress};
    }
};

} // namespace

// Test fixture and tests in one class. Members that one test changes are put back by cleanup() and
// init(), so a test may count on an empty outbox whose first ID is 0.
class TestAutomation : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() and cleanupTestCase() once for the run, and init() and
    // cleanup() around each test function, again for each data row.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Tests run in the order of declaration. A slot ending in _data is not a test itself: it fills
    // the table of rows for the slot with the same name before the ending.
    void addJobItemSetsFields();
    void addJobItemDerivedFields_data();
    void addJobItemDerivedFields();
    void idsContinueAfterDeletes();
    void textIsReducedToCodePage();
    void refusedParametersChangeNothing_data();
    void refusedParametersChangeNothing();
    void editJobItem();
    void stopJobItem();
    void stopJobItemCancelsTheCallOfItsJob();
    void stopJobItemByComment();
    void stopJobItemByCommentNeedsAnExactComment_data();
    void stopJobItemByCommentNeedsAnExactComment();
    void getStatus();
    void addSpeechMessage();
    void noMethodRefreshesTheViews();
    void introspectionNamesArguments();
    void lastClientGone();
    void busNameTaken();
    void oversizedCallLeavesTheBusAnswering_data();
    void oversizedCallLeavesTheBusAnswering();
    void busComingBackIsServedAgain();
    void ctlRoundTrip();
    void ctlNumbersAsTheyStand();
    void readOnlyInterface();
    void ctlListAndLog();
    void ctlListReadsInPages();
    void changeThatCannotBeStoredIsAnError();
    void ctlStopAndEditByReference();
    void ctlStatusOfAFinishedJob();
    void ctlWait_data();
    void ctlWait();
    void ctlWithoutBusAddress();
    void ctlUsageAndServiceErrors_data();
    void ctlUsageAndServiceErrors();
    void activationFile();
    void onlyTheInstalledProgramOnItsOwnFolderRegistersItself_data();
    void onlyTheInstalledProgramOnItsOwnFolderRegistersItself();
    void serverSwitch_data();
    void serverSwitch();
    void startByActivationEndsWithLastClient();

private:
    QDBusMessage call(const QString &method, const QVariantList &args);
    // Hides QObject::connect() inside this class; signals are watched with QSignalSpy instead.
    QDBusConnection connect(const QString &name);
    // Takes the address at the moment of the call, so the program follows the bus when
    // busComingBackIsServedAgain() has started a new one.
    CtlResult runCtl(const QStringList &args) { return runQuorlinctl(m_bus.address, args); }

    // Holds the data home, the runtime folder with the bus socket, and the files that tests write.
    // Being the first member it is destroyed last, after the bus and the server that use the
    // folder.
    QTemporaryDir m_tmp;
    QString m_dataHome;
    QString m_runtimeDir;
    QString m_listen;
    PrivateBus m_bus;
    // Order matters: JobService is built on the Context, and the server on both. Members are
    // destroyed in reverse, which is also the order cleanup() follows by hand.
    std::unique_ptr<Context> m_ctx;
    std::unique_ptr<JobService> m_jobs;
    std::unique_ptr<AutomationServer> m_server;
    // Names of the connections opened through connect(). init() opens the server's first and the
    // client's second, so index 0 is the server and index 1 the client that call() uses; a test
    // that connects again adds to the end.
    QStringList m_connections;
    // Not reset between tests, so a connection name is not used twice in one run.
    int m_connectionSerial = 0;
};

// Qt keeps connections in a table for the whole process and hands back the existing one when a
// name is already known. The serial number prevents that: the first test gets "server-1" and
// "client-2", the next "server-3" and "client-4". The name is noted before connecting, so
// cleanup() drops it even if the connection failed.
QDBusConnection TestAutomation::connect(const QString &name)
{
    const QString unique = QStringLiteral("%1-%2").arg(name).arg(++m_connectionSerial);
    m_connections << unique;
    return QDBusConnection::connectToBus(m_bus.address, unique);
}

// Sends one call to the jobs object as the fixture's client and returns the reply or the error
// message, whichever comes within ten seconds. Callers check type() themselves, because an error
// is often the expected result.
QDBusMessage TestAutomation::call(const QString &method, const QVariantList &args)
{
    // Looks up the open connection by its name; no new connection is made, so the server sees the
    // same client in repeated calls.
    QDBusConnection client = QDBusConnection(m_connections.at(1));
    QDBusMessage msg = QDBusMessage::createMethodCall(AutomationNames::Service, AutomationNames::ObjectPath,
                                                      AutomationNames::Interface, method);
    msg.setArguments(args);
    // The object lives on this thread: wait with the event loop running so it can answer.
    return client.call(msg, QDBus::BlockWithGui, 10000);
}

void TestAutomation::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The folder name contains a blank, so the paths built from it also show that blanks are
    // handled in the bus setup and in the activation file.
    m_dataHome = m_tmp.filePath(QStringLiteral("data home"));
    // registerServer writes where the daemon looks.
    qputenv("XDG_DATA_HOME", m_dataHome.toUtf8());
    // The bus listens where a user's service manager puts the user's bus.
    m_runtimeDir = m_tmp.filePath(QStringLiteral("user run"));
    QVERIFY(QDir().mkpath(m_runtimeDir));
    // A blank may not stand as it is in a D-Bus address, so ".../user run/bus" becomes
    // "unix:path=.../user%20run/bus". The replacement works on a copy, since replace() changes the
    // string it is called on and m_runtimeDir is needed later as a plain path.
    m_listen = QStringLiteral("unix:path=") + QString(m_runtimeDir).replace(u' ', QStringLiteral("%20")) + QStringLiteral("/bus");
    // The environment is read here, after XDG_DATA_HOME was set, so the bus is given the same data
    // home in which registerServer() writes its file.
    QVERIFY(m_bus.start(m_dataHome, QProcessEnvironment::systemEnvironment(), m_listen));
    // The address is known only once the bus has started. From here on, child processes that
    // inherit this environment find the private bus and not the one of the person running the
    // tests.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address.toUtf8());
    // With a clock that stands still a job's NextTime equals FixedNow exactly, however long the
    // call took.
    setClock([] { return FixedNow; });
}

// Builds a fresh server with an empty outbox. The server must connect before the client, since
// call() finds the client as the second entry of m_connections.
void TestAutomation::init()
{
    m_ctx = std::make_unique<Context>();
    m_jobs = std::make_unique<JobService>(*m_ctx);
    m_server = std::make_unique<AutomationServer>(*m_ctx, *m_jobs, connect(QStringLiteral("server")));
    // The read-only jobs interface is an addition to the server and not part of it:
    // ctlStatusOfAFinishedJob() starts a server without this step and sees quorlinctl fall back to
    // the plain answer.
    installJobReader(*m_server);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    QVERIFY(connect(QStringLiteral("client")).isConnected());
}

// Runs after a failed test too, so nothing is left for the next one. Server, service and context
// go in the reverse order of their making, and the connections are closed only after the server
// that uses one of them is gone.
void TestAutomation::cleanup()
{
    m_server.reset();
    m_jobs.reset();
    m_ctx.reset();
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_connections.clear();
    // Removes the activation file a test may have written, which the bus could otherwise use to
    // start a program in a later test. It succeeds as well when there is no file, as
    // activationFile() checks.
    QVERIFY(unregisterServer());
}

void TestAutomation::cleanupTestCase()
{
    // Takes away the fixed clock set in initTestCase().
    setClock({});
    m_bus.stop();
}

void TestAutomation::addJobItemSetsFields()
{
    // Set before the job is added: a new job takes its wave messages from the configuration at
    // creation, which the last check of this test relies on.
    m_ctx->Config.WaveMessages.MainMessage = QStringList{QStringLiteral("$0")};
    const JobArgs a;
    const QDBusMessage reply = call(QStringLiteral("AddJobItem"), a.list());
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.signature(), QStringLiteral("i"));
    // The reply carries the new job's ID, and numbering in a new Context starts at 0.
    QCOMPARE(reply.arguments().at(0).toInt(), 0);

    QCOMPARE(m_ctx->OutboxJobs.Count(), 1);
    const TJobItem *job = m_ctx->OutboxJobs.Items(0);
    QCOMPARE(job->Comment, a.Comment);
    QCOMPARE(job->StartTime, a.StartTime);
    // 60 minutes × 60 = 3600 seconds. The answer time-out below stays at 30 because it is given in
    // seconds.
    QCOMPARE(job->CallInterval, 3600);
    QCOMPARE(job->OffHookTimeOut, 30);
    QCOMPARE(job->EndTime, a.EndTime);
    QCOMPARE(job->Status, jsStart);
    QCOMPARE(job->NumberList, QStringList{QStringLiteral("03-1234-5678")});
    QCOMPARE(job->SpeechMessage, a.SpeechMessage);
    // 10 minutes × 60 = 600 seconds.
    QCOMPARE(job->OpenningInterval, 600);
    QCOMPARE(job->OpenningCount, 2);
    QCOMPARE(job->EndingMailAddress, a.EndingMailAddress);
    // Creation defaults that the parameters do not touch.
    QCOMPARE(job->NextTime, FixedNow);
    QCOMPARE(job->CallCount, 0);
    QCOMPARE(job->ExitCode, jeNone);
    QVERIFY(job->Log.isEmpty());
    QCOMPARE(job->WaveMessages.MainMessage, QStringList{QStringLiteral("$0")});
}

// Rows for what the service works out from the parameters: the split of the number list and the
// two switches that have no parameter of their own.
void TestAutomation::addJobItemDerivedFields_data()
{
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<int>("openingCount");
    QTest::addColumn<QString>("mail");
    QTest::addColumn<QStringList>("expectedNumbers");
    QTest::addColumn<bool>("expectedSpecialize");
    QTest::addColumn<bool>("expectedNotice");

    // An opening count of 0 leaves SpecializeOpenning off, and an empty mail address leaves
    // EnableEndingNotice off.
    QTest::newRow("comma, no opening, no mail")
        << "03-1111,03-2222" << 0 << "" << QStringList{"03-1111", "03-2222"} << false << false;
    // Blank and comma both separate, and a comma followed by a blank counts as one separator:
    // "03-1111 03-2222, 03-3333" gives three numbers with no empty one between them.
    QTest::newRow("blank separates, two opening calls")
        << "03-1111 03-2222, 03-3333" << 2 << "a@example.org" << QStringList{"03-1111", "03-2222", "03-3333"}
        << true << true;
    // Quotes hold a number together and are dropped from the result. The count of -1 still
    // switches the opening on, so the rule is "not 0" and not "more than 0".
    QTest::newRow("quoted number keeps its blanks")
        << "\"090 1111 2222\",sip:a@127.0.0.1" << -1 << "" << QStringList{"090 1111 2222", "sip:a@127.0.0.1"}
        << true << false;
}

void TestAutomation::addJobItemDerivedFields()
{
    QFETCH(QString, numbers);
    QFETCH(int, openingCount);
    QFETCH(QString, mail);
    JobArgs a;
    a.NumberList = numbers;
    a.OpenningCount = openingCount;
    a.EndingMailAddress = mail;
    QCOMPARE(call(QStringLiteral("AddJobItem"), a.list()).type(), QDBusMessage::ReplyMessage);
    // The outbox was empty before this row, so the job just added is the first item.
    const TJobItem *job = m_ctx->OutboxJobs.Items(0);
    QTEST(job->NumberList.toStringList(), "expectedNumbers");
    QTEST(job->SpecializeOpenning, "expectedSpecialize");
    QTEST(job->EnableEndingNotice, "expectedNotice");
}

// An ID is not given out again after its job is deleted. A client that kept ID 0 would otherwise
// reach a stranger's job.
void TestAutomation::idsContinueAfterDeletes()
{
    const JobArgs a;
    QCOMPARE(call(QStringLiteral("AddJobItem"), a.list()).arguments().at(0).toInt(), 0);
    QCOMPARE(call(QStringLiteral("AddJobItem"), a.list()).arguments().at(0).toInt(), 1);
    // Empties the list but leaves the counter alone: after 0 and 1 the next job gets 2, and asking
    // for 0 answers -1, which stands for no such job.
    m_ctx->OutboxJobs.Clear();
    QCOMPARE(call(QStringLiteral("AddJobItem"), a.list()).arguments().at(0).toInt(), 2);
    QCOMPARE(call(QStringLiteral("GetStatus"), {0}).arguments().at(0).toInt(), -1);
    QCOMPARE(call(QStringLiteral("GetStatus"), {2}).arguments().at(0).toInt(), int(jsStart));
}

void TestAutomation::textIsReducedToCodePage()
{
    JobArgs a;
    a.Comment = QStringLiteral("警報☃");
    a.SpeechMessage = QStringLiteral("A") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("B");
    a.EndingMailAddress = QStringLiteral("ü@example.org");
    QCOMPARE(call(QStringLiteral("AddJobItem"), a.list()).type(), QDBusMessage::ReplyMessage);
    const TJobItem *job = m_ctx->OutboxJobs.Items(0);
    // The two kanji exist in the code page and survive; the snowman does not and becomes a
    // question mark. The same happens to the ü of the mail address below.
    QCOMPARE(job->Comment, QStringLiteral("警報?"));
    QCOMPARE(job->SpeechMessage, QStringLiteral("A?B"));
    QCOMPARE(job->EndingMailAddress, QStringLiteral("?@example.org"));

    // A comment that lost a character cannot be named by another text that
    // loses one: "警報☂" is not "警報☃".
    const QDBusMessage stop = call(QStringLiteral("StopJobItemByComment"), {QStringLiteral("警報☂")});
    // Reduced to the code page both texts would read "警報?" and match, so the asked text has to be
    // compared without that loss. A text that matches no job is a normal reply with false, not an
    // error.
    QCOMPARE(stop.arguments().at(0).toBool(), false);
    QCOMPARE(job->Status, jsStart);
}

// Each row names one argument and a value the service must refuse; the test puts it into an
// otherwise good list, so the refusal can only come from that argument.
void TestAutomation::refusedParametersChangeNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");

    // The valid states are 0, 1 and 2, as getStatus() shows, so 3 and -1 lie just outside at
    // either end.
    QTest::newRow("status 3") << "Status" << QVariant(3);
    QTest::newRow("status -1") << "Status" << QVariant(-1);
    // 256 is 0x100: cut down to one byte it would become 0, the value of jsStart. The range has to
    // be checked on the full int before it is narrowed.
    QTest::newRow("status 256 (low byte 0)") << "Status" << QVariant(256);
    // 35791395 × 60 = 2147483700, which is over the int32 maximum of 2147483647. One minute less
    // gives 2147483640 and is accepted in editJobItem().
    QTest::newRow("interval over int32 seconds") << "CallInterval" << QVariant(35791395u);
    // In 32-bit arithmetic 4294967295 × 60 wraps round to 4294967236, so the limit must be tested
    // before multiplying or in a wider type.
    QTest::newRow("interval max uint") << "CallInterval" << QVariant(4294967295u);
    QTest::newRow("opening interval over int32 seconds") << "OpenningInterval" << QVariant(35791395u);
    // One more than the int32 maximum. This value is not multiplied, so its limit is the plain
    // range of an int.
    QTest::newRow("answer time-out over int32") << "OffHookTimeout" << QVariant(2147483648u);
    // NaN makes every ordered comparison false, so a check written as "too small or too large"
    // would let it through.
    QTest::newRow("start time NaN") << "StartTime" << QVariant(std::nan(""));
    QTest::newRow("end time infinite") << "EndTime" << QVariant(HUGE_VAL);
    // The bus carries messages of hundreds of megabytes; a job's texts are logged, saved and spoken.
    QTest::newRow("a 1 MB number") << "NumberList" << QVariant(QString(1 << 20, u'1'));
    // The same check of numbers as every other door's.
    QTest::newRow("SIP headers in a number") << "NumberList" << QVariant(QStringLiteral("sip:x@h?P-Asserted-Identity=sip:boss@h"));
    // In a comment this character would turn into a question mark, but a number must be dialled as
    // given, so the list is refused instead of altered.
    QTest::newRow("a character no number holds") << "NumberList" << QVariant(QStringLiteral("03\u2603"));
    QTest::newRow("a 10 MB message") << "SpeechMessage" << QVariant(QString(10 << 20, u'a'));
    // One character over the limit of 65536 that addSpeechMessage() reads from the error text for
    // messages.
    QTest::newRow("a comment of 65,537 characters") << "Comment" << QVariant(QString(65537, u'x'));
    QTest::newRow("a 1 MB mail address") << "EndingMailAddress" << QVariant(QString(1 << 20, u'a'));
}

// Sends the same bad value once through AddJobItem and once through EditJobItem, and checks after
// each that the good job, the job count and the next ID are as before.
void TestAutomation::refusedParametersChangeNothing()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    // The same order as JobArgs::list(), so the position of a name here is the position of its
    // value there.
    static const QStringList fields{"Comment", "StartTime", "CallInterval", "OffHookTimeout", "EndTime", "Status",
                                    "NumberList", "SpeechMessage", "OpenningInterval", "OpenningCount",
                                    "EndingMailAddress"};
    const qsizetype index = fields.indexOf(field);
    QVERIFY(index >= 0);

    const JobArgs good;
    QCOMPARE(call(QStringLiteral("AddJobItem"), good.list()).type(), QDBusMessage::ReplyMessage);
    const TJobItem *job = m_ctx->OutboxJobs.Items(0);

    QVariantList bad = good.list();
    // Only this one entry differs from the list that was accepted a moment ago.
    bad[index] = value;
    const QDBusMessage added = call(QStringLiteral("AddJobItem"), bad);
    QCOMPARE(added.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(added.errorName(), AutomationNames::ErrorUnexpected);
    // The message has to name the argument, so that a caller who passes eleven of them knows which
    // to correct.
    QVERIFY2(added.errorMessage().contains(field), qPrintable(added.errorMessage()));
    QCOMPARE(m_ctx->OutboxJobs.Count(), 1);
    // The accepted job took ID 0, so the next is 1. A refused job must not use up a number.
    QCOMPARE(m_ctx->OutboxJobs.NextID(), 1);

    JobArgs other;
    // A good change that travels with the bad value. If the edit wrote fields one by one before
    // checking them all, "changed" would show up in the job.
    other.Comment = QStringLiteral("changed");
    QVariantList badEdit = QVariantList{0} + other.list();
    // EditJobItem takes the ID in front of the eleven job arguments, so each moves up by one:
    // Status, at 5 in the list, is at 6 here.
    badEdit[index + 1] = value;
    const QDBusMessage edited = call(QStringLiteral("EditJobItem"), badEdit);
    QCOMPARE(edited.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(edited.errorName(), AutomationNames::ErrorUnexpected);
    QCOMPARE(job->Comment, good.Comment);
    QCOMPARE(job->CallInterval, 3600);

    // The job is looked up first: no such job is a plain false, whatever the parameters.
    badEdit[0] = 7;
    const QDBusMessage missing = call(QStringLiteral("EditJobItem"), badEdit);
    QCOMPARE(missing.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(missing.arguments().at(0).toBool(), false);
}

// An edit replaces the fields that have a parameter and leaves the running state of the job alone.
// The call count and log line set here by hand are what must survive.
void TestAutomation::editJobItem()
{
    QCOMPARE(call(QStringLiteral("AddJobItem"), JobArgs().list()).type(), QDBusMessage::ReplyMessage);
    TJobItem *job = m_ctx->OutboxJobs.Items(0);
    job->CallCount = 4;
    job->Log << QStringLiteral("old line");
    job->ExitCode = jeNone;

    JobArgs e;
    e.Comment = QStringLiteral("edited");
    e.CallInterval = 35791394; // the largest interval that fits in seconds
    e.OffHookTimeout = 45;
    e.Status = jsPause;
    e.NumberList = QStringLiteral("1,2");
    e.OpenningCount = 0;
    e.EndingMailAddress.clear();
    const QDBusMessage reply = call(QStringLiteral("EditJobItem"), QVariantList{0} + e.list());
    QCOMPARE(reply.signature(), QStringLiteral("b"));
    QCOMPARE(reply.arguments().at(0).toBool(), true);
    QCOMPARE(job->Comment, e.Comment);
    // 35791394 × 60 = 2147483640, seven below the int32 maximum.
    QCOMPARE(job->CallInterval, 2147483640);
    QCOMPARE(job->OffHookTimeOut, 45);
    QCOMPARE(job->Status, jsPause);
    QCOMPARE(job->NumberList, (QStringList{"1", "2"}));
    // Both switches were on after the add, with a count of 2 and a mail address. The edit passes 0
    // and an empty address, so they must be worked out again and not kept.
    QCOMPARE(job->SpecializeOpenning, false);
    QCOMPARE(job->EnableEndingNotice, false);
    // Fields the edit leaves alone.
    QCOMPARE(job->CallCount, 4);
    QCOMPARE(job->Log, QStringList{QStringLiteral("old line")});
    QCOMPARE(job->NextTime, FixedNow);

    // An ID that names no job gives false as a normal reply and creates nothing.
    const QDBusMessage missing = call(QStringLiteral("EditJobItem"), QVariantList{7} + JobArgs().list());
    QCOMPARE(missing.arguments().at(0).toBool(), false);
    QCOMPARE(m_ctx->OutboxJobs.Count(), 1);
    QCOMPARE(job->Comment, e.Comment);
}

void TestAutomation::stopJobItem()
{
    QCOMPARE(call(QStringLiteral("AddJobItem"), JobArgs().list()).type(), QDBusMessage::ReplyMessage);
    TJobItem *job = m_ctx->OutboxJobs.Items(0);
    // The send queue holds a copy of the job and not the job itself, so a stop has to reach both
    // objects. Changing only the one in the outbox would leave the copy waiting to be called.
    QVERIFY(m_ctx->SendQueue.Enqueue(job));
    TJobItem *copy = m_ctx->SendQueue.Items(0);
    int cancels = 0;
    // Counts the requests to hang up. CurrentItem is not set in this test, so no call is in
    // progress and the count must stay 0.
    m_jobs->setRequestCancel([&] { ++cancels; });

    const QDBusMessage reply = call(QStringLiteral("StopJobItem"), {0});
    QCOMPARE(reply.signature(), QStringLiteral("b"));
    QCOMPARE(reply.arguments().at(0).toBool(), true);
    QCOMPARE(job->Status, jsStop);
    QCOMPARE(copy->Status, jsStop);
    QCOMPARE(cancels, 0);
    QCOMPARE(job->Log.size(), 1);
    // Compares the end of the line only, since other text stands before the blank.
    QVERIFY(job->Log.at(0).toString().endsWith(QStringLiteral(" 状態を「停止」に変更しました")));

    // A second stop finds the job stopped already: false, no new log line.
    QCOMPARE(call(QStringLiteral("StopJobItem"), {0}).arguments().at(0).toBool(), false);
    QCOMPARE(job->Log.size(), 1);
    // An unknown ID gives false just like a job that is stopped already; the reply does not tell
    // the two apart.
    QCOMPARE(call(QStringLiteral("StopJobItem"), {5}).arguments().at(0).toBool(), false);
}

// Two jobs with the same arguments, one of them in a call: the hang-up must depend on which job is
// stopped, not on whether a call is going on.
void TestAutomation::stopJobItemCancelsTheCallOfItsJob()
{
    const JobArgs a;
    call(QStringLiteral("AddJobItem"), a.list());
    call(QStringLiteral("AddJobItem"), a.list());
    TJobItem *called = m_ctx->OutboxJobs.Items(0);
    TJobItem *other = m_ctx->OutboxJobs.Items(1);
    QVERIFY(m_ctx->SendQueue.Enqueue(called));
    // Pretends that a call is in progress. CurrentItem points to the copy in the queue, so the
    // service must recognise that it belongs to the outbox job with the ID it was given.
    m_ctx->CurrentItem = m_ctx->SendQueue.Items(0);
    int cancels = 0;
    m_jobs->setRequestCancel([&] { ++cancels; });

    // Stopping another job leaves the call alone.
    QCOMPARE(call(QStringLiteral("StopJobItem"), {other->ID()}).arguments().at(0).toBool(), true);
    QCOMPARE(cancels, 0);
    // One line for the change of state and none about a call.
    QCOMPARE(other->Log.size(), 1);

    QCOMPARE(call(QStringLiteral("StopJobItem"), {called->ID()}).arguments().at(0).toBool(), true);
    QCOMPARE(cancels, 1);
    // Two lines, in this order: first the change of state, then the hang-up.
    QCOMPARE(called->Log.size(), 2);
    QVERIFY(called->Log.at(0).toString().endsWith(QStringLiteral("状態を「停止」に変更しました")));
    QVERIFY(called->Log.at(1).toString().endsWith(QStringLiteral(" 通話中の電話を切断しました")));
    // The pointer leads into the send queue, so it is cleared before cleanup() takes the objects
    // apart.
    m_ctx->CurrentItem = nullptr;
}

// Where several jobs share a comment the first in the outbox is meant, whatever its state. The
// search does not go on to the next one when that job is stopped already.
void TestAutomation::stopJobItemByComment()
{
    JobArgs a;
    a.Comment = QStringLiteral("同じ");
    call(QStringLiteral("AddJobItem"), a.list());
    call(QStringLiteral("AddJobItem"), a.list());
    const TJobItem *first = m_ctx->OutboxJobs.Items(0);
    const TJobItem *second = m_ctx->OutboxJobs.Items(1);

    const QDBusMessage reply = call(QStringLiteral("StopJobItemByComment"), {a.Comment});
    QCOMPARE(reply.signature(), QStringLiteral("b"));
    QCOMPARE(reply.arguments().at(0).toBool(), true);
    QCOMPARE(first->Status, jsStop);
    QCOMPARE(second->Status, jsStart);

    // Only the first match counts, and it is stopped already.
    QCOMPARE(call(QStringLiteral("StopJobItemByComment"), {a.Comment}).arguments().at(0).toBool(), false);
    QCOMPARE(second->Status, jsStart);
    QCOMPARE(call(QStringLiteral("StopJobItemByComment"), {QStringLiteral("違う")}).arguments().at(0).toBool(), false);

    // A comment typed in the job dialog is kept as its code-page bytes: "警報☃"
    // is stored as "警報?", and only that text names it.
    TJobItem *typed = m_ctx->OutboxJobs.NewItem();
    typed->Comment = QStringLiteral("警報☃");
    typed->Status = jsStart;
    QCOMPARE(call(QStringLiteral("StopJobItemByComment"), {QStringLiteral("警報☃")}).arguments().at(0).toBool(), false);
    QCOMPARE(typed->Status, jsStart);
    QCOMPARE(call(QStringLiteral("StopJobItemByComment"), {QStringLiteral("警報?")}).arguments().at(0).toBool(), true);
    QCOMPARE(typed->Status, jsStop);
}

void TestAutomation::stopJobItemByCommentNeedsAnExactComment_data()
{
    // A job named "顧客😀" is stored as "顧客?", the code page having no emoji.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("another emoji") << QStringLiteral("顧客😁") << false;
    QTest::newRow("the same emoji") << QStringLiteral("顧客😀") << false;
    QTest::newRow("a character outside the code page") << QStringLiteral("森鷗外") << false;
    QTest::newRow("the stored text") << QStringLiteral("顧客?") << true;
}

// The asked text must equal the stored text as it stands. Two jobs are set up so that a comparison
// after reduction would hit one of them by mistake.
void TestAutomation::stopJobItemByCommentNeedsAnExactComment()
{
    QFETCH(QString, asked);
    QFETCH(bool, stopped);
    JobArgs a;
    a.Comment = QStringLiteral("顧客😀");
    call(QStringLiteral("AddJobItem"), a.list());
    // This question mark is typed and not the result of a loss. Reduced to the code page, "森鷗外"
    // would read the same, yet asking for it must not stop this job.
    a.Comment = QStringLiteral("森?外");
    call(QStringLiteral("AddJobItem"), a.list());
    QCOMPARE(m_ctx->OutboxJobs.Items(0)->Comment, QStringLiteral("顧客?"));

    QCOMPARE(call(QStringLiteral("StopJobItemByComment"), {asked}).arguments().at(0).toBool(), stopped);
    QCOMPARE(m_ctx->OutboxJobs.Items(0)->Status, stopped ? jsStop : jsStart);
    // The second job keeps running in every row; the row that does stop something names the first.
    QCOMPARE(m_ctx->OutboxJobs.Items(1)->Status, jsStart);
}

void TestAutomation::getStatus()
{
    // The states are added in the order 0, 1, 2 and the IDs are given in the same order, so below
    // the status of a job equals its ID.
    for (int status : {jsStart, jsPause, jsStop}) {
        JobArgs a;
        a.Status = status;
        call(QStringLiteral("AddJobItem"), a.list());
    }
    for (int id : {0, 1, 2}) {
        const QDBusMessage reply = call(QStringLiteral("GetStatus"), {id});
        QCOMPARE(reply.signature(), QStringLiteral("i"));
        QCOMPARE(reply.arguments().at(0).toInt(), id);
    }
    // -1 is no state of a job, so it can stand for an ID that does not exist.
    QCOMPARE(call(QStringLiteral("GetStatus"), {3}).arguments().at(0).toInt(), -1);

    // A finished job has left the outbox (with a new ID in SentJobs): gone for the interface.
    m_ctx->OutboxJobs.Items(0)->SetJob(&m_ctx->SentJobs);
    // In the sent jobs the numbering starts at 0 again, so this job has the very ID asked for
    // below. The lookup must stay within the outbox to answer -1.
    QCOMPARE(m_ctx->SentJobs.Items(0)->ID(), 0);
    QCOMPARE(call(QStringLiteral("GetStatus"), {0}).arguments().at(0).toInt(), -1);
}

void TestAutomation::addSpeechMessage()
{
    JobArgs a;
    // Empty at first, so the text checked below consists of the appended parts alone.
    a.SpeechMessage.clear();
    call(QStringLiteral("AddJobItem"), a.list());
    call(QStringLiteral("AddJobItem"), a.list());
    const TJobItem *job = m_ctx->OutboxJobs.Items(1);

    const QDBusMessage reply = call(QStringLiteral("AddSpeechMessage"), {1, QStringLiteral("一行目")});
    QCOMPARE(reply.signature(), QStringLiteral("i"));
    QCOMPARE(reply.arguments().at(0).toInt(), 1);
    call(QStringLiteral("AddSpeechMessage"), {1, QStringLiteral("二行目")});
    // Each call adds a line break and then the text, even to an empty message, which is why the
    // result begins with a break.
    QCOMPARE(job->SpeechMessage, QStringLiteral("\r\n一行目\r\n二行目"));
    QVERIFY(m_ctx->OutboxJobs.Items(0)->SpeechMessage.isEmpty());

    // Unlike the stop and edit methods, this one answers an unknown ID with an error, and the text
    // contains the ID.
    const QDBusMessage missing = call(QStringLiteral("AddSpeechMessage"), {9, QStringLiteral("x")});
    QCOMPARE(missing.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(missing.errorName(), AutomationNames::ErrorUnexpected);
    QVERIFY(missing.errorMessage().contains(QStringLiteral("9")));
    QCOMPARE(job->SpeechMessage, QStringLiteral("\r\n一行目\r\n二行目"));

    // A 10 MB message (within what the connection reads) is refused whole, and appending cannot grow a message beyond what one may hold.
    const QDBusMessage huge = call(QStringLiteral("AddSpeechMessage"), {1, QString(10 << 20, u'a')});
    QCOMPARE(huge.type(), QDBusMessage::ErrorMessage);
    // 10 << 20 = 10485760 characters, counted before the text is touched.
    QCOMPARE(huge.errorMessage(), QStringLiteral("SpeechMessage is too long: 10485760 characters, at most 65536"));
    QCOMPARE(call(QStringLiteral("AddSpeechMessage"), {1, QString(40000, u'x')}).type(), QDBusMessage::ReplyMessage);
    // The appended text alone would fit. It is refused because the message already holds 40018
    // bytes, and 40018 + 2 + 40000 = 80020 is over 65536.
    const QDBusMessage beyond = call(QStringLiteral("AddSpeechMessage"), {1, QString(40000, u'y')});
    QCOMPARE(beyond.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(beyond.errorMessage().contains(QStringLiteral("too long")), qPrintable(beyond.errorMessage()));
    // Two bytes for each of the three line breaks, six for each of the two lines of three kanji,
    // and 40000 for the x: 40018 in all. The refused calls have added nothing.
    QCOMPARE(job->SpeechMessage.size(), qsizetype(2 + 6 + 2 + 6 + 2 + 40000)); // CP932 bytes
}

void TestAutomation::noMethodRefreshesTheViews()
{
    // A refresh would also throw away the operator's selection in the window;
    // automation changes show at the window's next refresh.
    struct CountingView : HeadlessView
    {
        int refreshes = 0;
        void RefreshView() override { ++refreshes; }
    } view;
    m_ctx->setView(&view);
    JobArgs a;
    a.SpeechMessage.clear();

    // The order of the steps matters: the first makes job 0, which the others work on. By the last
    // step that job is stopped already, so the reply holds false, but it is still a reply and not
    // an error.
    const struct
    {
        const char *method;
        QVariantList args;
    } steps[] = {
        {"AddJobItem", a.list()},
        {"EditJobItem", QVariantList{0} + a.list()},
        {"AddSpeechMessage", {0, QStringLiteral("x")}},
        {"GetStatus", {0}},
        {"StopJobItem", {0}},
        {"StopJobItemByComment", {a.Comment}},
    };
    for (const auto &step : steps) {
        QCOMPARE(call(QString::fromLatin1(step.method), step.args).type(), QDBusMessage::ReplyMessage);
        QVERIFY2(view.refreshes == 0, step.method);
    }
    QCOMPARE(m_ctx->OutboxJobs.Items(0)->Status, jsStop);
    // The view is a local object and the Context outlives it, so the pointer must not stay behind.
    m_ctx->setView(nullptr);
}

// Reads the XML the object gives about itself and rebuilds the list of methods from it. Clients
// made from that XML depend on names, types and order, including the spelling "Openning".
void TestAutomation::introspectionNamesArguments()
{
    const QDBusMessage msg = QDBusMessage::createMethodCall(AutomationNames::Service, AutomationNames::ObjectPath,
                                                            QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                            QStringLiteral("Introspect"));
    const QDBusMessage reply = QDBusConnection(m_connections.at(1)).call(msg, QDBus::BlockWithGui, 10000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

    // method -> its arguments as "direction type name", in order
    QMap<QString, QStringList> methods;
    QXmlStreamReader xml(reply.arguments().at(0).toString());
    // State carried from one element to the next: whether the current interface is ours, and the
    // method the following arguments belong to. The standard D-Bus interfaces in the same XML are
    // passed over by it.
    bool inInterface = false;
    QString method;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto attr = xml.attributes();
        if (xml.name() == QLatin1String("interface"))
            inInterface = attr.value(QLatin1String("name")) == AutomationNames::Interface;
        else if (inInterface && xml.name() == QLatin1String("method"))
            method = attr.value(QLatin1String("name")).toString();
        else if (inInterface && xml.name() == QLatin1String("arg"))
            methods[method] << QStringLiteral("%1 %2 %3").arg(attr.value(QLatin1String("direction")),
                                                              attr.value(QLatin1String("type")),
                                                              attr.value(QLatin1String("name")));
    }
    QVERIFY(!xml.hasError());

    const QStringList jobArgs{"in s Comment",      "in d StartTime",     "in u CallInterval",
                              "in u OffHookTimeout", "in d EndTime",     "in i Status",
                              "in s NumberList",   "in s SpeechMessage", "in u OpenningInterval",
                              "in i OpenningCount", "in s EndingMailAddress"};
    // Entries in the parsed map come from arguments, so a method without arguments would not show
    // up there. The six methods expected here have at least two each.
    QMap<QString, QStringList> expected;
    expected["AddJobItem"] = jobArgs + QStringList{"out i ID"};
    expected["StopJobItem"] = QStringList{"in i ID", "out b Result"};
    expected["GetStatus"] = QStringList{"in i ID", "out i Status"};
    expected["AddSpeechMessage"] = QStringList{"in i ID", "in s SpeechMessage", "out i Result"};
    expected["EditJobItem"] = QStringList{"in i ID"} + jobArgs + QStringList{"out b Result"};
    expected["StopJobItemByComment"] = QStringList{"in s Comment", "out b Result"};
    // QMap keeps its keys sorted, so the order of the methods in the XML does not matter; the
    // order of the arguments within a method does.
    QCOMPARE(methods.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(methods.value(it.key()), it.value());
}

void TestAutomation::lastClientGone()
{
    // A program started by the bus ends when its last client leaves. The signal must therefore
    // come once, after the second client has gone, and not after the first.
    QSignalSpy gone(m_server.get(), &AutomationServer::lastClientGone);
    // These names stay out of m_connections because the test closes the connections itself.
    const QString nameA = QStringLiteral("clientA-%1").arg(++m_connectionSerial);
    const QString nameB = QStringLiteral("clientB-%1").arg(++m_connectionSerial);
    for (const QString &name : {nameA, nameB}) {
        // The object is just a handle. The connection stays open under its name after the loop
        // body ends, until disconnectFromBus() closes it.
        QDBusConnection c = QDBusConnection::connectToBus(m_bus.address, name);
        QDBusMessage msg = QDBusMessage::createMethodCall(AutomationNames::Service, AutomationNames::ObjectPath,
                                                          AutomationNames::Interface, QStringLiteral("GetStatus"));
        msg.setArguments({0});
        QCOMPARE(c.call(msg, QDBus::BlockWithGui, 10000).type(), QDBusMessage::ReplyMessage);
    }
    // The fixture's own client has not called, so it does not count.
    QCOMPARE(m_server->clientCount(), 2);

    QDBusConnection::disconnectFromBus(nameA);
    // The server learns from the bus that a client has left, which takes a moment, so the count is
    // polled.
    QTRY_COMPARE(m_server->clientCount(), 1);
    QCOMPARE(gone.count(), 0);
    QDBusConnection::disconnectFromBus(nameB);
    QVERIFY(gone.wait(10000));
    QCOMPARE(gone.count(), 1);
    QVERIFY(!m_server->hasClients());
}

// A bus name has one owner. A second server must report that it could not take the name instead of
// waiting unnoticed, and the owner must go on working.
void TestAutomation::busNameTaken()
{
    Context otherCtx;
    JobService otherJobs(otherCtx);
    AutomationServer second(otherCtx, otherJobs, connect(QStringLiteral("second")));
    QString error;
    QVERIFY(!second.start(&error));
    QVERIFY2(error.contains(AutomationNames::Service), qPrintable(error));
    // The first server still answers.
    QCOMPARE(call(QStringLiteral("GetStatus"), {0}).type(), QDBusMessage::ReplyMessage);
}

void TestAutomation::oversizedCallLeavesTheBusAnswering_data()
{
    QTest::addColumn<qsizetype>("size");
    // Just over the limit, and far over the bus library's own limit of what it
    // holds unread (63 MB), where the connection used to go deaf for good.
    QTest::newRow("17 MB") << qsizetype(17) * 1024 * 1024;
    QTest::newRow("70 MB") << qsizetype(70) * 1024 * 1024;
}

// A call that is too large must fail for its sender without adding a job, and the server must be
// reachable again afterwards without being restarted by the test.
void TestAutomation::oversizedCallLeavesTheBusAnswering()
{
    QFETCH(qsizetype, size);
    JobArgs a;
    a.NumberList = QString(size, u'1');
    QDBusConnection client = QDBusConnection(m_connections.at(1));
    QDBusMessage msg = QDBusMessage::createMethodCall(AutomationNames::Service, AutomationNames::ObjectPath,
                                                      AutomationNames::Interface, QStringLiteral("AddJobItem"));
    msg.setArguments(a.list());
    // The message holds its own reference to the text. Clearing this one and the message after the
    // send lets the memory go early; a QString takes two bytes a character, so 70 MB of digits
    // occupy 140 MB.
    a.NumberList.clear();
    QDBusPendingCallWatcher big(client.asyncCall(msg, 30000));
    msg = QDBusMessage();
    // The watcher reports from the event loop, which has not run since the call was sent, so the
    // spy cannot come too late.
    QSignalSpy answered(&big, &QDBusPendingCallWatcher::finished);
    QVERIFY(answered.wait(30000));
    QVERIFY(big.isError());
    QCOMPARE(m_ctx->OutboxJobs.Count(), 0);

    // The bus answers the next call, and the one after.
    QDBusMessage reply;
    // The first tries may still fail while the connection recovers, so the call is repeated until
    // a real reply arrives. It is -1 because the oversized job was not added.
    QTRY_VERIFY_WITH_TIMEOUT((reply = call(QStringLiteral("GetStatus"), {0})).type() == QDBusMessage::ReplyMessage, 15000);
    QCOMPARE(reply.arguments().at(0).toInt(), -1);
    QCOMPARE(call(QStringLiteral("AddJobItem"), JobArgs().list()).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(m_ctx->OutboxJobs.Count(), 1);
    QVERIFY(m_server->busConnected());
}

namespace {
// Keeps the status texts in the order they were shown, for tests that check what the operator is
// told.
class StatusSpy : public JobView
{
public:
    void ShowStatus(const QString &text) override { lines << text; }
    void RefreshView() override {}
    QStringList lines;
};
} // namespace

// The session bus ends and starts again on its address: the server notices
// the socket, connects again, takes its name back and says so; quorlinctl
// works again. While the bus is away it says that too.
void TestAutomation::busComingBackIsServedAgain()
{
    StatusSpy status;
    m_ctx->setView(&status);
    QCOMPARE(runCtl({"add", "--numbers", "100"}).exitCode, 0);
    QCOMPARE(runCtl({"status", "0"}).exitCode, 0);
    m_bus.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->busConnected(), 10000);
    // The loss itself has to be shown to the operator, before any reconnection.
    QTRY_VERIFY(!status.lines.isEmpty());
    // Without the bus the server does not hold its name, so it must not count as started.
    QVERIFY(!m_server->isStarted());
    const int before = m_server->reconnections();

    // Uses the same listening address as before, since that is where the server looks for the bus
    // again.
    QVERIFY(m_bus.start(m_dataHome, QProcessEnvironment::systemEnvironment(), m_listen));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->isStarted(), 10000);
    QVERIFY(m_server->busConnected());
    QCOMPARE(m_server->reconnections(), before + 1);
    QCOMPARE(status.lines.last(), QStringLiteral("セッションバスに再接続しました"));
    // Job 0 was added before the bus went away. Finding it shows that the jobs outlived the lost
    // connection.
    const CtlResult r = runCtl({"status", "0"});
    QCOMPARE(r.exitCode, 0);
    // The spy is local to this test, while the Context lives until cleanup().
    m_ctx->setView(nullptr);
    // The tests after this one reach the new bus by its new address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address.toUtf8());
}

void TestAutomation::ctlNumbersAsTheyStand()
{
    // Each --numbers is one number: a script's commas and blanks are its own.
    const QString script = QStringLiteral("sim:answer=1;keys=1@1,9@2,#@2.5");
    const CtlResult r = runCtl({"add", "--numbers", script, "--numbers", "03 1111 2222", "--status", "stop"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(m_ctx->OutboxJobs.Items(0)->NumberList, (QStringList{script, "03 1111 2222"}));
}

// Takes two jobs through the commands of quorlinctl and compares the output, the exit code and the
// job in memory after each step.
void TestAutomation::ctlRoundTrip()
{
    // The start is written with a blank between date and time and the end with a T and seconds;
    // both forms must be understood.
    CtlResult r = runCtl({"add", "--numbers", "03-1111", "--numbers", "03-2222", "--comment", "監視", "--start", "2026-05-14 10:30",
                          "--end", "2026-05-15T10:30:00", "--interval", "5", "--answer-timeout", "20",
                          "--message", "ディスク満杯", "--opening-interval", "1", "--opening-count", "3",
                          "--mail", "ops@example.org"});
    QCOMPARE(r.exitCode, 0);
    // Standard output holds the new ID and nothing else, so that a script can use it directly.
    QCOMPARE(r.out, QStringLiteral("0\n"));
    const TJobItem *job = m_ctx->OutboxJobs.Items(0);
    QCOMPARE(job->Comment, QStringLiteral("監視"));
    QCOMPARE(job->NumberList, (QStringList{"03-1111", "03-2222"}));
    QCOMPARE(job->StartTime, toTDateTime(QDateTime(QDate(2026, 5, 14), QTime(10, 30))));
    QCOMPARE(job->EndTime, toTDateTime(QDateTime(QDate(2026, 5, 15), QTime(10, 30))));
    // 5 minutes × 60 = 300 seconds.
    QCOMPARE(job->CallInterval, 300);
    QCOMPARE(job->OffHookTimeOut, 20);
    QCOMPARE(job->Status, jsStart);
    QCOMPARE(job->SpeechMessage, QStringLiteral("ディスク満杯"));
    QCOMPARE(job->OpenningInterval, 60);
    QCOMPARE(job->OpenningCount, 3);
    QCOMPARE(job->EndingMailAddress, QStringLiteral("ops@example.org"));

    r = runCtl({"status", "0"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0 start\n"));

    r = runCtl({"add-message", "0", "追記"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(job->SpeechMessage, QStringLiteral("ディスク満杯\r\n追記"));

    r = runCtl({"edit", "0", "--numbers", "110", "--status", "pause"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(job->Status, jsPause);
    // The job had 300 from "--interval 5". An edit without that option does not keep the old value
    // but sets the default of 60 minutes: edit replaces the whole set of arguments.
    QCOMPARE(job->CallInterval, 3600);
    QCOMPARE(job->NumberList, QStringList{"110"});

    QCOMPARE(runCtl({"stop", "0"}).exitCode, 0);
    QCOMPARE(job->Status, jsStop);
    // Exit code 1 means the request was understood but nothing was changed, here because the job
    // is stopped already.
    QCOMPARE(runCtl({"stop", "0"}).exitCode, 1);
    r = runCtl({"status", "0"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("2 stop\n"));

    r = runCtl({"add", "--numbers", "1", "--comment", "夜間"});
    QCOMPARE(r.out, QStringLiteral("1\n"));
    QCOMPARE(runCtl({"stop-by-comment", "夜間"}).exitCode, 0);
    QCOMPARE(m_ctx->OutboxJobs.Items(1)->Status, jsStop);
    QCOMPARE(runCtl({"stop-by-comment", "夜間"}).exitCode, 1);

    r = runCtl({"status", "7"});
    // An unknown job is printed as a result on standard output and also shown by the exit code, so
    // a script can use either.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QStringLiteral("-1 notfound\n"));
    QCOMPARE(runCtl({"edit", "7", "--numbers", "1"}).exitCode, 1);
    QCOMPARE(runCtl({"add-message", "7", "x"}).exitCode, 1);
}

void TestAutomation::ctlStopAndEditByReference()
{
    // A job's reference stays its own while its ID does not: stop and edit
    // take it as the other commands do, and refuse a job that has ended.
    QCOMPARE(runCtl({"add", "--numbers", "1"}).exitCode, 0);
    TJobItem *job = m_ctx->OutboxJobs.Items(0);
    // Taken before the job is moved, since the checks afterwards need the name it had from the
    // start.
    const QString reference = job->Reference;
    QVERIFY(!reference.isEmpty());
    QCOMPARE(runCtl({"edit", reference, "--numbers", "110", "--status", "pause"}).exitCode, 0);
    QCOMPARE(job->NumberList, QStringList{"110"});
    QCOMPARE(job->Status, jsPause);
    QCOMPARE(runCtl({"stop", reference}).exitCode, 0);
    QCOMPARE(job->Status, jsStop);

    // Ends the job the way a finished call would: a result is set, then the job moves to the sent
    // jobs.
    job->ExitCode = jeReceiver;
    job->SetJob(&m_ctx->SentJobs);
    // The job still exists under this reference, but it is over, so there is nothing left to stop
    // or edit and the answer is 1.
    QCOMPARE(runCtl({"stop", reference}).exitCode, 1);
    QCOMPARE(runCtl({"edit", reference, "--numbers", "1"}).exitCode, 1);
}

void TestAutomation::readOnlyInterface()
{
    QCOMPARE(call(QStringLiteral("AddJobItem"), JobArgs().list()).type(), QDBusMessage::ReplyMessage);
    TJobItem *job = m_ctx->OutboxJobs.Items(0);
    job->Log = QStringList{QStringLiteral("ログ")};
    const QString reference = job->Reference;
    QVERIFY(!reference.isEmpty());

    // Like call(), but for the second interface of the same object, the one that reads jobs and
    // does not change them.
    auto read = [this](const QString &method, const QVariantList &args) {
        QDBusMessage msg = QDBusMessage::createMethodCall(AutomationNames::Service, AutomationNames::ObjectPath,
                                                          AutomationNames::JobsInterface, method);
        msg.setArguments(args);
        return QDBusConnection(m_connections.at(1)).call(msg, QDBus::BlockWithGui, 10000);
    };
    QDBusMessage reply = read(QStringLiteral("ListJobs"), {QString()});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.signature(), QStringLiteral("aa{sv}"));
    // The reply is an array of maps from names to variants; the cast turns it into Qt types, one
    // map for a job.
    const auto jobs = qdbus_cast<QList<QVariantMap>>(reply.arguments().at(0));
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.at(0).value(QStringLiteral("reference")).toString(), reference);
    QCOMPARE(jobs.at(0).value(QStringLiteral("comment")).toString(), QStringLiteral("当番"));

    // By ID and by reference; still found by both once it has moved to the sent jobs.
    for (bool moved : {false, true}) {
        if (moved) {
            job->ExitCode = jeReceiver;
            job->SetJob(&m_ctx->SentJobs);
        }
        // "0" is the ID from the outbox. It must keep leading to the job after the move, and the
        // folder in the answer tells where the job is now.
        for (const QString &name : {QStringLiteral("0"), reference}) {
            reply = read(QStringLiteral("DescribeJob"), {name});
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            const auto m = qdbus_cast<QVariantMap>(reply.arguments().at(0));
            QCOMPARE(m.value(QStringLiteral("reference")).toString(), reference);
            QCOMPARE(m.value(QStringLiteral("folder")).toString(), moved ? QStringLiteral("sent") : QStringLiteral("outbox"));
            QCOMPARE(m.value(QStringLiteral("log")).toStringList(), QStringList{QStringLiteral("ログ")});
        }
    }
    reply = read(QStringLiteral("DescribeJob"), {QStringLiteral("7")});
    // An unknown job has an error name of its own, so that a caller can tell it from a bad
    // argument such as the folder below.
    QCOMPARE(reply.errorName(), AutomationNames::ErrorNoSuchJob);
    reply = read(QStringLiteral("ListJobs"), {QStringLiteral("trash")});
    QCOMPARE(reply.errorName(), AutomationNames::ErrorUnexpected);
    // Reading does not make a client that keeps an activated run going.
    QCOMPARE(m_server->clientCount(), 1);
}

// A method's reply is a change on disk: when the journal refuses it the reply
// is the error with the reason, and an addition or an edit is undone.
void TestAutomation::changeThatCannotBeStoredIsAnError()
{
    // Added before the refusing journal is in place, so there is a stored job for the edit and the
    // appended text to fail on.
    QCOMPARE(runCtl({"add", "--numbers", "100", "--comment", "before"}).exitCode, 0);
    QTemporaryDir dir;
    // The folder "missing" is not created, so no journal file can be opened in it.
    const QString missing = dir.filePath(QStringLiteral("missing/Quorlin.job"));
    JobJournal refusing(*m_ctx, missing);
    QVERIFY(!refusing.replay().warning.isEmpty());
    // The Context borrows the journal; it is taken out again below, before the local object ends.
    m_ctx->Journal = &refusing;
    for (const QStringList &args : {QStringList{"add", "--numbers", "200"}, QStringList{"edit", "0", "--numbers", "300", "--comment", "after"},
                                    QStringList{"add-message", "0", "more"}}) {
        const CtlResult r = runCtl(args);
        QCOMPARE(r.exitCode, 3);
        // The error has to reach the user of quorlinctl with the path of the journal, so that the
        // cause can be found, and with the D-Bus error name.
        QVERIFY2(r.err.contains(JobJournal::path(missing)) && r.err.contains(AutomationNames::ErrorUnexpected), qPrintable(r.err));
    }
    m_ctx->Journal = nullptr;
    QCOMPARE(m_ctx->OutboxJobs.Count(), 1);
    QCOMPARE(m_ctx->OutboxJobs.Items(0)->Comment, QStringLiteral("before"));
    // The appended text is undone as well and has left nothing in the message.
    QCOMPARE(m_ctx->OutboxJobs.Items(0)->SpeechMessage, QString());
}

// A listing longer than a page comes whole and in order; --limit and --after
// read one part of it and say where to go on.
void TestAutomation::ctlListReadsInPages()
{
    const int count = 1203; // more than two of quorlinctl's pages
    // Creates the jobs directly in the outbox; over a thousand runs of quorlinctl would take far
    // too long.
    for (int i = 0; i < count; ++i)
        m_ctx->OutboxJobs.NewItem()->Comment = AnsiString(QStringLiteral("job %1").arg(i));
    CtlResult r = runCtl({"list", "--no-header"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), count);
    for (int i = 0; i < count; i += 401)
        QCOMPARE(lines.at(i).section(u'\t', 7), QStringLiteral("job %1").arg(i));
    QCOMPARE(lines.last().section(u'\t', 7), QStringLiteral("job %1").arg(count - 1));

    // Column 6, counted from 0, is the reference and column 7 the comment. The reference is what
    // --after takes.
    const QString second = lines.at(1).section(u'\t', 6, 6);
    r = runCtl({"list", "--no-header", "--after", second, "--limit", "3"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), lines.mid(2, 3));
    // There is more to read, so standard error names the last line given out as the place to go on
    // from.
    QVERIFY2(r.err.contains(QStringLiteral("--after ") + lines.at(4).section(u'\t', 6, 6)), qPrintable(r.err));
    r = runCtl({"list", "--no-header", "--after", lines.at(count - 2).section(u'\t', 6, 6), "--limit", "3"});
    QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), lines.mid(count - 1));
    QVERIFY(r.err.isEmpty());
    // An unknown starting point is an error and not an empty listing, which a script would take
    // for the end.
    QCOMPARE(runCtl({"list", "--after", "no-such-job"}).exitCode, 3);
}

void TestAutomation::ctlListAndLog()
{
    QCOMPARE(runCtl({"add", "--numbers", "1", "--comment", "一\t番"}).exitCode, 0);
    QCOMPARE(runCtl({"add", "--numbers", "2", "--comment", "二番", "--status", "pause"}).exitCode, 0);
    m_ctx->OutboxJobs.Items(1)->Log = QStringList{QStringLiteral("行1"), QStringLiteral("行2")};
    // Moved by hand to the sent jobs, where it gets the ID 0, the same as the job still in the
    // outbox.
    m_ctx->OutboxJobs.Items(1)->SetJob(&m_ctx->SentJobs);

    CtlResult r = runCtl({"list"});
    QCOMPARE(r.exitCode, 0);
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // A header names the columns for a reader; scripts leave it out.
    QCOMPARE(lines.takeFirst(), QStringLiteral("ID\tFOLDER\tSTATUS\tRESULT\tCALLS\tNEXT CALL\tREFERENCE\tCOMMENT"));
    const CtlResult bare = runCtl({"list", "--no-header"});
    QCOMPARE(bare.exitCode, 0);
    // The header was taken off above, so both listings must now be the same.
    QCOMPARE(bare.out.split(u'\n', Qt::SkipEmptyParts), lines);
    const QStringList first = lines.at(0).split(u'\t');
    QCOMPARE(first.size(), 8);
    QCOMPARE(first.mid(0, 5), (QStringList{"0", "outbox", "jsStart", "jeNone", "0"}));
    QCOMPARE(first.at(6), m_ctx->OutboxJobs.Items(0)->Reference);
    QCOMPARE(first.at(7), QStringLiteral("一 番")); // a tab in a comment does not split the line
    const QStringList second = lines.at(1).split(u'\t');
    // Both rows show the ID 0. Folder or reference tells the jobs apart, not the ID alone.
    QCOMPARE(second.mid(0, 3), (QStringList{"0", "sent", "jsPause"}));

    r = runCtl({"list", "--folder", "sent", "--no-header"});
    QCOMPARE(r.out.count(u'\n'), 1);
    QVERIFY(r.out.startsWith(QStringLiteral("0\tsent\t")));

    // The log by the ID the job had in the outbox, and by its reference.
    for (const QString &name : {QStringLiteral("1"), second.at(6)}) {
        r = runCtl({"log", name});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("行1\n行2\n"));
    }
    r = runCtl({"log", "9"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QStringLiteral("no job 9")));
}

// GetStatus knows the outbox only, so for a job that has ended quorlinctl must get the result
// through the read-only interface.
void TestAutomation::ctlStatusOfAFinishedJob()
{
    QCOMPARE(runCtl({"add", "--numbers", "1"}).exitCode, 0);
    TJobItem *job = m_ctx->OutboxJobs.Items(0);
    job->ExitCode = jeReceiver;
    job->SetJob(&m_ctx->SentJobs);

    CtlResult r = runCtl({"status", "0"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0 start ended jeReceiver: stopped by the callee\n"));
    r = runCtl({"status", job->Reference});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0 start ended jeReceiver: stopped by the callee\n"));
    // The method itself answers as it always has.
    QCOMPARE(call(QStringLiteral("GetStatus"), {0}).arguments().value(0).toInt(), -1);
    r = runCtl({"status", "5"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QStringLiteral("-1 notfound\n"));

    // A program without the read-only interface answers as it always did.
    m_server.reset();
    Context older;
    JobService olderJobs(older);
    AutomationServer plain(older, olderJobs, connect(QStringLiteral("older")));
    QVERIFY(plain.start());
    // Without the second interface there is nothing more to ask. The plain -1 stays as the answer,
    // and standard error stays empty.
    r = runCtl({"status", "0"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QStringLiteral("-1 notfound\n"));
    QCOMPARE(r.err, QString());
}

void TestAutomation::ctlWait_data()
{
    // What happens to the job while quorlinctl waits; its exit code and output.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("result"); // -1: stopped by a client; -2: nothing happens
    QTest::addColumn<QString>("out");
    // The exit code tells a script how the wait ended: 0 when the callee stopped the job, 4 when
    // the operator or a client did, 5 when its end time passed, and 6 when the wait itself ran
    // out.
    QTest::newRow("stopped by the callee") << 0 << int(jeReceiver) << "ended jeReceiver: stopped by the callee\n";
    QTest::newRow("stopped by the operator") << 4 << int(jeCaller) << "ended jeCaller: stopped by the operator\n";
    QTest::newRow("stopped by a client") << 4 << -1 << "ended jeNone: stopped\n";
    QTest::newRow("end time passed") << 5 << int(jeTimeout) << "ended jeTimeout: timed out: its end time passed\n";
    QTest::newRow("wait timed out") << 6 << -2 << "";
}

void TestAutomation::ctlWait()
{
    QFETCH(int, exitCode);
    QFETCH(int, result);
    QFETCH(QString, out);

    QCOMPARE(runCtl({"add", "--numbers", "1"}).exitCode, 0);
    TJobItem *job = m_ctx->OutboxJobs.Items(0);
    // The job ends while quorlinctl waits; a result moves it to the sent jobs, where its ID changes.
    QTimer::singleShot(1500, this, [&] {
        if (result == -1) {
            // Calls the method object directly, without the bus, since this runs inside the event
            // loop that is serving quorlinctl.
            QVERIFY(m_server->reflector().StopJobItem(0));
        } else if (result >= 0) {
            job->ExitCode = TJobExitCode(result);
            // Takes the ID 0 in the sent jobs, so the job waited for becomes 1 there. quorlinctl
            // has to keep following its job and not whatever now has the number 0.
            m_ctx->SentJobs.NewItem();
            job->SetJob(&m_ctx->SentJobs);
        }
    });
    QElapsedTimer clock;
    clock.start();
    // Four seconds leave room for the job's end after 1.5 seconds and are short enough to wait out
    // in the last row.
    const CtlResult r = runCtl({"wait", "0", "--timeout", "4"});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, out);
    // The lower limits show that quorlinctl really waited: the full 4000 ms if nothing happened,
    // otherwise at least until the job ended at 1500 ms.
    if (result == -2)
        QVERIFY2(clock.elapsed() >= 4000, "waited its time-out");
    else
        QVERIFY2(clock.elapsed() >= 1500, "did not end before the job did");
}

void TestAutomation::ctlWithoutBusAddress()
{
    QCOMPARE(runCtl({"add", "--numbers", "1"}).exitCode, 0);
    // As cron or a systemd timer runs it: no session bus address, nothing but
    // the runtime folder (or not even that).
    auto runBare = [](const QStringList &env) {
        // Runs quorlinctl through "env -i", which starts it with an empty environment plus the
        // variables given. The path of the program is read here first, because the new environment
        // no longer has it.
        QProcess ctl;
        QSignalSpy finished(&ctl, &QProcess::finished);
        ctl.start(QStringLiteral("env"), QStringList{QStringLiteral("-i")} + env
                                             + QStringList{qEnvironmentVariable("QUORLINCTL"), QStringLiteral("status"), QStringLiteral("0")});
        // The server that must answer lives in this process, so the wait has to run the event
        // loop; waitForFinished() alone would block it.
        if (!finished.wait(30000))
            ctl.kill();
        ctl.waitForFinished();
        // A program that crashed or was killed has no exit code of its own and is reported as -1.
        return CtlResult{ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1,
                         QString::fromUtf8(ctl.readAllStandardOutput()), QString::fromUtf8(ctl.readAllStandardError())};
    };
    // No bus where it looks: one line that says what to set and that it must run as the same user.
    QTemporaryDir empty;
    // The place where a user's bus is found when no variable names it. The path depends on the
    // user ID: for 1000 it is /run/user/1000.
    const QString userDir = QStringLiteral("/run/user/%1").arg(getuid());
    const bool userBusExists = QFileInfo::exists(userDir + QStringLiteral("/bus"));
    // Pairs of an environment and the socket path that the error text must mention for it.
    QList<std::pair<QStringList, QString>> missing{
        {{QStringLiteral("XDG_RUNTIME_DIR=") + empty.path()}, empty.filePath(QStringLiteral("bus"))}};
    // Tried only when the user has no bus there; otherwise quorlinctl would reach that real bus
    // and not fail.
    if (!userBusExists)
        missing.append({{QStringLiteral("HOME=/nonexistent")}, userDir + QStringLiteral("/bus")});
    for (const auto &[env, where] : missing) {
        const CtlResult r = runBare(env);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY2(r.err.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")) && r.err.contains(where)
                     && r.err.contains(QStringLiteral("same user")),
                 qPrintable(r.err));
    }

    // The user's bus in the runtime folder, named by XDG_RUNTIME_DIR.
    CtlResult r = runBare({QStringLiteral("XDG_RUNTIME_DIR=") + m_runtimeDir});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0 start\n"));

    // Without even XDG_RUNTIME_DIR (cron): the bus at /run/user/UID/bus. The
    // test puts its bus there for the moment when this machine has none.
    if (userBusExists)
        QSKIP("this machine's user has a bus at /run/user/UID/bus already");
    // Remembers which folders did not exist, so that the clean-up removes no more than this test
    // has made.
    const bool madeDir = !QFileInfo::exists(userDir);
    const bool madeParent = !QFileInfo::exists(QStringLiteral("/run/user"));
    QVERIFY(QDir().mkpath(userDir));
    QVERIFY(QFile::link(m_runtimeDir + QStringLiteral("/bus"), userDir + QStringLiteral("/bus")));
    r = runBare({QStringLiteral("HOME=/nonexistent")});
    // The link and folders go before the checks: a failed QCOMPARE leaves the function at once and
    // would leave them on the machine.
    QFile::remove(userDir + QStringLiteral("/bus"));
    if (madeDir)
        QDir().rmdir(userDir);
    if (madeParent)
        QDir().rmdir(QStringLiteral("/run/user"));
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0 start\n"));
}

// The exit codes fall into groups: 2 for a command line that quorlinctl itself rejects, 3 for an
// error from the service or the bus, 1 for a job that is not there.
void TestAutomation::ctlUsageAndServiceErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("no command") << QStringList{} << 2;
    QTest::newRow("unknown command") << QStringList{"ring"} << 2;
    QTest::newRow("add without numbers") << QStringList{"add"} << 2;
    // The value is not empty, but it contains no number once the separators are taken out.
    QTest::newRow("edit with only separators") << QStringList{"edit", "0", "--numbers", " , "} << 2;
    QTest::newRow("bad date") << QStringList{"add", "--numbers", "1", "--start", "tomorrow"} << 2;
    QTest::newRow("bad status") << QStringList{"add", "--numbers", "1", "--status", "3"} << 2;
    QTest::newRow("negative interval") << QStringList{"add", "--numbers", "1", "--interval", "-5"} << 2;
    QTest::newRow("job option on stop") << QStringList{"stop", "0", "--numbers", "1"} << 2;
    // A reference may be any text, so "first" is a valid command line that finds no job, and not a
    // usage error.
    QTest::newRow("no job has the reference") << QStringList{"stop", "first"} << 1;
    QTest::newRow("list option on wait") << QStringList{"wait", "0", "--folder", "sent"} << 2;
    QTest::newRow("wait option on list") << QStringList{"list", "--timeout", "5"} << 2;
    QTest::newRow("list option on log") << QStringList{"log", "0", "--no-header"} << 2;
    // The folder name is judged by the service, so this gives 3 and not 2.
    QTest::newRow("unknown folder") << QStringList{"list", "--folder", "trash"} << 3;
    QTest::newRow("missing ID") << QStringList{"stop"} << 2;
    QTest::newRow("unknown option") << QStringList{"status", "0", "--loud"} << 2;
    // The value fits the uint of the interface, so quorlinctl sends it; the service refuses it
    // because the seconds would not fit.
    QTest::newRow("refused by the service") << QStringList{"add", "--numbers", "1", "--interval", "4294967295"} << 3;
    QTest::newRow("service not running") << QStringList{"status", "0"} << 3;
}

void TestAutomation::ctlUsageAndServiceErrors()
{
    QFETCH(QStringList, args);
    // Stops the server for this row alone. Without an activation file the bus has no program to
    // start in its place.
    if (QByteArray(QTest::currentDataTag()) == "service not running")
        m_server->stop();
    const CtlResult r = runCtl(args);
    QTEST(r.exitCode, "exitCode");
    if (r.exitCode == 0)
        QVERIFY(r.out.contains(QStringLiteral("stop-by-comment")));
    else
        QVERIFY2(!r.err.isEmpty(), "a failure says why on stderr");
    // A usage error must be found before anything is sent, so the outbox is still empty.
    if (r.exitCode == 2)
        QCOMPARE(m_ctx->OutboxJobs.Count(), 0);
}

void TestAutomation::activationFile()
{
    const QString path = activationFilePath();
    // Below XDG_DATA_HOME, where the bus looks for services that users have installed.
    QCOMPARE(path, m_dataHome + QStringLiteral("/dbus-1/services/org.quorlin.Quorlin.service"));
    QString error;
    // Both the program path and an argument need quoting here, the argument also because of its
    // apostrophe.
    QVERIFY2(registerServer(QStringLiteral("/opt/my apps/quorlin"),
                            {QStringLiteral("--data-dir"), QStringLiteral("/srv/it's here")}, &error),
             qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The word AUTOMATION comes before the extra arguments. An apostrophe cannot stand inside
    // single quotes, so the quotes are closed, an escaped apostrophe is added and they are opened
    // again: it's becomes it'\''s.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[D-BUS Service]\nName=org.quorlin.Quorlin\n"
                            "Exec='/opt/my apps/quorlin' AUTOMATION --data-dir '/srv/it'\\''s here'\n"));
    file.close();

    // Registering again replaces the file.
    QVERIFY(registerServer(QStringLiteral("/usr/bin/quorlin")));
    // A path without special characters is written without quotes.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("Exec=/usr/bin/quorlin AUTOMATION\n"));
    file.close();

    QVERIFY(unregisterServer(&error));
    QVERIFY(!QFile::exists(path));
    // Nothing is left to remove the second time, and that counts as success. cleanup() depends on
    // this after tests that register nothing.
    QVERIFY(unregisterServer(&error));
}

// Both conditions must hold: a program folder outside the build tree and no --data-dir. Otherwise
// a trial run would make the bus start that program for later clients.
void TestAutomation::onlyTheInstalledProgramOnItsOwnFolderRegistersItself_data()
{
    QTest::addColumn<QString>("executableDir");
    QTest::addColumn<bool>("dataDirGiven");
    QTest::addColumn<bool>("registers");
    QTest::newRow("installed, default folder") << "/usr/bin" << false << true;
    QTest::newRow("installed in /opt, default folder") << "/opt/quorlin/bin" << false << true;
    QTest::newRow("installed, --data-dir") << "/usr/bin" << true << false;
    QTest::newRow("a build tree") << QDir::tempPath() + "/build/app" << false << false;
    QTest::newRow("a build tree, --data-dir") << QDir::tempPath() + "/build/app" << true << false;
}

void TestAutomation::onlyTheInstalledProgramOnItsOwnFolderRegistersItself()
{
    QFETCH(QString, executableDir);
    QFETCH(bool, dataDirGiven);
    QFETCH(bool, registers);
    QCOMPARE(registersItself(executableDir, dataDirGiven), registers);
}

// The switch is accepted in upper and lower case, bare or after "/", "-" or "--", but only as a
// whole word.
void TestAutomation::serverSwitch_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("expected");
    QTest::newRow("none") << QStringList{"quorlin", "--data-dir", "x"} << int(ServerSwitch::None);
    QTest::newRow("REGSERVER") << QStringList{"quorlin", "REGSERVER"} << int(ServerSwitch::RegServer);
    QTest::newRow("/unregserver") << QStringList{"quorlin", "/unregserver"} << int(ServerSwitch::UnregServer);
    QTest::newRow("-Automation") << QStringList{"quorlin", "-Automation"} << int(ServerSwitch::Automation);
    // EMBEDDING is a second word for the same mode as AUTOMATION.
    QTest::newRow("--EMBEDDING") << QStringList{"quorlin", "--EMBEDDING"} << int(ServerSwitch::Automation);
    QTest::newRow("REGSERVERX is no switch") << QStringList{"quorlin", "REGSERVERX"} << int(ServerSwitch::None);
}

void TestAutomation::serverSwitch()
{
    QFETCH(QStringList, args);
    // Compared as int, the type of the data column.
    QTEST(int(parseServerSwitch(args)), "expected");
}

void TestAutomation::startByActivationEndsWithLastClient()
{
    // The program is not running: the bus starts it from the activation file.
    m_server->stop();
    const QString dir = m_tmp.filePath(QStringLiteral("host dir"));
    QVERIFY(QDir().mkpath(dir));
    const QString host = dir + QStringLiteral("/testhost");
    // QFile::copy() takes the permissions along, so the copy can be executed. It sits in a folder
    // with a blank in its name, which sends the path through the quoting in the activation file.
    QVERIFY(QFile::copy(qEnvironmentVariable("AUTOMATION_TESTHOST"), host));
    const QString marker = m_tmp.filePath(QStringLiteral("outbox at end.txt"));
    // The marker is a file the started program writes when it ends; its path is passed on through
    // the Exec line.
    QVERIFY(registerServer(host, {QStringLiteral("--marker"), marker}));

    const CtlResult r = runCtl({"add", "--numbers", "1", "--comment", "起動"});
    // The call that causes the start is itself answered: the ID 0 comes from the new program's own
    // empty outbox, not from m_ctx.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("0\n"));
    // quorlinctl has left the bus, so the started program ends and reports its outbox.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 15000);
    QFile file(marker);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("起動\n"));
    // The name must be free again as well, which shows that the program has left the bus.
    QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection(m_connections.at(1)).interface()->isServiceRegistered(AutomationNames::Service), 10000);
}

// Runs with a QCoreApplication: the bus needs an event loop, but no display is required.
QTEST_GUILESS_MAIN(TestAutomation)
#include "tst_automation.moc"
