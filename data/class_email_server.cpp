/*
 * Reads and writes EMAILSERVER rows: callers fill the column fields through the setters, then Save
 * turns them into one update when ESRFNBR is set or one insert when it is not, and clears them so
 * that nothing carries over into the next Save.
 */
#include "data/class_email_server.h"

#include <vector>

#include "data/common_function.h"

namespace qxdata {

ClassEmailServer::ClassEmailServer() : hold_("ClassEmailServer") {}

qx::RecordsetPtr ClassEmailServer::Read(const std::string& key) {
  try {
    return RecordSetManager(hold_.connection(),
                            CommonReadStatement("EMAILSERVER", "ESRFNBR", key, true));
  } catch (...) {
    HandleError("ClassEmailServer.Read");
  }
}

int32_t ClassEmailServer::Save() {
  try {
    // An unset text is inserted as the empty text.
    auto text = [](const std::string& value) { return QuoteSQL(IsSet(value) ? value : ""); };
    // The last member tells whether the column was set, which lets an update leave the others
    // alone.
    const std::vector<SaveItem> items = {{"ESNAME", text(ESNAME_), IsSet(ESNAME_)},
                                         {"ESSETYP", text(ESSETYP_), IsSet(ESSETYP_)},
                                         {"ESORIGIN", text(ESORIGIN_), IsSet(ESORIGIN_)},
                                         {"ESSEADD", text(ESSEADD_), IsSet(ESSEADD_)}};
    hold_.connection().Execute(
        IsSet(ESRFNBR_)
            ? UpdateStatement("EMAILSERVER", items, "  where  ESRFNBR=" + std::to_string(ESRFNBR_))
            : InsertStatement("EMAILSERVER", items));
    // Reached only when Execute has not thrown, so a failed Save keeps the key and the texts.
    ESRFNBR_ = qx::kUnsetLong;
    ESNAME_ = ESSETYP_ = ESORIGIN_ = ESSEADD_ = qx::kUnsetText;
    return 1;
  } catch (...) {
    HandleError("ClassEmailServer.Save");
  }
}

std::string ClassEmailServer::GetLastError() { return GetLastErrorText(); }

}  // namespace qxdata
