// The class table of the QXData server.
#include "platform/com/server.h"
#include "common/data/class_poll_log.h"
#include "common/data/class_service.h"
#include "data/class_poll_log.h"
#include "data/class_service.h"

namespace {

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<qxdata::ClassService>({qx::kClsidClassService, qx::kProgIdClassService, 1,
                                             "ClassService", "Apartment", qx::kLibidQXData}),
    com::ClassEntryOf<qxdata::ClassPollLog>({qx::kClsidClassPollLog, qx::kProgIdClassPollLog, 1,
                                             "ClassPollLog", "Apartment", qx::kLibidQXData}),
};

}  // namespace

QX_COM_SERVER(kClasses)
