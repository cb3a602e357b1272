// The class table of the QXLib server.
#include "platform/com/server.h"
#include "common/qx_system.h"
#include "syslib/qx_system.h"

namespace {

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<qxlib::QXSystem>({qx::kClsidQXSystem, qx::kProgIdQXSystem, 1,
                                        "QXSystem Class", "Apartment", qx::kLibidQXLib}),
};

}  // namespace

QX_COM_SERVER(kClasses)
