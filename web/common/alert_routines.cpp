/*
 * Maps service types and form row names to status words, and edits alert entries through the data
 * layer. The list of words for a type, always closed by "ALL", is what callers hand to the lookups
 * and removals here to say which statuses count. Entries are changed by Delete and AddNew for one
 * status and name at a time, and the functions doing so return the answer of their last such call,
 * or 0 when they made none.
 */
#include "web/common/alert_routines.h"

#include "common/codes.h"
#include "common/comma_list.h"
#include "common/web/page_host.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

constexpr std::string_view kAll = "ALL";

// A text as a filter value: in single quotes, a quote inside doubled.
std::string QuotedText(std::string_view text) {
  // Without the doubling, a quote in a name would end the value early and break the filter:
  // O'Brien becomes 'O''Brien'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// Returns "" for whatever is not a row of the form, so callers can pass field names unchecked.
// "radio07" and "radio" are both refused.
std::string RowStatusWord(std::string_view row_name) {
  constexpr std::string_view kPrefix = "radio";
  if (!row_name.starts_with(kPrefix)) return "";
  std::string_view digits = row_name.substr(kPrefix.size());
  // Only the row names themselves: no sign, blank or leading zero.
  if (digits.empty() || digits.front() < '1' || digits.front() > '9') return "";
  std::optional<int32_t> code = WholeNumberOf(digits);
  // Printing the number back must give the same digits, which rejects any looser spelling the
  // conversion accepts. The OK status has no alert row and is refused too.
  if (!code || std::to_string(*code) != digits || *code == qx::kStatusOk) return "";
  return std::string(qx::StatusWordOf(*code));
}

// Accepts a type as its number or its name, blanks and case ignored. An unknown type gets the two
// words set as default below. "ALL" must stay last, because callers remove it by position.
std::vector<std::string> StatusListOfType(std::string_view service_type) {
  using qx::kWordNoResponse, qx::kWordSlowResponse;
  struct TypeList {
    std::vector<std::string_view> types;
    std::vector<std::string_view> words;
  };
  const std::vector<std::string_view> kWeb = {qx::kWordSlowResponse, qx::kWordSlowCompletion,
                                              qx::kWordNoResponse, qx::kWordNoCompletion,
                                              qx::kWordLowThroughput};
  std::vector<std::string_view> sql = kWeb;
  sql.push_back(qx::kWordSqlError);
  // These strings must be named variables: the lists hold only views of them, and a temporary
  // would be gone before the search starts.
  const std::string web_number = std::to_string(qx::kServiceTypeHttp);
  const std::string https_number = std::to_string(qx::kServiceTypeHttps);
  const std::string sql_number = std::to_string(qx::kServiceTypeSqlQuery);
  const std::string log_number = std::to_string(qx::kServiceTypeEventLog);
  const std::string cpu_number = std::to_string(qx::kServiceTypeCpu);
  const std::string memory_number = std::to_string(qx::kServiceTypeMemory);
  const std::string service_number = std::to_string(qx::kServiceTypeWindowsService);
  const TypeList kLists[] = {
      {{web_number, https_number, qx::kServiceHttp, qx::kServiceHttps}, kWeb},
      {{sql_number, qx::kServiceSqlQuery}, sql},
      {{log_number, qx::kServiceEventLog}, {qx::kWordAlert}},
      {{cpu_number, qx::kServiceCpu}, {kWordNoResponse, qx::kWordCpuBusy}},
      {{memory_number, qx::kServiceMemory}, {kWordNoResponse, qx::kWordMemoryLow}},
      {{service_number, qx::kServiceWindowsService},
       {kWordNoResponse, qx::kWordStopped, qx::kWordPaused, qx::kWordPending}},
  };
  std::string key = TrimBlanks(service_type);
  std::vector<std::string_view> words = {kWordNoResponse, kWordSlowResponse};
  bool found = false;
  for (const TypeList& list : kLists) {
    for (std::string_view type : list.types) {
      if (qx::EqualsNoCase(key, type)) {
        words = list.words;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  std::vector<std::string> result(words.begin(), words.end());
  result.emplace_back(kAll);
  return result;
}

// For "ALL" the data layer is asked; for one status the caller's open recordset is filtered
// instead, and without one the answer is false.
bool HasAlertRule(qx::IClassAlerts& alerts, const std::string& profile,
                  const std::vector<std::string>& statuses, ado::Recordset* entries,
                  const std::string& status, const std::string& method) {
  if (qx::EqualsNoCase(status, kAll)) {
    qx::RecordsetPtr names = alerts.ReadALLWeb(profile, method, statuses);
    bool any = names->RecordCount() > 0;
    names->Close();
    return any;
  }
  if (entries == nullptr) return false;
  // The filter stays set on the caller's recordset after the return, until the next one replaces
  // it.
  entries->SetFilter("SSRFNBR='" + StatusCode(status) + "' and ALMETHOD=" + QuotedText(method));
  return !entries->IsEof();
}

// Deletes all old names before adding the new ones, so a name in both lists is removed and entered
// again: "a,b" to "b,c" deletes a and b, then adds b and c.
int32_t ReplaceAlertRecipients(qx::IClassAlerts& alerts, int32_t profile, const std::string& status,
                               const std::string& method, std::string_view old_names,
                               std::string_view new_names) {
  int32_t result = 0;
  for (const std::string& name : qx::SplitAtCommas(old_names))
    result = alerts.Delete(profile, status, method, TrimBlanks(name));
  if (!TrimBlanks(new_names).empty()) {
    for (const std::string& name : qx::SplitAtCommas(new_names)) {
      // A list ending in "," would add an entry naming no one.
      if (TrimBlanks(name).empty()) continue;
      result = alerts.AddNew(profile, status, method, TrimBlanks(name));
    }
  }
  return result;
}

// Works in three steps: collect the names to keep, collect the entries with other names, then
// delete. Both recordsets are closed before the first Delete, so no read runs over data that is
// changing.
int32_t RemoveAlertEntries(qx::IClassAlerts& alerts, int32_t profile, const std::string& method,
                           const std::vector<std::string>& statuses) {
  std::vector<std::string> kept;
  {
    qx::RecordsetPtr names = alerts.ReadALLWeb(std::to_string(profile), method, statuses);
    for (names->MoveFirst(); !names->IsEof(); names->MoveNext())
      kept.push_back(names->Value("ALPARA").ToText());
    names->Close();
  }
  struct Entry {
    std::string word;
    std::string name;
  };
  std::vector<Entry> doomed;
  {
    qx::RecordsetPtr entries = alerts.ReadAlert(std::string(kAll));
    entries->SetFilter("ALMETHOD=" + QuotedText(method));
    for (; !entries->IsEof(); entries->MoveNext()) {
      std::string name = entries->Value("ALPARA").ToText();
      bool keep = false;
      for (const std::string& k : kept) keep = keep || k == name;
      if (keep) continue;
      std::string_view word = qx::StatusWordOf(entries->Value("SSRFNBR").ToLong());
      // Delete takes a status word, so an entry whose code has none cannot be addressed; OK
      // entries are left alone.
      if (word.empty() || word == qx::kWordOk) continue;
      doomed.push_back({std::string(word), name});
    }
    entries->Close();
  }
  int32_t result = 0;
  for (const Entry& entry : doomed) result = alerts.Delete(profile, entry.word, method, entry.name);
  return result;
}

// The profile is a number and needs no encoding; the four texts are encoded, so a name such as
// "A&B" stays one value.
std::string AlertPageAddress(int32_t profile, std::string_view name, std::string_view page,
                             std::string_view status, std::string_view type) {
  return "../Alerts/alert.asp?TOP4=YES&SVREFNBR=" + std::to_string(profile) +
         "&name=" + web::URLEncode(name) + "&page=" + web::URLEncode(page) +
         "&radionname=" + web::URLEncode(status) + "&UrlType=" + web::URLEncode(type);
}

}  // namespace qxweb
