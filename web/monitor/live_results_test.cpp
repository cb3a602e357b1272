// SortMonitor over the latest results that the data layer reads from a copy of the
// shipped database, one table case per database.
#include "web/monitor/live_results.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/codes.h"
#include "common/data/class_poll_rslt.h"
#include "common/sql_text.h"
#include "data/data_test_support.h"

namespace qxweb {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// A profile as Store inserts it. Without a url no SERVPARA row is written at all, which the flat
// record must show as an empty URL text, not as "<null>".
struct Profile {
  int32_t number;
  int32_t type;
  std::string name;
  std::optional<std::string> url;  // parameter 1
};

// One POLLRSLT row. An absent value is stored as SQL null, which differs from 0: the null must
// come out as empty text.
struct Result {
  int32_t profile;
  int32_t metric;
  int32_t status;
  std::optional<int32_t> value;
  int ack;
  // Rows of a case share this poll time unless they name their own, so they count as one poll.
  // Only the case about the last poll needs two times.
  const char* time = "2026-01-05 10:00:00";
};

// Fills the database before the data layer reads it. Only the url passes through QuoteSQL; the
// times are put between quotes as they stand, so a time in the table must not contain a quote.
void Store(const qxdata_test::InstallFolder& folder, const std::vector<Profile>& profiles,
           const std::vector<Result>& results) {
  for (const Profile& p : profiles) {
    folder.AddProfile(p.number, p.type, p.name);
    if (p.url)
      folder.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (" +
                     std::to_string(p.number) + ",1," + qx::QuoteSQL(*p.url) + ")");
  }
  for (const Result& r : results)
    folder.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                   std::to_string(r.profile) + ",'" + r.time + "'," + std::to_string(r.metric) +
                   "," + std::to_string(r.status) + "," +
                   (r.value ? std::to_string(*r.value) : "null") + "," + std::to_string(r.ack) +
                   ")");
}

// Every field of each flat record, joined by "|" (Null as "<null>").
std::vector<std::string> Flat(const qx::RecordsetPtr& flat) {
  std::vector<std::string> rows;
  // SortMonitor leaves its answer on the last record, so without MoveFirst the earlier rows would
  // be missed.
  for (flat->MoveFirst(); !flat->IsEof(); flat->MoveNext()) {
    std::string row;
    for (int32_t i = 0; i < flat->FieldCount(); ++i) {
      com::Variant value = flat->ValueAt(i);
      if (i > 0) row += "|";
      // Null is tested before the text is taken, so that a Null Status and an empty one (status -1
      // below) give different rows.
      row += value.IsNull() ? "<null>" : value.ToText();
    }
    rows.push_back(row);
  }
  return rows;
}

// Sixty characters, longer than the 50 its case speaks of, so a name cut at that length would fail
// the comparison.
const std::string kLongName(60, 'n');

struct Case {
  const char* what;
  std::vector<Profile> profiles;
  std::vector<Result> results;
  // Thirteen fields give twelve bars. In "40||||40" of the disk case the first 40 is ResponseTime,
  // the three empty fields are CompletionTime, CompletionTimeIn and Throughput, and the second 40
  // is Util.
  std::vector<std::string> expected;  // Flat(), in any order
};

