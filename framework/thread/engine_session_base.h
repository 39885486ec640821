// The engine-session base of the modules: the framework's session over
// this module's worker thread.
#pragma once

#include "framework/thread/worker_thread.h"
#include "platform/framework/engine_session.h"

using IEngineSessionImplBase = IEngineSessionImpl<CThread>;
