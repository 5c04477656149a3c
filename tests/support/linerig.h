#pragma once
// The call engine on the program's line devices (the SIP line and the
// simulated one behind a LineSelector), in a data folder of its own, with
// simulated speech: what the SIP tests build before their first call.

#include "callengine.h"
#include "context.h"
#include "linebackends.h"
#include "simspeech.h"

#include <QTemporaryDir>

#include <memory>

struct LineRig
{
    QTemporaryDir dir;
    Context ctx;
    std::unique_ptr<LineSelector> line;
    SimSpeech speech;
    std::unique_ptr<CallEngine> engine;

    LineRig() { ctx.DataDir = dir.path(); }

    /** The line devices, made from ctx.Config as it is now. */
    void makeLine() { line = createLineSelector(ctx.Config, dir.path()); }
    /** The engine on the line devices; after makeLine(). */
    void makeEngine() { engine = std::make_unique<CallEngine>(ctx, *line, speech); }
};
