// The class table of the Quolvanix server: the page components Login, Access and
// Monitor.
#include "platform/com/server.h"
#include "common/web/components.h"
#include "web/common/access.h"
#include "web/common/login.h"
#include "web/common/monitor.h"

namespace {

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<qxweb::Login>(
        {qx::kClsidLogin, qx::kProgIdLogin, 1, "Login Class", "Apartment", qx::kLibidQuolvanix}),
    com::ClassEntryOf<qxweb::Access>(
        {qx::kClsidAccess, qx::kProgIdAccess, 1, "Access Class", "Apartment", qx::kLibidQuolvanix}),
    com::ClassEntryOf<qxweb::Monitor>({qx::kClsidWebMonitor, qx::kProgIdWebMonitor, 1,
                                       "Monitor Class", "Apartment", qx::kLibidQuolvanix}),
};

}  // namespace

QX_COM_SERVER(kClasses)
