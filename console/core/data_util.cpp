/*
 * Converts number texts between seconds and whole thousandths, shortens floats and service names
 * for display, and reads recordset values through field paths. The two path readers work alike:
 * they strip a "/1000" suffix, let the engine evaluate the rest, answer a com::Error with a fixed
 * failure value, and pass what was read through Shown, which calls FormatThousandths for scaled
 * paths. No state is kept between calls.
 */
#include "console/core/data_util.h"

#include <cstdio>

#include "common/codes.h"
#include "engine/field_path.h"
#include "platform/com/error.h"

namespace console {

int32_t ScaleNumberText(std::string_view text, std::string_view scale) {
  if (scale != kScaleThousand) return qx::TextToInt(text);
  std::string digits;
  bool after_point = false;
  int decimals = 0;
  for (char c : text) {
    if (c == '.' && !after_point) {
      after_point = true;
      continue;
    }
    digits += c;
    if (after_point && ++decimals == 3) break;
  }
  // The loop stops at three decimals, so the count is 0 to 3: "1.5" has collected "15" and gets
  // two zeros, "1500".
  digits.append(3 - decimals, '0');
  return qx::TextToInt(digits);
}

std::string FormatThousandths(std::string_view text) {
  if (qx::EqualsNoCase(text, qx::kWordNull)) return std::string(text);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", qx::TextToInt(text) * 0.001);
  std::string shown = buffer;
  // Two zeros at most go here, and a third takes the point with it, so whole-number zeros survive:
  // "100.000" becomes "100.0", then "100".
  for (int i = 0; i < 2 && shown.ends_with('0'); ++i) shown.pop_back();
  if (shown.ends_with('0')) shown.erase(shown.size() - 2);
  return shown;
}

std::string FloatToText(float value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
  std::string shown = buffer;
  if (size_t point = shown.find('.'); point != std::string::npos && shown.size() > point + 4)
    shown.erase(point + 4);
  for (int i = 0; i < 3 && shown.ends_with('0'); ++i) {
    shown.pop_back();
    if (shown.ends_with('.')) {
      shown.pop_back();
      break;
    }
  }
  return shown;
}

std::string AppTypeDisplayText(std::string_view name) {
  // This name has no blank before its bracket; the cut below, which also drops the character
  // before "(", would turn it into "http".
  if (qx::EqualsNoCase(name, "https(SSL)")) return std::string(name);
  size_t open = name.rfind('(');
  if (name.find('(') == std::string_view::npos || name.find('(') == 0 || open == 0)
    return std::string(name);
  return std::string(name.substr(0, open - 1));
}

namespace {

constexpr std::string_view kScaleSuffix = "/1000";

// A value read through a path as the console shows it: "-1" (never set) is "NULL", an
// empty value is "NULL" when `empty_as_null`, and a scaled value is shown in seconds.
std::string Shown(std::string text, bool empty_as_null, bool scale) {
  // This comes before scaling: "-1" would otherwise be shown as "-0.001", while "NULL" passes
  // through FormatThousandths unchanged.
  if (text == "-1") text = qx::kWordNull;
  if (text.empty() && empty_as_null) text = qx::kWordNull;
  return scale ? FormatThousandths(text) : text;
}

}  // namespace

std::string GetFieldByPath(const qx::RecordsetPtr& recordset, std::string_view path,
                           bool empty_as_null) {
  const std::string failed(empty_as_null ? qx::kWordNull : "");
  const bool scale = path.ends_with(kScaleSuffix);
  if (scale) path.remove_suffix(kScaleSuffix.size());
  qx::RecordsetPtr held = recordset;  // kept alive for the call
  if (!held) return failed;
  std::string text;
  try {
    text = engine::EvaluateRecordsetPath(*held, path, /*keep_empty_values=*/true);
  } catch (const com::Error&) {
    // The failure value skips Shown, so without `empty_as_null` a failed scaled read stays empty,
    // whereas an empty value that was read becomes "0".
    return failed;
  }
  return Shown(std::move(text), empty_as_null, scale);
}

std::vector<std::string> GetFieldValuesByPath(const qx::RecordsetPtr& recordset,
                                              std::string_view path, bool empty_as_null) {
  const std::vector<std::string> failed = {std::string(empty_as_null ? qx::kWordNull : "")};
  const bool scale = path.ends_with(kScaleSuffix);
  if (scale) path.remove_suffix(kScaleSuffix.size());
  qx::RecordsetPtr held = recordset;  // kept alive for the call
  if (!held) return failed;
  std::vector<std::string> values;
  try {
    values = engine::EvaluateRecordsetPathValues(*held, path);
  } catch (const com::Error&) {
    return failed;
  }
  // Callers get at least one value, and the added empty one is shown by the same rules as the
  // others.
  if (values.empty()) values.emplace_back();
  for (std::string& value : values) value = Shown(std::move(value), empty_as_null, scale);
  return values;
}

}  // namespace console
