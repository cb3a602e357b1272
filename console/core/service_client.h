// CServiceClient: the console's client of the profile data class (ClassService). It
// reads the profiles, stores a ProfileEditRecord through the class's properties, deletes
// profiles and answers look-ups by name or number in the profiles it read last. The
// recordsets it hands out are the ones it keeps, so a look-up's filter is seen by every
// holder until the next read or look-up.
//
// Failures: a class object that cannot be created makes an operation answer its failure
// value without a message; any error raised inside an operation shows the data-access
// error box once and answers the failure value. User-interface thread only.
#ifndef QX_CONSOLE_CORE_SERVICE_CLIENT_H_
#define QX_CONSOLE_CORE_SERVICE_CLIENT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/data/class_service.h"
#include "console/core/profile_edit_record.h"
#include "console/core/server_client.h"

namespace console {

class CServiceTypeClient;

class CServiceClient : public ServerClient<qx::IClassService> {
 public:
  // `types` resolves the service-type texts of the records; it outlives this client.
  explicit CServiceClient(CServiceTypeClient& types);

  int32_t EnsureServiceClient() { return Ensure(); }

  // The profile of that number, or every profile for "ALL" (any case) or ""; kept.
  qx::RecordsetPtr ReadProfiles(const std::string& key);
  // The flat profile list; kept.
  qx::RecordsetPtr GetProfileRecordset();

  // 1 when saved (and sets g_ProfilesChanged), else 0. AddProfile refuses, with a
  // message and without storing anything, a service type that resolves to no type.
  int32_t AddProfile(const ProfileEditRecord& record);
  int32_t ModifyProfile(const ProfileEditRecord& record);
  // `key` must be a profile number: the data class reads "ALL" and "" as every
  // profile, so any other text is refused (0) and nothing is deleted.
  int32_t DeleteProfile(const std::string& key);

  // Look-ups in the kept profile recordset (after ReadProfiles("ALL")). They leave their
  // filter set on it.
  void ReadProfileFields(ProfileEditRecord& record, const std::string& name);
  int32_t FindProfileId(const std::string& name);
  int32_t GetServiceTypeOfProfile(int32_t number);

  // The type name and the port of a service-type text as the dialogs list it:
  // "echo-TCP (7)" -> "ECHO-TCP" and "7"; "ping ()" -> "PING" and ""; "http" -> "HTTP"
  // and ""; "https(SSL)" (any case) -> itself and "".
  static std::string ServiceTypeNameOf(std::string_view text);
  static std::string ServicePortOf(std::string_view text);

 private:
  int32_t SaveProfile(const ProfileEditRecord& record, bool insert);
  // Filters the kept profile recordset; throws when none is kept.
  void FilterProfiles(const std::string& criteria);

  CServiceTypeClient& types_;
  qx::RecordsetPtr profiles_;
  qx::RecordsetPtr profile_list_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_SERVICE_CLIENT_H_
