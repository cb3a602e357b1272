// The live results of the Monitor pages: the hierarchical latest poll results of
// ClassPollRslt.Read turned into one flat record per profile (SortMonitor), and the
// rules the result page, the profile popup and the WAP decks share (which field a
// stored metric fills, the colour of a status code). Pure functions over recordsets the
// caller owns; use them on the recordsets' thread.
#ifndef QX_WEB_MONITOR_LIVE_RESULTS_H_
#define QX_WEB_MONITOR_LIVE_RESULTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/data_class.h"
#include "platform/ado/recordset.h"
#include "platform/com/variant.h"

namespace qxweb {

// Names of the fields of the flat recordset, in their order.
inline constexpr std::string_view kFieldNum = "Num";
inline constexpr std::string_view kFieldType = "Type";
inline constexpr std::string_view kFieldAppType = "AppType";
inline constexpr std::string_view kFieldName = "Name";
inline constexpr std::string_view kFieldUrl = "URL";
inline constexpr std::string_view kFieldResponseTime = "ResponseTime";
inline constexpr std::string_view kFieldCompletionTime = "CompletionTime";
inline constexpr std::string_view kFieldCompletionTimeIn = "CompletionTimeIn";
inline constexpr std::string_view kFieldThroughput = "Throughput";
inline constexpr std::string_view kFieldUtil = "Util";
inline constexpr std::string_view kFieldStatusColor = "StatusColor";
inline constexpr std::string_view kFieldStatus = "Status";
inline constexpr std::string_view kFieldAck = "Ack";

// A field value as the pages read it: Null (and Empty) as "" or 0.
std::string FieldText(const com::Variant& value);
int32_t FieldNumber(const com::Variant& value);

// The measurement that a stored latest result is shown as.
enum class Measure {
  kNone,  // not shown (time-out, a poll that measured nothing, unknown numbers)
  kResponseTime,
  kCompletionTime,    // the page alone
  kCompletionTimeIn,  // the page with its images and embedded objects
  kThroughput,
  kUtil,
};

// What a result of `metric` measures for a profile of `service_type`. The engine stores
// the CPU, memory and disk figures of utilization profiles under the response-time
// metric, so those count as utilization; the utilization metric always does.
Measure MeasureOf(int32_t service_type, int32_t metric);

// The web colour of a status code: "#FF0000", "#FFFF15", "#00FFFF", "#00FF00", or
// "#cccccc" for every other code (RUNNING and the codes of no status word among them).
std::string_view WebStatusColor(int32_t code);

// One profile's latest results as read from the parents of ClassPollRslt.Read. The data
// layer gives one parent per profile and acknowledgement flag; a profile whose results
// carry both flags is one profile here, pending (1) when any parent is.
struct ProfileParent {
  int32_t number = 0;        // SVRFNBR
  int32_t service_type = 0;  // STRFNBR
  std::string type_name;     // STSERV, empty when null
  std::string name;          // SVNAME, empty when null
  int32_t ack = 0;           // 1 when any parent of the profile is 1
  qx::RecordsetPtr rs_data;  // the first parent's chapters
  qx::RecordsetPtr rs_url;
};

// Walks `results` from its current record to its end and answers its profiles in the
// order of their first parent. Throws com::Error when a record cannot be read.
std::vector<ProfileParent> MergeParents(ado::Recordset& results);

// The flat recordset of `results` (the recordset of ClassPollRslt.Read, positioned on
// its first record): fields Num, Type, AppType, Name, URL, ResponseTime, CompletionTime,
// CompletionTimeIn, Throughput, Util, StatusColor, Status (texts) and Ack (32-bit), one
// record per profile. ResponseTime holds metric 1 of every kind; a utilization profile
// has the same figure in Util as well. A measurement without a stored result (or a null
// one) is the empty text; Status and StatusColor are Null for a profile without any result and come
// from its first stored result. Texts are kept whole. `results` is left at its end; the
// answer is open, positioned on its last record. Throws com::Error on a read failure.
qx::RecordsetPtr SortMonitor(ado::Recordset& results);

}  // namespace qxweb

#endif  // QX_WEB_MONITOR_LIVE_RESULTS_H_
