// The class table of the QXAlert server.
#include "platform/com/server.h"
#include "alert/alert.h"

namespace {

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<qxalert::Alert>(
        {qx::kClsidAlert, qx::kProgIdAlert, 1, "Alert Class", "Apartment", qx::kLibidQXAlert}),
};

}  // namespace

QX_COM_SERVER(kClasses)
