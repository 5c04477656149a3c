#include "lineselector.h"

#include <QCoreApplication>

namespace {

// Why no line can be used, as the operator reads it on the status line.
const char *const TextCallUp = QT_TRANSLATE_NOOP("LineSelector", "通話中のため、回線デバイスを今は変更できません");
const char *const TextNoneChosen = QT_TRANSLATE_NOOP("LineSelector", "回線デバイスが選ばれていません (使用可能: %1)");
const char *const TextNoSuchDevice = QT_TRANSLATE_NOOP("LineSelector", "回線デバイス'%1'はありません (使用可能: %2)");
const char *const TextNoneSelected = QT_TRANSLATE_NOOP("LineSelector", "回線デバイスが選択されていません");

// Thrown through a held device's own delivery so that it skips the rest of
// the line message; the error itself has been reported already.
class HandledError : public std::exception
{
public:
    const char *what() const noexcept override { return "handled"; }
};

} // namespace

LineSelector::LineSelector(QObject *parent) : LineDevice(parent) {}

LineSelector::~LineSelector() = default;

void LineSelector::addDevice(std::unique_ptr<LineDevice> device)
{
    device->setEvents(this);
    device->setParent(nullptr);
    connect(device.get(), &LineDevice::registrationChanged, this, &LineSelector::announceRegistration);
    m_devices.push_back(std::move(device));
}

QStringList LineSelector::DeviceNames() const
{
    QStringList names;
    for (const auto &d : m_devices)
        names += d->DeviceNames();
    return names;
}

QString LineSelector::SelectedDevice() const
{
    return m_current ? m_current->SelectedDevice() : QString();
}

void LineSelector::select(LineDevice *device, const QString &name)
{
    if (m_current && m_current != device && m_current->CallProgress() != LINECALLSTATE_IDLE)
        throw ETapiError(LineSelector::tr(TextCallUp));
    device->SetSelectedDevice(name);
    m_current = device;
    announceRegistration();
}

LineRegistration LineSelector::registrationStatus() const
{
    if (m_current)
        return m_current->registrationStatus();
    for (const auto &d : m_devices)
        if (const LineRegistration status = d->registrationStatus(); status.state != LineRegistration::State::NotApplicable)
            return status;
    return {};
}

void LineSelector::announceRegistration()
{
    const LineRegistration status = registrationStatus();
    if (status == m_announced)
        return;
    m_announced = status;
    emit registrationChanged(status);
}

void LineSelector::SetSelectedDevice(const QString &name)
{
    if (LineDevice *device = deviceNamed(name)) {
        select(device, name);
        return;
    }
    const QStringList names = DeviceNames();
    if (names.size() == 1) {
        SetSelectedDevice(names.first());
        return;
    }
    if (!ChooseDevice()) {
        if (name.isEmpty())
            throw ETapiError(LineSelector::tr(TextNoneChosen).arg(names.join(QStringLiteral(", "))));
        throw ETapiError(LineSelector::tr(TextNoSuchDevice).arg(name, names.join(QStringLiteral(", "))));
    }
}

bool LineSelector::ChooseDevice()
{
    if (!m_chooser)
        return false;
    const QString picked = m_chooser(DeviceNames());
    if (picked.isEmpty() || !DeviceNames().contains(picked))
        return false;
    SetSelectedDevice(picked);
    return true;
}

bool LineSelector::ConfigureDevice()
{
    return m_current && m_current->ConfigureDevice();
}

void LineSelector::warmUp(const QString &name)
{
    if (LineDevice *device = deviceNamed(name))
        device->startAhead();
}

QString LineSelector::startError(const QString &name) const
{
    const LineDevice *device = deviceNamed(name);
    return device ? device->lastStartError() : QString();
}

LineDevice *LineSelector::deviceNamed(const QString &name) const
{
    for (const auto &d : m_devices)
        if (d->DeviceNames().contains(name))
            return d.get();
    // A SIP account changed in the settings takes effect at the next start:
    // until then the SIP line keeps calling with the account it runs with.
    if (LineNames::isSip(name))
        for (const auto &d : m_devices)
            for (const QString &own : d->DeviceNames())
                if (LineNames::isSip(own))
                    return d.get();
    return nullptr;
}

