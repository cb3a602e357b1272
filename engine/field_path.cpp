/*
 * Walks a path text through a shaped recordset, one step per recursion.
 * EvaluateRecordsetPathValues opens chapters until no dot step is left, then reads one field or
 * the filtered rows. EvaluateRecordsetPath joins those values, and QueryRecordsetPath turns a
 * com::Error into the empty text.
 */
#include "engine/field_path.h"

#include "engine/text_convert.h"
#include "platform/com/error.h"

namespace engine {
namespace {

// Position of the first `c` when it is not the first character, else npos.
size_t SplitAt(std::string_view path, char c) {
  // Only the first occurrence counts, so ".a.b" answers npos and not 2.
  size_t at = path.find(c);
  return at == 0 ? std::string_view::npos : at;
}

}  // namespace

std::vector<std::string> EvaluateRecordsetPathValues(ado::Recordset& recordset,
                                                     std::string_view path) {
  // Tested before the colon: "rsUrl.SPVALUE:PDDESC='x'" first opens rsUrl, and the recursion then
  // splits the rest at ":".
  if (size_t dot = SplitAt(path, '.'); dot != std::string_view::npos) {
    com::ComPtr<ado::Recordset> chapter = recordset.Chapter(path.substr(0, dot));
    if (!chapter) throw com::Error(com::E_POINTER, "FieldPath", "no chapter");
    return EvaluateRecordsetPathValues(*chapter, path.substr(dot + 1));
  }
  if (size_t colon = SplitAt(path, ':'); colon != std::string_view::npos) {
    std::string_view field = path.substr(0, colon);
    recordset.SetFilter(path.substr(colon + 1));
    std::vector<std::string> values;
    for (; !recordset.IsEof(); recordset.MoveNext())
      values.push_back(VariantToText(recordset.Value(field)));
    return values;
  }
  return {VariantToText(recordset.Value(path))};
}

std::string EvaluateRecordsetPath(ado::Recordset& recordset, std::string_view path,
                                  bool keep_empty_values) {
  std::string joined;
  for (const std::string& value : EvaluateRecordsetPathValues(recordset, path))
    if (keep_empty_values || !value.empty()) joined += "," + value;
  // Every kept value brought a comma in front: "a", "", "b" gives ",a,b", or ",a,,b" with empty
  // values kept, and the first comma goes.
  return joined.starts_with(',') ? joined.substr(1) : joined;
}

std::string QueryRecordsetPath(const com::ComPtr<ado::Recordset>& recordset,
                               std::string_view path) {
  com::ComPtr<ado::Recordset> held = recordset;  // kept alive for the call
  if (!held) return "";
  try {
    return EvaluateRecordsetPath(*held, path, false);
  } catch (const com::Error&) {
    return "";
  }
}

}  // namespace engine
