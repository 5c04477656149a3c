/*
 * Drives a line selector over two recording fakes and checks both directions: what a caller asks
 * of the selector must arrive at the selected device, and what a device sends must arrive at the
 * selector's listeners. Calls go down through the selector into the fake's records; events and
 * registration changes go up from the fake into an event recorder or a connected lambda. Which
 * device is selected decides both paths, so the order of selections and calls within a test
 * matters. One test builds the program's own devices instead, to check the names they carry.
 */
#include "job.h"
#include "linebackends.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

/** A line device that only records what it is asked and sends what it is told. */
class FakeLine : public LineDevice
{
public:
    explicit FakeLine(QString name) : m_name(std::move(name)) {}
    QStringList DeviceNames() const override { return {m_name}; }
    QString SelectedDevice() const override { return m_selected; }
    void SetSelectedDevice(const QString &name) override { m_selected = name; }
    void DialNumber(const QString &number) override { dialled << number; }
    // Only the flag changes here; no status event follows, unlike when the callee hangs up.
    void AbortCall() override { setCallAborted(true); }
    uint32_t CallProgress() const override { return LINECALLSTATE_IDLE; }
    // The digit setting is sampled at the moment of playing, so a test sees what was in force when
    // the playback was asked for.
    void PlayWave(const QString &fileName) override { played << fileName; digitStopsAtPlay = DigitStopsWave(); }
    void StopWave() override {}
    TPlaybackState PlaybackState() const override { return psIdle; }
    int LineWaveOutId() const override { return 0; }
    QString StatusText(uint32_t, uint32_t, uint32_t) const override { return m_name; }
    LineRegistration registrationStatus() const override { return registration; }
    void setRegistration(LineRegistration::State state, const QString &reason = {})
    {
        // Stored before the signal goes out, so a listener that asks for the status from its slot
        // already gets the new one.
        registration = {state, reason};
        emit registrationChanged(registration);
    }
    LineRegistration registration;

    /** The callee hangs up: the flag first, then the status, as a real line does. */
    void hangUpByCallee()
    {
        setCallAborted(true);
        deliver([](LineEvents &e) { e.ApdTapiDeviceTapiStatus(false, false, 0, LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, 0, 0); });
        afterStatus = true;
    }
    bool connectAfterStatus()
    {
        // A handler that throws makes deliver() return false, and the connect event is then held
        // back.
        if (!deliver([](LineEvents &e) { e.ApdTapiDeviceTapiStatus(false, true, 0, LINE_CALLSTATE, LINECALLSTATE_CONNECTED, 0, 0); }))
            return false;
        return deliver([](LineEvents &e) { e.ApdTapiDeviceTapiConnect(); });
    }

    QStringList dialled, played;
    // Starts as true, so a false seen later can only have come through the selector.
    bool digitStopsAtPlay = true;
    bool afterStatus = false;

private:
    QString m_name, m_selected;
};

// Keeps the events as short texts in order of arrival, so one list comparison checks both content
// and order.
class Events : public LineEvents
{
public:
    bool failStatus = false;
    QStringList seen;
    void ApdTapiDeviceTapiStatus(bool, bool, uint32_t, uint32_t, uint32_t p1, uint32_t, uint32_t) override
    {
        // p1 is the call state, written in hexadecimal: connected (0x100) gives "status 100",
        // disconnected (0x4000) gives "status 4000". It is noted before the throw, so a failing
        // handler still leaves its trace.
        seen << QStringLiteral("status %1").arg(p1, 0, 16);
        if (failStatus)
            throw ETapiError(QStringLiteral("handler failed"));
    }
    void ApdTapiDeviceTapiConnect() override { seen << QStringLiteral("connect"); }
    void ApdTapiDeviceTapiDTMF(QChar d, int) override { seen << QString(d); }
    void ApdTapiDeviceTapiFail() override { seen << QStringLiteral("fail"); }
    void ApdTapiDeviceTapiPortOpen() override {}
    void ApdTapiDeviceTapiPortClose() override {}
};

// A selector with the SIP fake first and, unless told otherwise, the simulated one second. With
// both = false, sim stays null.
struct Fixture
{
    LineSelector selector;
    FakeLine *sip = nullptr;
    FakeLine *sim = nullptr;
    explicit Fixture(bool both = true)
    {
        auto s = std::make_unique<FakeLine>(QStringLiteral("SIP: alice@pbx"));
        // The plain pointer must be taken before the move, which empties s. The selector owns the
        // device from then on, so sip and sim are good only as long as the fixture lives.
        sip = s.get();
        selector.addDevice(std::move(s));
        if (both) {
            auto m = std::make_unique<FakeLine>(QStringLiteral("Simulated line"));
            sim = m.get();
            selector.addDevice(std::move(m));
        }
    }
};

} // namespace

