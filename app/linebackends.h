#pragma once

#include "lineselector.h"

#include <QString>
#include <memory>

class TJobProp;

/**
 * The line devices of this program for `config` and the data folder: first
 * the SIP line for the SIP* settings (which also works without an account,
 * for SIP addresses only), then the simulated line. Both write the call
 * history "Quorlin.his" in `dataDir`. Nothing is selected yet; when
 * `config.Device` names the SIP line, its SIP stack is started already.
 */
std::unique_ptr<LineSelector> createLineSelector(const TJobProp &config, const QString &dataDir,
                                                 QObject *parent = nullptr);

/** The name of the SIP line among `selector`'s devices (its first). */
QString sipDeviceName(const LineSelector &selector);