LineDevice &LineSelector::selected() const
{
    if (!m_current)
        throw ETapiError(LineSelector::tr(TextNoneSelected));
    return *m_current;
}

void LineSelector::DialNumber(const QString &number)
{
    setCallAborted(false);
    selected().DialNumber(number);
}

void LineSelector::AbortCall()
{
    setCallAborted(true);
    if (m_current)
        m_current->AbortCall();
}

bool LineSelector::CallAborted() const
{
    // The selected device may drop its call after its last event: ask it too.
    return LineDevice::CallAborted() || (m_current && m_current->CallAborted());
}

uint32_t LineSelector::CallProgress() const
{
    return m_current ? m_current->CallProgress() : LINECALLSTATE_IDLE;
}

void LineSelector::PlayWave(const QString &fileName)
{
    selected().SetDigitStopsWave(DigitStopsWave());
    selected().PlayWave(fileName);
}

void LineSelector::StopWave()
{
    if (m_current)
        m_current->StopWave();
}

TPlaybackState LineSelector::PlaybackState() const
{
    return m_current ? m_current->PlaybackState() : psIdle;
}

int LineSelector::LineWaveOutId() const
{
    return m_current ? m_current->LineWaveOutId() : 0;
}

AudioSink *LineSelector::audioSink(int waveOutId)
{
    return m_current ? m_current->audioSink(waveOutId) : nullptr;
}

QString LineSelector::StatusText(uint32_t message, uint32_t state, uint32_t reason) const
{
    return m_current ? m_current->StatusText(message, state, reason) : QString();
}

double LineSelector::timeScale() const
{
    return m_current ? m_current->timeScale() : 1.0;
}

void LineSelector::relay(const std::function<void(LineEvents &)> &handler)
{
    if (!deliver(handler))
        throw HandledError();
}

void LineSelector::ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t device, uint32_t message,
                                           uint32_t param1, uint32_t param2, uint32_t param3)
{
    relay([=](LineEvents &e) { e.ApdTapiDeviceTapiStatus(first, last, device, message, param1, param2, param3); });
}

void LineSelector::ApdTapiDeviceTapiConnect()
{
    relay([](LineEvents &e) { e.ApdTapiDeviceTapiConnect(); });
}

void LineSelector::ApdTapiDeviceTapiDTMF(QChar digit, int errorCode)
{
    relay([=](LineEvents &e) { e.ApdTapiDeviceTapiDTMF(digit, errorCode); });
}

void LineSelector::ApdTapiDeviceTapiFail()
{
    if (m_current)
        setFinalFailure(m_current->finalFailure());
    relay([](LineEvents &e) { e.ApdTapiDeviceTapiFail(); });
}

void LineSelector::ApdTapiDeviceTapiPortOpen()
{
    relay([](LineEvents &e) { e.ApdTapiDeviceTapiPortOpen(); });
}

void LineSelector::ApdTapiDeviceTapiPortClose()
{
    relay([](LineEvents &e) { e.ApdTapiDeviceTapiPortClose(); });
}

QString unattendedLineProblem(const LineSelector &line, const QString &device, const QString &settingsFile)
{
    // A SIP line that cannot listen on its port (another program holds it)
    // would fail every call.
    if (const QString startError = line.startError(device); !startError.isEmpty())
        return QStringLiteral("%1; no call can be made: free the port, or set another in Config_SIPLocalPort of %2")
            .arg(startError, settingsFile);
    // Nobody can be asked to choose a device, and every due call would fail
    // again each second.
    const QStringList names = line.DeviceNames();
    if (names.contains(device) || names.size() == 1)
        return QString();
    const QString what = device.isEmpty() ? QStringLiteral("no line device is set")
                                          : QStringLiteral("the line device '%1' does not exist").arg(device);
    return QStringLiteral("%1: start with --line sim|sip, or set Config_Device in %2 to one of: %3")
        .arg(what, settingsFile, names.join(QStringLiteral(", ")));
}

