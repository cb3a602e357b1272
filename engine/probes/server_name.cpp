/*
 * Decides by the text alone where it can, and asks the network layer only about other texts.
 */
#include "engine/probes/server_name.h"

#include "common/codes.h"
#include "platform/net/this_machine.h"

namespace engine {

bool IsThisComputer(const std::string& server) {
  return server.empty() || qx::EqualsNoCase(server, qx::kWordNull) || net::IsThisMachine(server);
}

}  // namespace engine
