/*
 * Forwards each call to the job service and shapes the results; exceptions pass through to the
 * caller uncaught.
 */
#include "reflector.h"

QuorlinReflector::QuorlinReflector(JobService &service)
    : m_service(service)
{
}

int32_t QuorlinReflector::AddJobItem(const JobItemParams &params)
{
    return m_service.addJob(params)->ID();
}

bool QuorlinReflector::EditJobItem(int32_t ID, const JobItemParams &params)
{
    return m_service.editJob(ID, params);
}

bool QuorlinReflector::StopJobItem(int32_t ID)
{
    return m_service.stopJob(ID);
}

bool QuorlinReflector::StopJobItemByComment(const QString &Comment)
{
    return m_service.stopJobByComment(Comment);
}

int32_t QuorlinReflector::GetStatus(int32_t ID)
{
    return m_service.status(ID);
}

int32_t QuorlinReflector::AddSpeechMessage(int32_t ID, const QString &SpeechMessage)
{
    // A failed append raises here, so the ID is returned only after the text was added.
    m_service.appendMessage(ID, SpeechMessage);
    return ID;
}
