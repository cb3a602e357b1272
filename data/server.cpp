// The class table of the QXData server.
#include "platform/com/server.h"
#include "common/data/class_service.h"
#include "data/class_service.h"

namespace {

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<qxdata::ClassService>({qx::kClsidClassService, qx::kProgIdClassService, 1,
                                             "ClassService", "Apartment", qx::kLibidQXData}),
};

}  // namespace

QX_COM_SERVER(kClasses)