// Each test builds its own selector, so no selection or event carries over from one to the next.
class TestLineSelector : public QObject
{
    Q_OBJECT
private slots:
    void selection();
    void programDevices();
    void unknownName();
    void sipAccountChangedDuringRun_data();
    void sipAccountChangedDuringRun();
    void delegatesAndRelays();
    void handlerErrorEndsLineMessage();
    void forwardsRegistration();
};

void TestLineSelector::selection()
{
    Fixture f;
    QCOMPARE(f.selector.DeviceNames(), (QStringList{QStringLiteral("SIP: alice@pbx"), QStringLiteral("Simulated line")}));
    f.selector.SetSelectedDevice(QStringLiteral("Simulated line"));
    QCOMPARE(f.selector.SelectedDevice(), QStringLiteral("Simulated line"));
    f.selector.DialNumber(QStringLiteral("sip:1@x"));
    QCOMPARE(f.sim->dialled, QStringList{QStringLiteral("sip:1@x")});
    QVERIFY(f.sip->dialled.isEmpty());

    // One device only: any name, also an empty one, takes it.
    Fixture one(false);
    one.selector.SetSelectedDevice(QStringLiteral("COM3 modem"));
    // The name reported is the device's own, not the one asked for.
    QCOMPARE(one.selector.SelectedDevice(), QStringLiteral("SIP: alice@pbx"));
}

void TestLineSelector::programDevices()
{
    QTemporaryDir dir;
    TJobProp config = TJobProp::ConfigDefaults();
    auto plain = createLineSelector(config, dir.path());
    QCOMPARE(plain->DeviceNames(), (QStringList{QStringLiteral("SIP"), QStringLiteral("Simulated line")}));
    // Without an account the SIP line is plainly "SIP"; with one, as below, user and server
    // follow, the port included.
    QCOMPARE(sipDeviceName(*plain), QStringLiteral("SIP"));

    config.SIPServer = QStringLiteral("pbx.example.org:5070");
    config.SIPUser = QStringLiteral("alice");
    auto account = createLineSelector(config, dir.path());
    QCOMPARE(sipDeviceName(*account), QStringLiteral("SIP: alice@pbx.example.org:5070"));
    account->SetSelectedDevice(QStringLiteral("Simulated line"));
    QCOMPARE(account->SelectedDevice(), QStringLiteral("Simulated line"));
}

void TestLineSelector::unknownName()
{
    Fixture f;
    // Headless: nobody can be asked, so the error names what is missing.
    try {
        f.selector.SetSelectedDevice(QStringLiteral("COM3 modem"));
        QFAIL("no error raised");
    } catch (const ETapiError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("回線デバイス'COM3 modem'はありません")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("Simulated line")), qPrintable(e.message()));
    }
    // The failed selection leaves no current device, so dialling raises an error rather than going
    // out on some other line.
    QCOMPARE(f.selector.current(), nullptr);
    QVERIFY_THROWS_EXCEPTION(ETapiError, f.selector.DialNumber(QStringLiteral("sip:1@x")));

    // With a user interface the choice is asked; a cancelled choice is an error too.
    QStringList offered;
    f.selector.setChooser([&](const QStringList &names) { offered = names; return QStringLiteral("Simulated line"); });
    f.selector.SetSelectedDevice(QStringLiteral("COM3 modem"));
    // The chooser is offered every device name, and the name it returns becomes the selection.
    QCOMPARE(offered, f.selector.DeviceNames());
    QCOMPARE(f.selector.current(), f.sim);
    // An empty answer stands for a cancelled choice. It raises an error even though a device is
    // already selected.
    f.selector.setChooser([](const QStringList &) { return QString(); });
    QVERIFY_THROWS_EXCEPTION(ETapiError, f.selector.SetSelectedDevice(QString()));
}

void TestLineSelector::sipAccountChangedDuringRun_data()
{
    // Neither name equals the fixture's "SIP: alice@pbx", so an exact comparison alone would not
    // find the line.
    QTest::addColumn<QString>("configured");
    QTest::newRow("another account") << "SIP: bob@new.example.org";
    QTest::newRow("account removed") << "SIP";
}

