#include "linebackends.h"

#include "callhistory.h"
#include "job.h"
#include "simline.h"
#include "sipline.h"

#include <QDir>

std::unique_ptr<LineSelector> createLineSelector(const TJobProp &config, const QString &dataDir, QObject *parent)
{
    auto selector = std::make_unique<LineSelector>(parent);
    selector->addDevice(std::make_unique<SipLine>(SipAccount::fromConfig(config), dataDir));
    const QString history = dataDir.isEmpty() ? QString() : QDir(dataDir).filePath(QString::fromLatin1(CallHistory::FileName));
    selector->addDevice(std::make_unique<SimLine>(history));
    // The SIP stack takes most of a second to start: start it now when it is the
    // configured device, so that the first call's INVITE leaves at once.
    selector->warmUp(config.Device);
    return selector;
}

QString sipDeviceName(const LineSelector &selector)
{
    return selector.DeviceNames().value(0);
}
