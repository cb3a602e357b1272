// One call of an SQL probe inside the helper process (the program kSqlHelperName): the
// connect, the statement with its cancel, and the close, each a call into the driver on
// the helper's main thread, timed around those calls. Main thread of the helper only.
#ifndef QX_ENGINE_SQL_HELPER_CALL_H_
#define QX_ENGINE_SQL_HELPER_CALL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql_helper/channel.h"

namespace engine {

// Runs `call` and answers how it went (SqlAnswer), telling the probe on `channel` once
// connected within the time-out ('C'). The data source, login and password go to the
// driver manager as separate values, so no character in them can add to the
// connection's attributes. A watch thread, for as long as the call runs, cancels the
// statement once: at the time-out (just past it), or when the probe sends a cancel
// ('X'; `cancel_asked` when one came with the call); it ends the process when the
// channel ends (the probe's process is gone) or when the resident memory passes
// kSqlHelperMemoryLimit while the statement runs. A connect that ended after the time-out runs no
// statement; a cancel asked before the statement runs none either. Statuses: a refused connect "SQL
// ERROR" (both times unmeasured); a refusal after the time-out, a connect that ended
// after it (with its response time) or failed without an error "NO RESPONSE"; a failing
// statement "SQL ERROR"; one cut off by the helper (its diagnostic says cancelled or
// timed out, or there is none, after the time-out or the probe's cancel) "NO
// COMPLETION", while one cancelled by someone else within the time-out is an "SQL
// ERROR"; a failed close "NO RESPONSE"; otherwise empty, with both times to judge. The
// helper writes no line of a failed call: the answer's fault says it to the engine.
SqlAnswer RunSqlCall(const SqlCall& call, int channel, bool cancel_asked);

// Keeps every shared library now loaded (a driver and what it needs) loaded for the
// helper's life, and names those it had not kept before. The driver manager unloads a
// driver when its last connection goes, and a helper has one connection at a time: it
// would load the driver again at every call, which costs more than the call. Called at
// the helper's start too, so that what a call names is what the call loaded.
std::vector<std::string> PinLoadedLibraries();

// Loads and keeps the libraries an earlier helper's calls loaded (SqlAnswer::loaded), so
// that this helper's first connect does not load its driver within the timed call; a
// library that cannot be loaded is left to the driver manager.
void LoadLibraries(const std::vector<std::string>& names);

// The process's resident memory in bytes; 0 when it cannot be read.
int64_t ResidentBytes();

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_CALL_H_
