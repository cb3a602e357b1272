#include "web/common/profile_form.h"

#include "platform/com/error.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

constexpr char kSource[] = "Quolvanix.Access";

bool IsNullWord(std::string_view text) {
  std::string trimmed = UpperAscii(TrimBlanks(text));
  return trimmed == "NULL";
}

}  // namespace

std::string FieldRow(std::string_view label, std::string_view value_html, int label_width,
                     int value_width, bool label_nowrap) {
  return "<tr><td class=\"tablecolortitle\" align=\"right\" width=\"" +
         std::to_string(label_width) + "\"" + (label_nowrap ? " nowrap" : "") +
         "><font class=\"BoldFont\">" + std::string(label) +
         "</font></td><td class=\"tablecolorcontent\" width=\"" + std::to_string(value_width) +
         "\"><font class=\"DefaultFont\">" + std::string(value_html) + "</font></td></tr>";
}

std::string TextInput(std::string_view name, std::string_view value, int size) {
  return "<input type=\"text\" name=\"" + std::string(name) + "\" size=\"" + std::to_string(size) +
         "\" value=\"" + web::HTMLEncode(value) + "\" class=\"NormalFont\">";
}

std::string HiddenInput(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
         web::HTMLEncode(value) + "\">";
}

std::string CheckBox(std::string_view name, bool ticked) {
  return "<input type=\"checkbox\" name=\"" + std::string(name) + "\" value=\"TRUE\"" +
         (ticked ? " checked" : "") + ">";
}

std::string SecondsText(const com::Variant& milliseconds) {
  if (milliseconds.IsNull() || milliseconds.IsEmpty()) return "";
  return FormatNumberText(milliseconds.ToDouble() / 1000);
}

std::map<int32_t, std::string> ThresholdTexts(const ado::Recordset& profile) {
  std::map<int32_t, std::string> texts;
  qx::RecordsetPtr rows = profile.Chapter("rsData");
  for (; !rows->IsEof(); rows->MoveNext()) {
    com::Variant value = rows->Value("SMVAL");
    bool unset = value.IsNull() || value.ToDouble() == -1;
    texts[rows->Value("MTRFNBR").ToLong()] = unset ? "NULL" : SecondsText(value);
  }
  return texts;
}

std::string FirstParameter(const ado::Recordset& profile, std::string_view null_text) {
  qx::RecordsetPtr rows = profile.Chapter("rsUrl");
  if (rows->IsEof()) return "";
  com::Variant value = rows->Value("SPVALUE");
  return value.IsNull() ? std::string(null_text) : value.ToText();
}

bool FlagOf(const ado::Recordset& profile, std::string_view field) {
  com::Variant value = profile.Value(field);
  return !value.IsNull() && !value.IsEmpty() && value.ToLong() == 1;
}

int32_t Milliseconds(std::string_view seconds) {
  return com::Variant(com::Variant(std::string(seconds)).ToDouble() * 1000).ToLong();
}

std::optional<int32_t> Threshold(std::string_view seconds) {
  if (IsNullWord(seconds)) return std::nullopt;
  return Milliseconds(seconds);
}

int32_t Ticked(std::string_view value) { return value.empty() ? 0 : 1; }

int32_t ProfileKey(std::string_view posted) {
  if (TrimBlanks(posted).empty()) return -1;
  std::optional<int32_t> key = WholeNumberOf(posted);
  if (!key) throw com::Error(com::DISP_E_TYPEMISMATCH, kSource, "Type mismatch: SVRFNBR");
  return *key;
}

int32_t ServiceTypeOf(std::string_view posted) {
  std::optional<int32_t> type = WholeNumberOf(posted);
  if (!type) throw com::Error(com::DISP_E_TYPEMISMATCH, kSource, "Type mismatch: Type");
  return *type;
}

}  // namespace qxweb
