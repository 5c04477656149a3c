/*
 * Turns call outcomes and the state of the line device into episodes of trouble. currentTrouble()
 * works out the present reason from scratch, and check() compares it with the stored m_trouble to
 * tell a start, an end or a changed reason. callEnded() updates the count of failures and runs the
 * same check at once. problem() reads what the last check stored, so its answer is as fresh as
 * that check.
 */
#include "linewatch.h"

#include "context.h"
#include "lineselector.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLineWatch, "quorlin.health")

namespace {
// The status line and the operator's notices; the reason is the line's own text.
const char *const TextTrouble = QT_TRANSLATE_NOOP("LineWatch", "回線に異常があります: %1");
const char *const TextRecovered = QT_TRANSLATE_NOOP("LineWatch", "回線が復旧しました (%1)");

} // namespace

LineWatch::LineWatch(Context &ctx, LineSelector &line, QObject *parent) : QObject(parent), m_ctx(ctx), m_line(line)
{
}

void LineWatch::callEnded(CallOutcome outcome)
{
    if (outcome == CallOutcome::Failed)
        ++m_failuresInRow;
    else
        m_failuresInRow = 0;
    check();
}

// The first cause found is the one reported, from the device itself through its registration to
// the count of failed calls. A later cause shows only once the earlier ones are gone.
QString LineWatch::currentTrouble() const
{
    const QString &name = m_ctx.Config.Device;
    const LineDevice *device = m_line.deviceNamed(name);
    if (!device && m_line.DeviceNames().size() == 1)
        device = m_line.deviceNamed(m_line.DeviceNames().constFirst()); // the only device is taken
    if (!device)
        return name.isEmpty() ? QStringLiteral("no line device is set")
                              : QStringLiteral("the line device '%1' does not exist").arg(name);
    if (const QString error = device->lastStartError(); !error.isEmpty())
        return QStringLiteral("the line cannot start: %1").arg(error);
    if (const LineRegistration r = device->registrationStatus();
        r.state == LineRegistration::State::Refused || r.state == LineRegistration::State::Unreachable) {
        const QString what = r.state == LineRegistration::State::Refused ? QStringLiteral("the SIP registration was refused")
                                                                          : QStringLiteral("the SIP registrar cannot be reached");
        // Both texts go into one arg() call, so a "%1" inside the registrar's reason is not taken
        // for a placeholder.
        return r.reason.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, r.reason);
    }
    // A limit of 0 or less counts as 1; otherwise a count of 0 would already be trouble. With a
    // limit of 3, two failures are silent and the third starts an episode.
    const int limit = qMax(1, m_ctx.Config.LineFailureLimit);
    if (m_failuresInRow >= limit)
        return QStringLiteral("the last %1 calls failed on the line").arg(m_failuresInRow);
    return {};
}

QString LineWatch::problem() const
{
    if (!m_trouble.isEmpty())
        return m_trouble;
    // A pending registration is not part of currentTrouble(), so it makes the line unready without
    // starting an episode or sending a notice.
    if (const LineDevice *device = m_line.deviceNamed(m_ctx.Config.Device);
        device && device->registrationStatus().state == LineRegistration::State::Registering)
        return QStringLiteral("the SIP registration is pending");
    return {};
}

int LineWatch::registrationState() const
{
    const LineDevice *device = m_line.deviceNamed(m_ctx.Config.Device);
    return int(device ? device->registrationStatus().state : LineRegistration::State::NotApplicable);
}

void LineWatch::check()
{
    const QString trouble = currentTrouble();
    if (trouble == m_trouble)
        return;
    const QString before = m_trouble;
    m_trouble = trouble;
    if (!trouble.isEmpty() && before.isEmpty()) {
        qCWarning(lcLineWatch).noquote() << "the line is in trouble:" << trouble;
        m_ctx.ShowStatus(LineWatch::tr(TextTrouble).arg(trouble));
        if (m_notify)
            m_notify(LineWatch::tr(TextTrouble).arg(trouble));
    } else if (trouble.isEmpty()) {
        qCInfo(lcLineWatch).noquote() << "the line has recovered; it was:" << before;
        m_ctx.ShowStatus(LineWatch::tr(TextRecovered).arg(before));
        if (m_notify)
            m_notify(LineWatch::tr(TextRecovered).arg(before));
    } else {
        // Still the same episode: its reason changed, nobody is told again.
        qCInfo(lcLineWatch).noquote() << "the line is still in trouble:" << trouble;
    }
    // Sent for a changed reason too: a count going from 3 to 4 alters the text and so gets here.
    emit troubleChanged(m_trouble);
}
