// StopSignal: the engine's one stop signal ("StopEvent", manual reset) as the probes and
// the row poster see it. Read from any thread.
#ifndef QX_ENGINE_STOP_SIGNAL_H_
#define QX_ENGINE_STOP_SIGNAL_H_

#include <memory>

#include "platform/sync/event.h"

namespace engine {

// Set while a stop is requested; null where nothing can stop (one-shot probes).
using StopSignal = std::shared_ptr<const qxsync::Event>;

inline bool IsStopRequested(const StopSignal& stop) { return stop != nullptr && stop->IsSet(); }

}  // namespace engine

#endif  // QX_ENGINE_STOP_SIGNAL_H_
