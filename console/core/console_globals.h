// ConsoleGlobals: the running console's shared objects: its state, the user-interface
// thread's client objects of the servers, and the engine thread. Exactly one exists
// while the console runs (main makes it before the start-up and ends it after the last
// window; each test makes its own); Globals() reaches it. User-interface thread only.
//
// Later pages add their data clients here, one member each.
#ifndef QX_CONSOLE_CORE_CONSOLE_GLOBALS_H_
#define QX_CONSOLE_CORE_CONSOLE_GLOBALS_H_

#include "console/core/account_clients.h"
#include "console/core/alert_clients.h"
#include "console/core/console_state.h"
#include "console/core/engine_thread.h"
#include "console/core/log_clients.h"
#include "console/core/server_clients.h"
#include "console/core/service_client.h"
#include "console/core/service_type_client.h"

namespace console {

class ConsoleGlobals {
 public:
  ConsoleGlobals();
  ~ConsoleGlobals();
  ConsoleGlobals(const ConsoleGlobals&) = delete;
  ConsoleGlobals& operator=(const ConsoleGlobals&) = delete;

  ConsoleState state;
  CSystemUtilClient system_util;
  CUserClient user{system_util};
  CSystemLogClient system_log;
  CAlertClient alert;
  CReportClient report;
  CServiceTypeClient service_type;
  CServiceClient service{service_type};
  CAlarmLogClient alarm_log{service};
  CPollLogClient poll_log{service};
  CAlertsClient alerts;
  CAlertRecipientClient alert_recipient;
  CEmailServerClient email_server;
  // The engine object's thread (its CMonitorClient); probes use clients of their own.
  EngineThread engine;
};

// The ConsoleGlobals that exists now.
ConsoleGlobals& Globals();

}  // namespace console

#endif  // QX_CONSOLE_CORE_CONSOLE_GLOBALS_H_
