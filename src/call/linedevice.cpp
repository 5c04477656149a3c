#include "linedevice.h"

bool LineDevice::deliver(const std::function<void(LineEvents &)> &handler)
{
    if (!m_events)
        return true;
    try {
        handler(*m_events);
        return true;
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        if (m_errorReport)
            m_errorReport(text);
        return false;
    }
}
