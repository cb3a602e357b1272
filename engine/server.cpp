// The class table of the QXMonitor server.
#include "platform/com/server.h"
#include "common/monitor.h"
#include "engine/monitor.h"

namespace {

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<engine::CMonitor>({qx::kClsidMonitor, qx::kProgIdMonitor, 1, "Monitor Class",
                                         "Apartment", qx::kLibidQXMonitor}),
};

}  // namespace

QX_COM_SERVER(kClasses)
