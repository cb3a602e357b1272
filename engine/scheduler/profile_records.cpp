/*
 * Sorts a service type name into the record kind that will hold its profile, by comparing it with
 * the known names in turn, ignoring case.
 */
#include "engine/scheduler/profile_records.h"

#include "common/codes.h"

namespace engine {

RecordKind RecordKindOf(std::string_view serviceType) {
  using qx::EqualsNoCase;
  if (EqualsNoCase(serviceType, qx::kServiceEventLog)) return RecordKind::kEventLog;
  if (EqualsNoCase(serviceType, qx::kServiceWindowsService)) return RecordKind::kService;
  if (EqualsNoCase(serviceType, qx::kServiceSqlQuery)) return RecordKind::kSql;
  if (EqualsNoCase(serviceType, qx::kServiceCpu) || EqualsNoCase(serviceType, qx::kServiceMemory) ||
      EqualsNoCase(serviceType, qx::kServiceDisk))
    return RecordKind::kUtilization;
  // An empty name also ends here.
  return RecordKind::kHttp;
}

}  // namespace engine
