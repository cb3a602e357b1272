/*
 * Flattens a recordset of profiles, each with chapters of results and parameters, into one
 * recordset with a row per profile. SortMonitor drives the work: MergeParents first reads the
 * parents to their end and folds repeated ones together, then each profile's chapters are read for
 * its address, status and figures. MeasureOf decides which column a figure goes to. Both passes
 * read forward from where the recordsets stand, so the input is used up afterwards.
 */
#include "web/monitor/live_results.h"

#include <map>
#include <optional>
#include <utility>

#include "common/codes.h"
#include "platform/com/variant.h"

namespace qxweb {
namespace {

constexpr int32_t kTextSize = 50;

// Gives an empty name for kNone; SortMonitor looks up only the five real measures, so that name
// never reaches a column lookup.
std::string_view FieldOf(Measure measure) {
  switch (measure) {
    case Measure::kResponseTime:
      return kFieldResponseTime;
    case Measure::kCompletionTime:
      return kFieldCompletionTime;
    case Measure::kCompletionTimeIn:
      return kFieldCompletionTimeIn;
    case Measure::kThroughput:
      return kFieldThroughput;
    case Measure::kUtil:
      return kFieldUtil;
    case Measure::kNone:
      break;
  }
  return {};
}

}  // namespace

std::string FieldText(const com::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? "" : value.ToText();
}

// A null reads as 0, so callers cannot tell it from a stored 0.
int32_t FieldNumber(const com::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? 0 : value.ToLong();
}

// The response-time metric depends on the service type: for CPU, memory and disk it is kUtil, as
// the utilization metric is for every type. A metric not listed gives kNone, which has no column
// and must not be used as an index.
Measure MeasureOf(int32_t service_type, int32_t metric) {
  switch (metric) {
    case qx::kMetricResponseTime:
      return service_type == qx::kServiceTypeCpu || service_type == qx::kServiceTypeMemory ||
                     service_type == qx::kServiceTypeDisk
                 ? Measure::kUtil
                 : Measure::kResponseTime;
    case qx::kMetricCompletionTime:
      return Measure::kCompletionTime;
    case qx::kMetricCompletionTimeInclude:
      return Measure::kCompletionTimeIn;
    case qx::kMetricThroughput:
      return Measure::kThroughput;
    case qx::kMetricUtilization:
      return Measure::kUtil;
    default:
      return Measure::kNone;
  }
}

// A code not listed is grey, so a new status stays grey until it gets a case here.
std::string_view WebStatusColor(int32_t code) {
  switch (code) {
    case qx::kStatusNoResponse:
    case qx::kStatusNoCompletion:
    case qx::kStatusInactive:
    case qx::kStatusAlert:
    case qx::kStatusMemoryLow:
      return "#FF0000";
    case qx::kStatusSlowResponse:
    case qx::kStatusSlowCompletion:
    case qx::kStatusPaused:
    case qx::kStatusPending:
      return "#FFFF15";
    case qx::kStatusLowThroughput:
    case qx::kStatusCpuBusy:
    case qx::kStatusStopped:
    case qx::kStatusSqlError:
      return "#00FFFF";
    case qx::kStatusOk:
      return "#00FF00";
    default:
      return "#cccccc";
  }
}

// Profiles keep the order in which their numbers first appear. The index holds positions, not
// pointers, because the vector moves its elements as it grows.
std::vector<ProfileParent> MergeParents(ado::Recordset& results) {
  std::vector<ProfileParent> profiles;
  std::map<int32_t, size_t> index;  // profile number -> position in `profiles`
  if (results.IsEof()) return profiles;
  // Fields by position: a lookup by name for every value costs more than the value.
  const int32_t number_at = results.FieldIndex("SVRFNBR"), ack_at = results.FieldIndex("PLACK"),
                type_at = results.FieldIndex("STRFNBR"),
                type_name_at = results.FieldIndex("STSERV"), name_at = results.FieldIndex("SVNAME");
  for (; !results.IsEof(); results.MoveNext()) {
    const int32_t number = FieldNumber(results.ValueAt(number_at));
    const int32_t ack = FieldNumber(results.ValueAt(ack_at));
    // The size before the append is the position a new profile will take: for the numbers 7, 9, 7
    // the index gets 7 at 0 and 9 at 1, and the third row finds 0.
    auto [found, added] = index.try_emplace(number, profiles.size());
    if (!added) {
      // The chapters relate to the parent by profile number alone, so the first parent
      // already holds every result of the profile.
      if (ack == 1) profiles[found->second].ack = 1;
      continue;
    }
    // This reference holds only until the next emplace_back, so it is not kept beyond the current
    // row.
    ProfileParent& profile = profiles.emplace_back();
    profile.number = number;
    profile.service_type = FieldNumber(results.ValueAt(type_at));
    profile.type_name = FieldText(results.ValueAt(type_name_at));
    profile.name = FieldText(results.ValueAt(name_at));
    profile.ack = ack;
    // Both chapters are taken while `results` stands on this parent's row; SortMonitor reads them
    // only after the whole loop has ended.
    profile.rs_data = results.Chapter("rsData");
    profile.rs_url = results.Chapter("rsUrl");
  }
  return profiles;
}

// Gives one row per profile in MergeParents' order. Apart from the ack, every column is text,
// figures included.
qx::RecordsetPtr SortMonitor(ado::Recordset& results) {
  qx::RecordsetPtr flat = ado::CreateRecordset();
  for (std::string_view name : {kFieldNum, kFieldType, kFieldAppType, kFieldName, kFieldUrl,
                                kFieldResponseTime, kFieldCompletionTime, kFieldCompletionTimeIn,
                                kFieldThroughput, kFieldUtil, kFieldStatusColor, kFieldStatus})
    flat->AppendField(name, ado::DataType::kVarChar, kTextSize);
  flat->AppendField(kFieldAck, ado::DataType::kInteger, 0);
  flat->Open();

  // Fields by position: a lookup by name for every value costs more than the value.
  auto at = [&](std::string_view field) { return flat->FieldIndex(field); };
  const int32_t num_at = at(kFieldNum), type_at = at(kFieldType), app_type_at = at(kFieldAppType),
                name_at = at(kFieldName), url_at = at(kFieldUrl), color_at = at(kFieldStatusColor),
                status_at = at(kFieldStatus), ack_at = at(kFieldAck);
  // Indexed by the measure's own value, with kUtil taken as the highest. An entry left unfilled is
  // 0, not an invalid mark, so kNone has to be filtered out before indexing.
  int32_t measure_at[static_cast<int>(Measure::kUtil) + 1] = {};
  for (Measure measure : {Measure::kResponseTime, Measure::kCompletionTime,
                          Measure::kCompletionTimeIn, Measure::kThroughput, Measure::kUtil})
    measure_at[static_cast<int>(measure)] = at(FieldOf(measure));
  // Every chapter of one kind has the fields of its statement, in its order.
  int32_t data_number_at = -1, data_status_at = -1, data_description_at = -1, data_metric_at = -1,
          data_value_at = -1, url_number_at = -1, url_value_at = -1;

  for (ProfileParent& profile : MergeParents(results)) {
    flat->AddNew();
    flat->SetValueAt(num_at, std::to_string(profile.number));
    flat->SetValueAt(type_at, profile.type_name);
    flat->SetValueAt(app_type_at, qx::AppTypeOf(profile.service_type));
    flat->SetValueAt(name_at, profile.name);
    std::string url;
    // Only the chapter's first row is looked at; when there is none, or it belongs to another
    // profile, the address stays empty.
    if (ado::Recordset& params = *profile.rs_url; !params.IsEof()) {
      // Below 0 means not looked up yet: the first chapter that has rows sets the positions, and
      // later profiles reuse them.
      if (url_number_at < 0) {
        url_number_at = params.FieldIndex("SVRFNBR");
        url_value_at = params.FieldIndex("SPVALUE");
      }
      if (FieldNumber(params.ValueAt(url_number_at)) == profile.number)
        url = FieldText(params.ValueAt(url_value_at));
    }
    flat->SetValueAt(url_at, url);
    // Measures start as empty text because the loop below writes only those that have a result.
    for (Measure measure : {Measure::kResponseTime, Measure::kCompletionTime,
                            Measure::kCompletionTimeIn, Measure::kThroughput, Measure::kUtil})
      flat->SetValueAt(measure_at[static_cast<int>(measure)], std::string());

    // Colour and status come from the profile's first matching result; later ones add figures
    // only. With no match, neither is set.
    bool first = true;
    ado::Recordset& data = *profile.rs_data;
    // An empty chapter may leave these at -1, which does no harm: the loop that uses them then has
    // no row to run on.
    if (data_number_at < 0 && !data.IsEof()) {
      data_number_at = data.FieldIndex("SVRFNBR");
      data_status_at = data.FieldIndex("SSRFNBR");
      data_description_at = data.FieldIndex("SSDESC");
      data_metric_at = data.FieldIndex("MTRFNBR");
      data_value_at = data.FieldIndex("PLVAL");
    }
    for (; !data.IsEof(); data.MoveNext()) {
      if (FieldNumber(data.ValueAt(data_number_at)) != profile.number) continue;
      if (first) {
        const int32_t code = FieldNumber(data.ValueAt(data_status_at));
        flat->SetValueAt(color_at, WebStatusColor(code));
        flat->SetValueAt(status_at, FieldText(data.ValueAt(data_description_at)));
        first = false;
      }
      const int32_t metric = FieldNumber(data.ValueAt(data_metric_at));
      const std::string value = FieldText(data.ValueAt(data_value_at));
      // The result page shows metric 1 of every kind in its response-time column, so a
      // utilization profile's figure is there too; its popup and deck read it as Util.
      if (metric == qx::kMetricResponseTime)
        flat->SetValueAt(measure_at[static_cast<int>(Measure::kResponseTime)], value);
      // A CPU profile's response-time metric of 85 is thus written twice, to the response-time
      // column above and to Util here; for a web-like type both writes hit the same column. When a
      // metric repeats, the last row's value stays.
      const Measure measure = MeasureOf(profile.service_type, metric);
      if (measure != Measure::kNone) flat->SetValueAt(measure_at[static_cast<int>(measure)], value);
    }
    flat->SetValueAt(ack_at, profile.ack);
  }
  return flat;
}

}  // namespace qxweb
