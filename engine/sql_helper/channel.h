// The channel between an SQL probe and its helper process (the program kSqlHelperName):
// one stream socket, whose helper end is the helper's descriptor kSqlHelperChannelFd.
// A message is a tag byte and, for the tags that carry fields, the fields' length in
// bytes (an integer) and the fields: an integer is 8 bytes in the host's order, a text
// its length as such an integer and then its bytes, a list of texts its count and then
// each text. A message whose fields pass kSqlMessageLimit is refused before any of it
// is kept, so a reader holds at most one bounded message and parses it once.
//
//   helper, once started:      'H'
//   probe, before any call:    'L' libraries       (the helper answers 'H' once loaded)
//   probe, a call:             'Q' source login password statement timeout_ms
//   probe, during a call:      'X' (cancel: the probe stops)
//   helper, connected in time: 'C' response_ms
//   helper, the call's end:    'A' status response_ms completion_ms resident_kb loaded
//   pool, to its model helper: 'F' with a socket's end passed along (SCM_RIGHTS)
//   model, for each 'F' read:  'P' pid               (the helper it started; -1: none)
//   helper, started by 'F':    'P' pid               (on the passed socket: it is ready)
//
// The answer's status is empty when the statement ran (the probe judges its times), else
// the status word; a time of -1 was not measured; `loaded` names the shared libraries the
// call loaded (a driver and what it needs), which a new helper is given in 'L' to load
// before its first call, so that no call's times include loading its driver. A helper
// that has run no call may be the pool's model: at 'F' it starts a copy of itself
// (main.cpp), which serves the passed socket with every library the model had loaded,
// and says on its own channel, in the order of the requests, which process it started,
// so that the pool reaps that process whether or not it ever says it is ready. A helper
// reads a call only once it has answered the one before; a cancel that comes after its
// call has ended is skipped. Whoever holds a SqlChannelReader or writes a message uses
// the descriptor from one thread at a time.
#ifndef QX_ENGINE_SQL_HELPER_CHANNEL_H_
#define QX_ENGINE_SQL_HELPER_CHANNEL_H_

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
// The most bytes of fields one message may carry (a statement is far shorter, and a
// driver needs some tens of libraries).
inline constexpr int64_t kSqlMessageLimit = int64_t{16} << 20;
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
  // What went wrong with a call that failed, in the driver's words where it gave some
  // (empty when the call worked): the engine says it once while it lasts.
  std::string fault;
};

// One message as read; `tag` 0 when the channel ended or broke.
struct SqlMessage {
  char tag = 0;
  SqlCall call;
  SqlAnswer answer;
  int64_t responseMs = -1;             // of 'C'
  std::vector<std::string> libraries;  // of 'L'
  int64_t pid = -1;                    // of 'P'
};

// Writes a message whole (the descriptor blocks); false when the channel is broken.
bool WriteSqlTag(int fd, char tag);
bool WriteSqlCall(int fd, const SqlCall& call);
bool WriteSqlConnected(int fd, int64_t response_ms);
bool WriteSqlAnswer(int fd, const SqlAnswer& answer);
bool WriteSqlPid(int fd, int64_t pid);

// For a writer that is never held by its reader, the writes below never wait for room:
// each answers 0 when it wrote, EAGAIN when the channel has no room now (the reader has
// not read enough of what came before), or the error once the channel is broken.
//
// The bytes of 'L' with `libraries`; empty past kSqlMessageLimit.
std::string SqlLibrariesMessage(const std::vector<std::string>& libraries);
// Writes what the channel has room for of `bytes` past the `*sent` written before, and
// counts it in `*sent`: 0 once all of it is written.
int WriteSqlSome(int fd, const std::string& bytes, size_t* sent);
// Asks a model helper for a copy that serves `channel` ('F').
int WriteSqlFork(int fd, int channel);

// Reads whole messages from a descriptor as they come, keeping what came of the next one.
class SqlChannelReader {
 public:
  explicit SqlChannelReader(int fd) : fd_(fd) {}
  ~SqlChannelReader();
  SqlChannelReader(SqlChannelReader&& other) noexcept;
  SqlChannelReader& operator=(SqlChannelReader&& other) noexcept;
  // The next message, waiting for it until `until` (no limit when empty): nullopt at
  // `until`, a message with tag 0 when the channel ended or broke or a message was bad
  // (refused() says why then).
  std::optional<SqlMessage> Next(
      std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
  // Whether cancels ('X') came with the last message read, which it drops.
  bool TakeCancels();
  // The descriptor passed with the last 'F' read (the caller's to close), -1 if none came.
  int TakeDescriptor();
  // Why the last message was refused; empty when none was.
  const std::string& refused() const { return refused_; }

 private:
  // Takes a whole message off the front of buffer_ into `message`; false when it is not
  // whole yet.
  bool Take(SqlMessage& message);
  // Closes the descriptors received and not taken.
  void CloseDescriptors();

  int fd_;
  std::string buffer_;
  std::vector<int> descriptors_;  // passed with 'F', in the order they came
  std::string refused_;
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_CHANNEL_H_
