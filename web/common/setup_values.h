// The values that a save of the web console's setup page writes into the setup file
// (common/setup_file.h): the two flags the page shows as posted, the console's other
// values as the file holds them. Pure; safe on any thread.
#ifndef QX_WEB_COMMON_SETUP_VALUES_H_
#define QX_WEB_COMMON_SETUP_VALUES_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/setup_file.h"

namespace qxweb {

// Reads one posted form field by name; the empty text when absent.
using FormField = std::function<std::string(std::string_view name)>;

// The seven values of a save, in key order. ShowTrayIcon and AutoMonitor are the posted
// fields of their names (an unticked box is absent: "FALSE"). The keys the page does not
// show keep the file's values, so the console's settings survive a save from the web;
// where the file has none, their defaults (qx::SetupDefault), which the console runs with
// then; an empty folder is its default too. Flags are written "TRUE" or "FALSE"
// (IsSetupFlagOn); folders lose one trailing "/". nullopt when a posted or stored value
// holds CR, LF or NUL.
std::optional<qx::SetupValues> SetupValuesToSave(const FormField& form, std::string_view file_text,
                                                 std::string_view install_folder);

}  // namespace qxweb

#endif  // QX_WEB_COMMON_SETUP_VALUES_H_
