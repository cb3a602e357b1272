/*
 * Builds the values of one save key by key: picks the source of each, refuses the whole save at
 * the first unsafe text, then normalises the value as a folder or a flag.
 */
#include "web/common/setup_values.h"

#include "web/common/text_routines.h"

namespace qxweb {

std::optional<qx::SetupValues> SetupValuesToSave(const FormField& form, std::string_view file_text,
                                                 std::string_view install_folder) {
  qx::SetupValues values;
  for (int key = 0; key < qx::kSetupKeyCount; ++key) {
    std::string_view name = qx::kSetupKeys[key];
    bool shown = key == qx::kSetupShowTrayIcon || key == qx::kSetupAutoMonitor;
    const qx::SetupKey setup_key = static_cast<qx::SetupKey>(key);
    std::string value = shown ? form(name)
                              : qx::FindSetupValue(file_text, name)
                                    .value_or(qx::SetupDefault(setup_key, install_folder));
    // Checked before normalising, which would reduce a posted "TRUE\r\nAutoRun=TRUE" to a plain
    // flag and hide its line break.
    if (!qx::IsSetupValueSafe(value)) return std::nullopt;
    switch (key) {
      case qx::kSetupAlarmLogPath:
      case qx::kSetupDataFilePath:
        value = RemoveTrailingBackslash(value);
        // A stored "/" is empty only after the cut, so this default comes last.
        if (value.empty()) value = qx::SetupDefault(setup_key, install_folder);
        break;
      default:
        value = std::string(qx::IsSetupFlagOn(value) ? qx::kSetupTrue : qx::kSetupFalse);
        break;
    }
    values[key] = std::move(value);
  }
  return values;
}

}  // namespace qxweb