void TestLineSelector::sipAccountChangedDuringRun()
{
    // The settings name the SIP line after its new account while the running
    // line still has the old one: calls go on through it, nobody is asked.
    QFETCH(QString, configured);
    Fixture f;
    int asked = 0;
    // Were the chooser asked by mistake, its empty answer would raise an error as well as raise
    // the count.
    f.selector.setChooser([&](const QStringList &) { ++asked; return QString(); });
    // The second round selects again while the line is already current, as a run with several
    // calls does.
    for (int call = 0; call < 2; ++call) {
        f.selector.SetSelectedDevice(configured);
        QCOMPARE(f.selector.current(), f.sip);
        f.selector.DialNumber(QStringLiteral("0312345678"));
    }
    QCOMPARE(asked, 0);
    QCOMPARE(f.sip->dialled.size(), 2);
    // Not every name that begins alike is the SIP line.
    QVERIFY_THROWS_EXCEPTION(ETapiError, f.selector.SetSelectedDevice(QStringLiteral("SIPPY modem")));
    // "SIPPY modem" matched no device, so the chooser was asked once and its empty answer raised
    // the error.
    QCOMPARE(asked, 1);
}

void TestLineSelector::delegatesAndRelays()
{
    Fixture f;
    Events events;
    f.selector.setEvents(&events);
    f.selector.SetSelectedDevice(QStringLiteral("SIP: alice@pbx"));
    // Must come before PlayWave, since the fake samples the setting there.
    f.selector.SetDigitStopsWave(false);
    f.selector.PlayWave(QStringLiteral("a.wav"));
    QCOMPARE(f.sip->played, QStringList{QStringLiteral("a.wav")});
    QCOMPARE(f.sip->digitStopsAtPlay, false);

    f.selector.DialNumber(QStringLiteral("sip:1@x"));
    QVERIFY(!f.selector.CallAborted());
    QVERIFY(f.sip->connectAfterStatus());
    f.sip->hangUpByCallee();
    QCOMPARE(events.seen, (QStringList{QStringLiteral("status 100"), QStringLiteral("connect"), QStringLiteral("status 4000")}));
    // The fake set the flag on itself; the selector has to show it as its own.
    QVERIFY(f.selector.CallAborted());
}

void TestLineSelector::handlerErrorEndsLineMessage()
{
    Fixture f;
    Events events;
    events.failStatus = true;
    QStringList reported;
    f.selector.setEvents(&events);
    f.selector.setErrorReport([&](const QString &text) { reported << text; });
    f.selector.SetSelectedDevice(QStringLiteral("SIP: alice@pbx"));
    // The handler's exception does not escape into the line's code: it comes back as false, and
    // its text goes to the error report.
    QVERIFY(!f.sip->connectAfterStatus());
    QCOMPARE(events.seen, QStringList{QStringLiteral("status 100")});
    QCOMPARE(reported, QStringList{QStringLiteral("handler failed")});
}

void TestLineSelector::forwardsRegistration()
{
    // Before a selection the device that registers speaks for the line; after
    // it, the selected one. Each change reaches the selector's listeners once.
    using State = LineRegistration::State;
    Fixture f;
    QList<LineRegistration> seen;
    connect(&f.selector, &LineDevice::registrationChanged, this, [&](const LineRegistration &r) { seen << r; });
    QCOMPARE(f.selector.registrationStatus().state, State::NotApplicable);

    f.sip->setRegistration(State::Registering);
    f.sip->setRegistration(State::Refused, QStringLiteral("403 Forbidden"));
    QCOMPARE(f.selector.registrationStatus(), (LineRegistration{State::Refused, QStringLiteral("403 Forbidden")}));
    f.selector.SetSelectedDevice(QStringLiteral("SIP: alice@pbx"));
    // The SIP line already spoke for the selector with this same refused state, so selecting it
    // must not announce the state again.
    QCOMPARE(seen.size(), 2); // the selection changed nothing
    f.sip->setRegistration(State::Registered);

    // The simulated line registers nothing; what the SIP line does meanwhile is not the line's.
    f.selector.SetSelectedDevice(QStringLiteral("Simulated line"));
    // This change of an unselected device must add nothing to seen.
    f.sip->setRegistration(State::Unreachable, QStringLiteral("timeout"));
    QCOMPARE(f.selector.registrationStatus().state, State::NotApplicable);
    QList<State> states;
    for (const LineRegistration &r : seen)
        states << r.state;
    // Four entries from five steps that could have reported: two before the selection, Registered
    // after it, and NotApplicable from the switch to the simulated line itself. Unreachable is
    // missing because the SIP line was no longer selected.
    QCOMPARE(states, (QList<State>{State::Registering, State::Refused, State::Registered, State::NotApplicable}));
    // Entry 1 is the refusal; its reason follows the message after a colon.
    QCOMPARE(seen.value(1).text(), QStringLiteral("回線の登録が拒否されました: 403 Forbidden"));
}

// A core application is enough, since the chooser is a plain callback and no window is opened.
QTEST_GUILESS_MAIN(TestLineSelector)
#include "tst_lineselector.moc"
