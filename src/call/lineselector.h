#pragma once

#include "linedevice.h"

#include <QList>
#include <functional>
#include <memory>

/**
 * The line device that the call engine drives: it holds the real devices
 * (the SIP line, the simulated line) and passes every operation to the one
 * selected. Events of the selected device reach the engine unchanged; an
 * error raised by a handler is reported once and ends that line message.
 */
class LineSelector : public LineDevice, private LineEvents
{
    Q_OBJECT
public:
    explicit LineSelector(QObject *parent = nullptr);
    ~LineSelector() override;

    /** Adds a device (owned). Its names join DeviceNames in the order added. */
    void addDevice(std::unique_ptr<LineDevice> device);
    /** The device that operations go to; none before a selection. */
    LineDevice *current() const { return m_current; }
    /**
     * Starts the device named `name` ahead of its first call when it needs a
     * start-up (the SIP stack); never raises, a failure shows at the dial.
     */
    void warmUp(const QString &name);
    /**
     * Why the device named `name` could not start at its last try (the SIP
     * line's stack, see SipLine::startError); empty when it runs, needs no
     * start, or has not been tried.
     */
    QString startError(const QString &name) const;
    /**
     * The held device that offers `name`, or none. Any name of the SIP line
     * ("SIP", "SIP: user@server" of another account) gives the SIP line held.
     */
    LineDevice *deviceNamed(const QString &name) const;

    /**
     * Asks the operator to pick one of the names; returns the name picked, or
     * an empty text when cancelled. Without a chooser (headless) nothing can
     * be asked.
     */
    using Chooser = std::function<QString(const QStringList &names)>;
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    QStringList DeviceNames() const override;
    QString SelectedDevice() const override;
    /**
     * Selects the device of that name (see deviceNamed). A name that matches none takes the
     * only device when there is exactly one; otherwise the chooser is asked,
     * and without one, or when it is cancelled, ETapiError is raised.
     */
    void SetSelectedDevice(const QString &name) override;
    bool ChooseDevice() override;
    bool ConfigureDevice() override;

    void DialNumber(const QString &number) override;
    void AbortCall() override;
    /** Set by AbortCall, and whenever the selected device has dropped its call (a callee's hang-up). */
    bool CallAborted() const override;
    uint32_t CallProgress() const override;
    void PlayWave(const QString &fileName) override;
    void StopWave() override;
    TPlaybackState PlaybackState() const override;
    int LineWaveOutId() const override;
    AudioSink *audioSink(int waveOutId) override;
    QString StatusText(uint32_t message, uint32_t state, uint32_t reason) const override;
    /** The selected device's; 1 before a selection. */
    double timeScale() const override;
    /** The selected device's registration; NotNeeded before a selection. */
    Registration registration() const override { return m_current ? m_current->registration() : Registration::NotNeeded; }
    QString registrationReason() const override { return m_current ? m_current->registrationReason() : QString(); }

private:
    LineDevice &selected() const;
    void select(LineDevice *device, const QString &name);
    void relay(const std::function<void(LineEvents &)> &handler);

    // LineEvents of the held devices
    void ApdTapiDeviceTapiStatus(bool first, bool last, uint32_t device, uint32_t message,
                                 uint32_t param1, uint32_t param2, uint32_t param3) override;
    void ApdTapiDeviceTapiConnect() override;
    void ApdTapiDeviceTapiDTMF(QChar digit, int errorCode) override;
    void ApdTapiDeviceTapiFail() override;
    void ApdTapiDeviceTapiPortOpen() override;
    void ApdTapiDeviceTapiPortClose() override;

    std::vector<std::unique_ptr<LineDevice>> m_devices;
    LineDevice *m_current = nullptr;
    Chooser m_chooser;
};
