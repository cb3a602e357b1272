#include "data/log_purge.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/common_function.h"
#include "data/log_terms.h"
#include "platform/com/variant.h"

namespace qxdata {
namespace {

// What each step leaves to others: every connection tries a held lock again every
// millisecond (ado::Connection), so a waiting writer comes in at the first pause.
constexpr auto kPauseAfterStep = std::chrono::milliseconds(2);

void Pause() { std::this_thread::sleep_for(kPauseAfterStep); }

int64_t PragmaValue(ado::Connection& connection, std::string_view pragma) {
  std::vector<com::Variant> value =
      connection.Prepare("PRAGMA " + std::string(pragma))->FirstColumn({});
  return value.empty() ? 0 : value.front().ToInt64();
}

}  // namespace

bool GivesRoomBack(ado::Connection& connection) {
  // Incremental auto-vacuum answers 2.
  return PragmaValue(connection, "auto_vacuum") == 2;
}

std::string PurgeStepStatement(std::string_view table, std::string_view key_column,
                               std::string_view condition) {
  const std::string key(key_column);
  return "Delete from " + std::string(table) + " where " + key + " in (select top " +
         std::to_string(kPurgeStepRows) + " " + key + " from " + std::string(table) + " where " +
         std::string(condition) + ")";
}

void PurgeRows(ado::Connection& connection, std::string_view table, std::string_view key_column,
               std::string_view condition) {
  // A day without rows is found by a read, which takes no lock from writers, and costs
  // neither a write nor a pause: a range of years, mostly empty, passes quickly.
  const std::unique_ptr<ado::PreparedCommand> any =
      connection.Prepare("select top 1 " + std::string(key_column) + " from " + std::string(table) +
                         " where " + std::string(condition));
  if (any->FirstColumn({}).empty()) return;
  const std::string step = PurgeStepStatement(table, key_column, condition);
  while (true) {
    const int64_t deleted = connection.Execute(step);
    Pause();
    if (deleted < kPurgeStepRows) break;
  }
  GiveBackFreeRoom(connection);
}

std::string FirstDayWithRows(ado::Connection& connection, std::string_view table,
                             std::string_view time_column, std::string_view condition,
                             std::string_view first, std::string_view last) {
  QuoteDate(first);  // throws for a text that is no date and time
  QuoteDate(last);
  const std::optional<com::Date> from = MidnightOf(*com::Date::Parse(first));
  const std::optional<com::Date> through = MidnightOf(*com::Date::Parse(last));
  if (!from || !through || *from > *through) return "";
  const std::string column(time_column);
  std::string where = column + " >= ?";
  std::vector<com::Variant> bounds{com::Variant(*from)};
  if (const std::optional<com::Date> until = NextMidnight(*through)) {
    where += " and " + column + " < ?";
    bounds.emplace_back(*until);
  }
  if (!condition.empty()) where += " and " + std::string(condition);
  const std::vector<com::Variant> found =
      connection
          .Prepare("select top 1 " + column + " from " + std::string(table) + " where " + where +
                   " order by " + column)
          ->FirstColumn(bounds);
  if (found.empty()) return "";
  // Stored times are compared as texts, as the day conditions compare them. The first one
  // at or after the range's start lies in its own day, and the days before it hold none,
  // when it is a time whose day's midnight sorts no later than it; any other text (one
  // written by hand) passes no day over: its day is the range's first.
  const std::string stored = found.front().ToText();
  const std::optional<com::Date> time = com::Date::Parse(stored);
  const std::optional<com::Date> day = time ? MidnightOf(*time) : std::nullopt;
  if (!day || *day < *from || day->ToStorageText() > stored) return from->ToText();
  return day->ToText();
}

void GiveBackFreeRoom(ado::Connection& connection) {
  if (!GivesRoomBack(connection)) return;
  int64_t free_pages = PragmaValue(connection, "freelist_count");
  if (free_pages < kVacuumStepPages) return;
  while (free_pages > 0) {
    connection.Execute("PRAGMA incremental_vacuum(" +
                       std::to_string(std::min<int64_t>(free_pages, kVacuumStepPages)) + ")");
    Pause();
    const int64_t left = PragmaValue(connection, "freelist_count");
    // Other writers may take free pages meanwhile, or free more; stop where a step
    // gains nothing.
    if (left >= free_pages) break;
    free_pages = left;
  }
}

}  // namespace qxdata
