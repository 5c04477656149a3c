#pragma once

#include <QString>

/** Where the automation object lives on the session bus. */
namespace AutomationNames {
inline const QString Service = QStringLiteral("org.quorlin.Quorlin");
inline const QString ObjectPath = QStringLiteral("/QuorlinReflector");
inline const QString Interface = QStringLiteral("org.quorlin.QuorlinReflector");
/** The one error a method returns; its message is the failure's text. */
inline const QString ErrorUnexpected = QStringLiteral("org.quorlin.Error.Unexpected");
/** The read-only interface beside it, and its error for a job that does not exist. */
inline const QString JobsInterface = QStringLiteral("org.quorlin.QuorlinJobs");
inline const QString ErrorNoSuchJob = QStringLiteral("org.quorlin.Error.NoSuchJob");
} // namespace AutomationNames
