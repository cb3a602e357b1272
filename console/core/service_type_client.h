// CServiceTypeClient: the console's client of the three service-type data classes
// (built-in, well-known and user-defined types). It reads type lists, resolves the
// service-type text of a profile dialog to a type number, switches types on and off, and
// adds, changes and removes user-defined types. It keeps the last type list and port list
// it read and hands out those very recordsets, so a look-up's filter is seen by every
// holder.
//
// Failures: when the three class objects cannot all be created an operation answers its
// failure value without a message; any error raised inside an operation shows the
// data-access error box once and answers the failure value. User-interface thread only.
#ifndef QX_CONSOLE_CORE_SERVICE_TYPE_CLIENT_H_
#define QX_CONSOLE_CORE_SERVICE_TYPE_CLIENT_H_

#include <cstdint>
#include <string>

#include "common/data/service_type_classes.h"
#include "console/core/server_client.h"
#include "platform/com/com_proxy.h"

namespace console {

class CServiceTypeClient {
 public:
  CServiceTypeClient();

  // 1 when all three class objects exist; otherwise creates all three anew.
  int32_t EnsureServiceTypeClient();

  // By `kind`, ignoring case: "QX" the built-in types, "WK" the well-known ones, "User"
  // the user-defined ones; any other text is a key of ClassQXServiceType.Read ("ALL":
  // every type). Kept as the type list.
  qx::RecordsetPtr ReadServiceTypes(const std::string& kind);
  // The list of types that the profile dialogs offer (AppType, Type, STRFNBR, Port,
  // Enable); kept as the port list.
  qx::RecordsetPtr GetServiceTypePort();

  // The number of the type `type` (a name as CServiceClient::ServiceTypeNameOf gives
  // it) on `port` ("" for a type without one, "NULL" for port 0): first in the port
  // list, then in every type; -1 when none matches.
  int32_t FindServiceTypeNumber(const std::string& port, const std::string& type);
  // 1 when the enabled flag of that type was written (also when no type matches).
  int32_t SetServiceTypeEnabled(const std::string& port, const std::string& type, int32_t enabled);

  // User-defined types; the look-ups work on the list of ReadServiceTypes("User").
  int32_t AddUserServiceType(const std::string& port, const std::string& name, int32_t enabled);
  int32_t ModifyUserServiceType(const std::string& old_port, const std::string& new_port,
                                const std::string& name, int32_t enabled);
  // 0 and nothing deleted while a profile uses the type.
  int32_t RemoveUserServiceType(const std::string& port, const std::string& name);
  // STRFNBR of the kept type list's row; -1 when none matches, 0 when the class objects
  // cannot be created.
  int32_t FindUserServiceTypeNumber(const std::string& port, const std::string& name);
  // STSERV of the type of that number in the kept type list, or "-1".
  std::string FindServiceType(int32_t number);

 private:
  // The kept type list filtered with `criteria`; throws when none is kept.
  void FilterTypes(const std::string& criteria);

  qx::RecordsetPtr ports_;
  com::ComProxy<qx::IClassQXServiceType> built_in_;
  com::ComProxy<qx::IClassWellKnownServiceType> well_known_;
  com::ComProxy<qx::IClassUserServiceType> user_;
  qx::RecordsetPtr types_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_SERVICE_TYPE_CLIENT_H_
