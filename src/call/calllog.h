#pragma once

#include <QLoggingCategory>

// The call engine's logging category, "quorlin.call".
Q_DECLARE_LOGGING_CATEGORY(lcCall)
