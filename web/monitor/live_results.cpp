#include "web/monitor/live_results.h"

#include <map>
#include <optional>
#include <utility>

#include "common/codes.h"
#include "platform/com/variant.h"

namespace qxweb {
namespace {

constexpr int32_t kTextSize = 50;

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

int32_t FieldNumber(const com::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? 0 : value.ToLong();
}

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

std::vector<ProfileParent> MergeParents(ado::Recordset& results) {
  std::vector<ProfileParent> profiles;
  std::map<int32_t, size_t> index;  // profile number -> position in `profiles`
  for (; !results.IsEof(); results.MoveNext()) {
    const int32_t number = FieldNumber(results.Value("SVRFNBR"));
    const int32_t ack = FieldNumber(results.Value("PLACK"));
    auto [found, added] = index.try_emplace(number, profiles.size());
    if (!added) {
      // The chapters relate to the parent by profile number alone, so the first parent
      // already holds every result of the profile.
      if (ack == 1) profiles[found->second].ack = 1;
      continue;
    }
    ProfileParent& profile = profiles.emplace_back();
    profile.number = number;
    profile.service_type = FieldNumber(results.Value("STRFNBR"));
    profile.type_name = FieldText(results.Value("STSERV"));
    profile.name = FieldText(results.Value("SVNAME"));
    profile.ack = ack;
    profile.rs_data = results.Chapter("rsData");
    profile.rs_url = results.Chapter("rsUrl");
  }
  return profiles;
}

qx::RecordsetPtr SortMonitor(ado::Recordset& results) {
  qx::RecordsetPtr flat = ado::CreateRecordset();
  for (std::string_view name : {kFieldNum, kFieldType, kFieldAppType, kFieldName, kFieldUrl,
                                kFieldResponseTime, kFieldCompletionTime, kFieldCompletionTimeIn,
                                kFieldThroughput, kFieldUtil, kFieldStatusColor, kFieldStatus})
    flat->AppendField(name, ado::DataType::kVarChar, kTextSize);
  flat->AppendField(kFieldAck, ado::DataType::kInteger, 0);
  flat->Open();

  for (ProfileParent& profile : MergeParents(results)) {
    flat->AddNew();
    flat->SetValue(kFieldNum, std::to_string(profile.number));
    flat->SetValue(kFieldType, profile.type_name);
    flat->SetValue(kFieldAppType, qx::AppTypeOf(profile.service_type));
    flat->SetValue(kFieldName, profile.name);
    std::string url;
    if (ado::Recordset& params = *profile.rs_url; !params.IsEof()) {
      if (FieldNumber(params.Value("SVRFNBR")) == profile.number)
        url = FieldText(params.Value("SPVALUE"));
    }
    flat->SetValue(kFieldUrl, url);
    for (Measure measure : {Measure::kResponseTime, Measure::kCompletionTime,
                            Measure::kCompletionTimeIn, Measure::kThroughput, Measure::kUtil})
      flat->SetValue(FieldOf(measure), std::string());

    bool first = true;
    for (ado::Recordset& data = *profile.rs_data; !data.IsEof(); data.MoveNext()) {
      if (FieldNumber(data.Value("SVRFNBR")) != profile.number) continue;
      if (first) {
        const int32_t code = FieldNumber(data.Value("SSRFNBR"));
        flat->SetValue(kFieldStatusColor, WebStatusColor(code));
        flat->SetValue(kFieldStatus, FieldText(data.Value("SSDESC")));
        first = false;
      }
      const int32_t metric = FieldNumber(data.Value("MTRFNBR"));
      const std::string value = FieldText(data.Value("PLVAL"));
      // The result page shows metric 1 of every kind in its response-time column, so a
      // utilization profile's figure is there too; its popup and deck read it as Util.
      if (metric == qx::kMetricResponseTime) flat->SetValue(kFieldResponseTime, value);
      const Measure measure = MeasureOf(profile.service_type, metric);
      if (measure != Measure::kNone) flat->SetValue(FieldOf(measure), value);
    }
    flat->SetValue(kFieldAck, profile.ack);
  }
  return flat;
}

}  // namespace qxweb
