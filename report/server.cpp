// The class table of the QXReport server.
#include "platform/com/server.h"
#include "report/report.h"

namespace {

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<qxreport::Report>(
        {qx::kClsidReport, qx::kProgIdReport, 1, "Report Class", "Apartment", qx::kLibidQXReport}),
};

}  // namespace

QX_COM_SERVER(kClasses)
