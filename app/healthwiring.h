#pragma once

#include <functional>
#include <memory>

class CallEngine;
class Context;
class JobService;
class LineSelector;
class NoticeMailer;
class RunHealth;

/**
 * The run's health, wired to the program's parts and started: calls counted
 * from the engine, saves watched through `savePending` (changes not on disk
 * yet; a call in progress holds them back), and the line's trouble and
 * recovery mailed to Config.OperatorMailAddress through the notice mail's
 * server.
 */
std::unique_ptr<RunHealth> startRunHealth(Context &ctx, LineSelector &line, JobService &jobs, CallEngine &engine,
                                          NoticeMailer &mailer, std::function<bool()> savePending);
