// The channel between an SQL probe and its helper process (the program kSqlHelperName):
// one stream socket, whose helper end is the helper's descriptor kSqlHelperChannelFd.
// Every message is a tag byte and, for some, fields: an integer is 8 bytes in the host's
// order, a text its length as such an integer and then its bytes.
//
//   helper, once started:      'H'
//   probe, before any call:    'L' libraries       (the helper answers 'H' once loaded)
//   probe, a call:             'Q' source login password statement timeout_ms
//   probe, during a call:      'X' (cancel: the probe stops)
//   helper, connected in time: 'C' response_ms
//   helper, the call's end:    'A' status response_ms completion_ms resident_kb loaded
//
// A list of texts is its count as an integer and then each text. The answer's status is
// empty when the statement ran (the probe judges its times), else the status word; a time
// of -1 was not measured; `loaded` names the shared libraries the call loaded (a driver
// and what it needs), which a new helper is given in 'L' to load before its first call,
// so that no call's times include loading its driver. A helper reads a call only once it
// has answered the one before; a cancel that comes after its call has ended is skipped.
// Whoever holds a SqlChannelReader or writes a message uses the descriptor from one
// thread at a time.
#ifndef QX_ENGINE_PROBES_SQL_HELPER_CHANNEL_H_
#define QX_ENGINE_PROBES_SQL_HELPER_CHANNEL_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

inline constexpr char kSqlHelperName[] = "qxsqlhelper";
inline constexpr int kSqlHelperChannelFd = 3;
// The helper's exit status when its memory passed kSqlHelperMemoryLimit.
inline constexpr int kSqlHelperExitMemory = 3;
// The helper's exit status when its channel was broken or its starter gone.
inline constexpr int kSqlHelperExitOrphan = 4;
// The resident memory a helper may reach in a call; past it the helper ends at once.
inline constexpr int64_t kSqlHelperMemoryLimit = int64_t{256} << 20;
// Its address space, a bound for allocations too quick for the watch of the resident
// memory (libraries, thread stacks and malloc's arenas take about 200 MB of it).
inline constexpr int64_t kSqlHelperAddressSpace = int64_t{1} << 30;

// One call of a probe, as the helper gets it.
struct SqlCall {
  std::string dataSource;
  std::string login;
  std::string password;
  std::string statement;
  int64_t timeoutMs = 0;
};

// The helper's answer to a call.
struct SqlAnswer {
  std::string status;  // empty: the statement ran, judge the times
  int64_t responseMs = -1;
  int64_t completionMs = -1;
  int64_t residentKb = 0;           // the helper's resident memory after the call
  std::vector<std::string> loaded;  // the libraries the call loaded, as the loader names them
};

// One message as read; `tag` 0 when the channel ended or broke.
struct SqlMessage {
  char tag = 0;
  SqlCall call;
  SqlAnswer answer;
  int64_t responseMs = -1;             // of 'C'
  std::vector<std::string> libraries;  // of 'L'
};

// Writes a message whole (the descriptor blocks); false when the channel is broken.
bool WriteSqlTag(int fd, char tag);
bool WriteSqlCall(int fd, const SqlCall& call);
bool WriteSqlConnected(int fd, int64_t response_ms);
bool WriteSqlAnswer(int fd, const SqlAnswer& answer);
bool WriteSqlLibraries(int fd, const std::vector<std::string>& libraries);

// Reads whole messages from a descriptor, buffering what comes before a message is whole.
class SqlChannelReader {
 public:
  explicit SqlChannelReader(int fd) : fd_(fd) {}
  // The next message, waiting for it until `until` (no limit when empty): nullopt at
  // `until`, a message with tag 0 when the channel ended or broke or a message was bad.
  std::optional<SqlMessage> Next(
      std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
  // Whether cancels ('X') came with the last message read, which it drops.
  bool TakeCancels();

 private:
  // Takes a whole message off the front of buffer_ into `message`; false when it is not
  // whole yet.
  bool Take(SqlMessage& message);

  int fd_;
  std::string buffer_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SQL_HELPER_CHANNEL_H_
