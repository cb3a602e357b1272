/*
 * Assembles the select, delete, insert and update statements the data classes run. Values arrive
 * as finished SQL text and are joined in unchanged, so quoting is the caller's part; only keys are
 * checked here.
 */
#include "data/data_object.h"

#include "data/common_function.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

// An all-key gives no condition, so the statement covers the whole table. For key "7" the result
// is " where " plus the column and "=7".
std::string KeyCondition(std::string_view key_column, std::string_view key, bool trim_key) {
  if (IsAllKey(key, trim_key)) return {};
  // Writing the parsed number, not the text, keeps anything else in the key out of the statement.
  return " where " + std::string(key_column) + "=" + std::to_string(WholeNumber(key));
}

}  // namespace

std::string CommonReadStatement(std::string_view table, std::string_view key_column,
                                std::string_view key, bool trim_key) {
  return "select * from " + std::string(table) + KeyCondition(key_column, key, trim_key);
}

std::string CommonDeleteStatement(std::string_view table, std::string_view key_column,
                                  std::string_view key, bool trim_key) {
  return "Delete from " + std::string(table) + KeyCondition(key_column, key, trim_key);
}

std::string InsertStatement(std::string_view table, const std::vector<SaveItem>& items) {
  std::string columns, values;
  // The set flag is not looked at: an insert writes every item.
  for (const SaveItem& item : items) {
    if (!columns.empty()) {
      columns += ',';
      values += ',';
    }
    columns += item.column;
    values += item.value;
  }
  return "insert into " + std::string(table) + " (" + columns + ") values (" + values + ")";
}

std::string UpdateStatement(std::string_view table, const std::vector<SaveItem>& items,
                            std::string_view where) {
  std::string assignments;
  for (const SaveItem& item : items) {
    if (!item.set) continue;
    if (!assignments.empty()) assignments += ',';
    assignments += std::string(item.column) + "=" + item.value;
  }
  // Without this, the statement would read "set  where" and fail as bad SQL.
  if (assignments.empty()) {
    throw com::Error(com::E_INVALIDARG, "QXData",
                     "Nothing to update in " + std::string(table) + ": no property is set");
  }
  return "update " + std::string(table) + " set " + assignments + std::string(where);
}

}  // namespace qxdata