TEST(SortMonitorTest, FlattensTheLatestResultsOfEachProfile) {
  using qx::kServiceTypeCpu, qx::kServiceTypeDisk, qx::kServiceTypeHttp, qx::kServiceTypeHttps;
  using qx::kServiceTypeMemory, qx::kServiceTypeSqlQuery, qx::kServiceTypeWindowsService;
  const Case cases[] = {
      {"no parent", {{1, kServiceTypeHttp, "idle", "idle.example"}}, {}, {}},
      {"web page with every metric",
       {{1, kServiceTypeHttp, "shop", "shop.example/"}},
       {{1, 1, 6, 120, 0}, {1, 2, 6, 300, 0}, {1, 3, 6, 450, 0}, {1, 4, 6, 88, 0}},
       {"1|http|WEB|shop|shop.example/|120|300|450|88||#00FF00|OK|0"}},
      {"https and disk types; a disk figure is its response time and its utilization",
       {{1, kServiceTypeHttps, "secure", "s.example"}, {2, kServiceTypeDisk, "disk", "host"}},
       {{1, 1, 1, 900, 1}, {2, 1, 6, 40, 0}},
       {"1|https(SSL)|WEB|secure|s.example|900|||||#FFFF15|SLOW RESPONSE|1",
        "2|Disk Utilization|NET|disk|host|40||||40|#00FF00|OK|0"}},
      {"running service and busy processor, whose figure is in both columns",
       {{1, kServiceTypeWindowsService, "daemon", "host"}, {2, kServiceTypeCpu, "cpu", "host"}},
       {{1, 0, 11, 0, 0}, {2, 1, 9, 97, 1}},
       {"1|Windows Service|WIN|daemon|host||||||#cccccc|RUNNING|0",
        "2|CPU Utilization|WIN|cpu|host|97||||97|#00FFFF|CPU BUSY|1"}},
      {"only the utilization metric",
       {{1, kServiceTypeMemory, "memory", std::nullopt}},
       {{1, 6, 10, 85, 1}},
       {"1|Memory Usage|WIN|memory||||||85|#FF0000|MEMORY LOW|1"}},
      {"no throughput after a profile that had one",
       {{1, kServiceTypeHttp, "a", "a.example"}, {2, 21, "b", "b.example"}},
       {{1, 1, 6, 10, 0}, {1, 4, 6, 20, 0}, {2, 1, 6, 30, 0}},
       {"1|http|WEB|a|a.example|10|||20||#00FF00|OK|0",
        "2|ftp|NET|b|b.example|30||||"
        "|#00FF00|OK|0"}},
      {"no parameter, a null value, a name past 50 characters",
       {{1, kServiceTypeSqlQuery, kLongName, std::nullopt}},
       {{1, 1, 15, std::nullopt, 0}},
       {"1|SQL Query|SQL|" + kLongName + "|||||||#00FFFF|SQL ERROR|0"}},
      {"results of two flags are one profile, pending",
       {{1, kServiceTypeHttp, "mixed", "m.example"}},
       {{1, 1, 1, 700, 1}, {1, 2, 1, 900, 0}},
       {"1|http|WEB|mixed|m.example|700|900||||#FFFF15|SLOW RESPONSE|1"}},
      {"the status of the last poll, beside an older measurement",
       {{1, 22, "door", "127.0.0.1"}},
       {{1, 1, 6, 3, 0, "2026-01-05 10:00:00"}, {1, 0, 3, 0, 1, "2026-01-05 10:00:05"}},
       {"1|ssh|NET|door|127.0.0.1|3|||||#FF0000|NO RESPONSE|1"}},
      {"a status without a word",
       {{1, kServiceTypeHttp, "reset", "r.example"}},
       {{1, 1, -1, 5, 0}},
       {"1|http|WEB|reset|r.example|5|||||#cccccc||0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the rows of one out of the next, so profile numbers 1 and 2
    // can be used again.
    qxdata_test::InstallFolder folder;
    Store(folder, c.profiles, c.results);
    auto data = qxdata_test::Create<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
    qx::RecordsetPtr results = data->Read("ALL");
    qx::RecordsetPtr flat = SortMonitor(*results);
    EXPECT_TRUE(results->IsEof());
    // Flat needs an open recordset. A failure here leaves the whole test, so the cases after it do
    // not run.
    ASSERT_TRUE(flat->IsOpen());
    // This must come before Flat, which moves the recordset to its end. On the last record IsEof
    // is false, so it is true only when no row is expected.
    EXPECT_EQ(flat->IsEof(), c.expected.empty()) << "on its last record";
    EXPECT_THAT(Flat(flat), UnorderedElementsAreArray(c.expected));
  }
}

TEST(SortMonitorTest, TheFlatRecordsetHasItsFieldsInOrder) {
  // Nothing is stored, so this shows that the fields exist even when there is no profile to
  // flatten.
  qxdata_test::InstallFolder folder;
  auto data = qxdata_test::Create<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
  // The source recordset's pointer is a temporary that ends with this statement, so the checks
  // below read the flat recordset without it.
  qx::RecordsetPtr flat = SortMonitor(*data->Read("ALL"));
  std::vector<std::string> names;
  for (int32_t i = 0; i < flat->FieldCount(); ++i) names.push_back(flat->Field(i).name);
  EXPECT_THAT(
      names, ElementsAre("Num", "Type", "AppType", "Name", "URL", "ResponseTime", "CompletionTime",
                         "CompletionTimeIn", "Throughput", "Util", "StatusColor", "Status", "Ack"));
  EXPECT_EQ(flat->Field(1).type, ado::DataType::kVarChar);
  // Index 12 is Ack, the last field and the one that holds a number; Num at index 0 is a text.
  EXPECT_EQ(flat->Field(12).type, ado::DataType::kInteger);
  EXPECT_EQ(flat->RecordCount(), 0);
}

// Metric 1 is a response time for HTTP and SQL query profiles but utilization for CPU, memory and
// disk, while metric 6 is utilization even for HTTP. SortMonitor's copy of that figure in
// ResponseTime is not visible in MeasureOf.
TEST(SortMonitorTest, MeasureAndColourTables) {
  struct {
    int32_t type, metric;
    Measure measure;
  } measures[] = {
      {qx::kServiceTypeHttp, 1, Measure::kResponseTime},
      {qx::kServiceTypeHttp, 2, Measure::kCompletionTime},
      {qx::kServiceTypeHttp, 3, Measure::kCompletionTimeIn},
      {qx::kServiceTypeHttp, 4, Measure::kThroughput},
      {qx::kServiceTypeHttp, 5, Measure::kNone},
      {qx::kServiceTypeHttp, 6, Measure::kUtil},
      {qx::kServiceTypeHttp, 0, Measure::kNone},
      {qx::kServiceTypeCpu, 1, Measure::kUtil},
      {qx::kServiceTypeMemory, 1, Measure::kUtil},
      {qx::kServiceTypeDisk, 1, Measure::kUtil},
      {qx::kServiceTypeSqlQuery, 1, Measure::kResponseTime},
  };
  for (const auto& m : measures)
    EXPECT_EQ(MeasureOf(m.type, m.metric), m.measure) << m.type << " " << m.metric;

  // The index is the status code: entry 6 (OK) is green and entry 11 (RUNNING) grey. The 17
  // entries match the loop's bound of 16, so a new code needs both changed.
  const char* colours[] = {"#cccccc", "#FFFF15", "#FFFF15", "#FF0000", "#FF0000", "#00FFFF",
                           "#00FF00", "#FF0000", "#FF0000", "#00FFFF", "#FF0000", "#cccccc",
                           "#00FFFF", "#FFFF15", "#FFFF15", "#00FFFF", "#cccccc"};
  for (int32_t code = 0; code <= 16; ++code) EXPECT_EQ(WebStatusColor(code), colours[code]) << code;
  // A negative code cannot index the table, so it is checked apart.
  EXPECT_EQ(WebStatusColor(-1), "#cccccc");
}

}  // namespace
}  // namespace qxweb
