#include "engine/sql_helper/models.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "engine/probes/poll_shortage.h"
#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/starts.h"
#include "engine/sql_helper/system.h"
#include "platform/log/log.h"

extern char** environ;

namespace engine {
namespace {

// Bounds what the pool keeps of the libraries calls loaded.
constexpr size_t kMostLibraries = 1024;

// The helper program beside the module (the engine's server, or a program) that holds
// this code.
std::string ProgramBesideThisModule() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ProgramBesideThisModule), &info) == 0 ||
      info.dli_fname == nullptr) {
    return kSqlHelperName;
  }
  std::string module = info.dli_fname;
  const size_t slash = module.rfind('/');
  return (slash == std::string::npos ? std::string() : module.substr(0, slash + 1)) +
         kSqlHelperName;
}

}  // namespace

// A model helper: it takes no calls, and starts copies of itself ('F').
struct SqlHelperModels::Model {
  // A message yet to be written to it: the bytes of a list of libraries, of which `sent`
  // are written, or the request for the start numbered `start` (its channel made as it
  // is written).
  struct Outgoing {
    std::string bytes;
    size_t sent = 0;
    uint64_t start = 0;
  };

  pid_t pid = -1;
  std::string configuration;
  Clock::time_point started;  // by the system's clock, as `asked`
  Clock::time_point asked;    // when a caller last asked for it
  int channel = -1;           // open until it is reaped, for what it said last
  SqlChannelReader reader{-1};
  // The hellos ('H') it has yet to send: that of its start, and one for each list of
  // libraries sent. It is ready at none.
  int hellosOwed = 1;
  size_t loaded = 0;  // of the libraries (under its configuration) sent to it
  // What is yet to be written to it, in order, as its channel has room: the keeper never
  // waits for a model to read.
  std::deque<Outgoing> outbox;
  // The starts sent to it whose helper it has not said yet, in the order sent (which is
  // the order it says them in).
  std::deque<uint64_t> unreported;
};

SqlHelperModels::SqlHelperModels(SqlHelperMailbox& mailbox, SqlHelperReaper& reaper,
                                 SqlHelperStarts& starts)
    : mailbox_(mailbox), reaper_(reaper), starts_(starts) {}

SqlHelperModels::~SqlHelperModels() = default;

pid_t SqlHelperModels::For(const std::string& configuration, std::string* why, bool* fault) {
  const Clock::time_point now = CurrentSqlHelperSystem().Now();
  if (model_ && model_->configuration != configuration) Retire(model_);
  if (successor_ && (successor_->configuration != configuration ||
                     now - successor_->started >= kSqlHelperIdleTime)) {
    EndModel(successor_);  // one that never got ready is started again
  }
  if (!model_ && successor_) model_ = std::move(successor_);
  if (!model_) {
    model_ = Spawn(configuration, why, fault);
    if (!model_) return -1;
  } else if (now - model_->started >= kSqlHelperIdleTime && !successor_) {
    // It serves on while its successor starts and loads the libraries, so that its
    // replacement costs no caller a wait; one that cannot start is tried again later.
    std::string ignored;
    bool ignored_fault = false;
    successor_ = Spawn(configuration, &ignored, &ignored_fault);
  }
  model_->asked = now;
  return model_->pid;
}

void SqlHelperModels::Queue(uint64_t number) {
  Prepare(*model_);
  model_->outbox.push_back({"", 0, number});
}

void SqlHelperModels::Learn(const std::string& configuration,
                            const std::vector<std::string>& loaded) {
  // What calls under an earlier configuration loaded is forgotten (its drivers may have
  // changed).
  if (configuration != libraries_configuration_) {
    libraries_configuration_ = configuration;
    libraries_.clear();
  }
  for (const std::string& name : loaded) {
    if (libraries_.size() >= kMostLibraries) break;
    if (std::find(libraries_.begin(), libraries_.end(), name) == libraries_.end()) {
      libraries_.push_back(name);
    }
  }
  // The model loads them now, ahead of the starts still to be written to it.
  if (model_) Prepare(*model_);
}

int SqlHelperModels::ReadCurrent() {
  Read(model_);
  Read(successor_);
  return ended_at_start_;
}

bool SqlHelperModels::Keeps(pid_t pid) { return SlotOf(pid) != nullptr; }

void SqlHelperModels::End(pid_t pid) {
  if (std::unique_ptr<Model>* model = SlotOf(pid)) EndModel(*model);
}

void SqlHelperModels::EndRetired() {
  for (std::unique_ptr<Model>& model : retired_) EndModel(model);
  retired_.clear();
}

void SqlHelperModels::EndCurrent() {
  EndModel(model_);
  EndModel(successor_);
}

void SqlHelperModels::Reaped(pid_t pid) {
  --alive_;
  const std::unique_ptr<Model> model = std::move(ended_.at(pid));
  ended_.erase(pid);
  // All it said is read now; a start it never said has no helper of its.
  Hear(*model);
  for (uint64_t number : std::exchange(model->unreported, {})) starts_.Reported(number, -1);
  ::close(model->channel);
}

void SqlHelperModels::EndAged(Clock::time_point now) {
  // The model (and its successor) end once it has served kSqlHelperIdleTime and no caller
  // has asked for it for as long; one still asked for is replaced by its successor.
  if (model_ && now >= std::max(model_->started, model_->asked) + kSqlHelperIdleTime) {
    Retire(model_);
    EndModel(successor_);
  }
  // A retired model ends once it has said every helper asked of it.
  for (std::unique_ptr<Model>& retired : retired_) {
    if (retired && !Owes(*retired)) EndModel(retired);
  }
  retired_.remove(nullptr);
}

std::optional<SqlHelperModels::Clock::time_point> SqlHelperModels::Next() const {
  if (!model_) return std::nullopt;
  return std::max(model_->started, model_->asked) + kSqlHelperIdleTime;
}

void SqlHelperModels::Watch(
    const std::function<void(int fd, short events, pid_t pid)>& watch) const {
  auto watch_model = [&watch](const std::unique_ptr<Model>& model) {
    if (!model) return;
    const short room = model->outbox.empty() ? 0 : POLLOUT;
    watch(model->channel, static_cast<short>(POLLIN | room), model->pid);
  };
  watch_model(model_);
  watch_model(successor_);
  for (const std::unique_ptr<Model>& retired : retired_) watch_model(retired);
}

void SqlHelperModels::Serve(pid_t pid) {
  if (std::unique_ptr<Model>* model = SlotOf(pid)) {
    Read(*model);
    Send(*model);
  }
}

void SqlHelperModels::TakeOver() {
  if (successor_ && successor_->hellosOwed == 0) {
    Prepare(*successor_);
    if (successor_->hellosOwed == 0) {
      Retire(model_);
      model_ = std::move(successor_);
    }
  }
  retired_.remove(nullptr);
}

bool SqlHelperModels::None() const {
  return alive_ == 0 && !model_ && !successor_ && retired_.empty();
}

std::unique_ptr<SqlHelperModels::Model> SqlHelperModels::Spawn(const std::string& configuration,
                                                               std::string* why, bool* fault) {
  std::string program = mailbox_.Program();
  if (program.empty()) program = ProgramBesideThisModule();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *why = std::string("no channel for the model SQL helper: ") + std::strerror(errno);
    return nullptr;
  }
  Descriptor mine(ends[0]), theirs(ends[1]);
  // Its end becomes its descriptor kSqlHelperChannelFd, which must not be it already
  // (a descriptor moved onto itself would keep its close-on-exec).
  if (theirs.get() == kSqlHelperChannelFd) {
    theirs.reset(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kSqlHelperChannelFd + 1));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kSqlHelperChannelFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kSqlHelperChannelFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string parent = std::to_string(::getpid());
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  pid_t pid = -1;
  const int error =
      CurrentSqlHelperSystem().Spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    *why = "the SQL helper " + program + " cannot start: " + std::strerror(error);
    // A program missing or not executable is the install's fault; a process the system
    // cannot give now is a shortage.
    *fault = !IsShortage(error);
    return nullptr;
  }
  ++alive_;
  auto model = std::make_unique<Model>();
  model->pid = pid;
  model->configuration = configuration;
  model->started = CurrentSqlHelperSystem().Now();
  model->asked = model->started;
  model->channel = mine.release();
  model->reader = SqlChannelReader(model->channel);
  Prepare(*model);  // it loads the libraries as it starts
  return model;
}

void SqlHelperModels::Prepare(Model& model) {
  if (model.configuration != libraries_configuration_ || model.loaded >= libraries_.size()) {
    return;
  }
  const std::vector<std::string> more(libraries_.begin() + static_cast<ptrdiff_t>(model.loaded),
                                      libraries_.end());
  model.loaded = libraries_.size();
  std::string message = SqlLibrariesMessage(more);
  if (message.empty()) return;  // past the bound: calls load them themselves
  // Ahead of the requests for helpers not yet written (a burst's), so that the helpers
  // those start have the libraries loaded; a request is written whole or not at all.
  const auto first_request =
      std::find_if(model.outbox.begin(), model.outbox.end(),
                   [](const Model::Outgoing& outgoing) { return outgoing.start != 0; });
  model.outbox.insert(first_request, {std::move(message)});
  ++model.hellosOwed;
}

void SqlHelperModels::Send(std::unique_ptr<Model>& model) {
  while (model && !model->outbox.empty()) {
    Model::Outgoing& next = model->outbox.front();
    int error = 0;
    if (next.start == 0) {
      error = WriteSqlSome(model->channel, next.bytes, &next.sent);
    } else {
      // A start no longer to be made is dropped (SqlHelperStarts::Write).
      const std::optional<int> written = starts_.Write(next.start, model->channel);
      if (!written) {
        model->outbox.pop_front();
        continue;
      }
      error = *written;
      if (error == 0) model->unreported.push_back(next.start);
    }
    if (error == EAGAIN) return;  // the rest once it has read some
    if (error != 0) {
      // It has ended (what it said is read first), or its channel broke: it is replaced,
      // and what it was not sent is told by EndModel.
      Read(model);
      EndModel(model);
      return;
    }
    model->outbox.pop_front();
  }
}

void SqlHelperModels::Read(std::unique_ptr<Model>& model) {
  if (!model || Hear(*model)) return;
  if (model->hellosOwed > 0) {
    // It ended as it started or loaded the libraries calls loaded: a driver's library may
    // crash as it loads, so they are forgotten (a call loads its driver itself then, and
    // its crash is that call's).
    ++ended_at_start_;
    if (model->loaded > 0 && model->configuration == libraries_configuration_) {
      qxlog::Error(
          "SQL helpers: the model SQL helper ended before it had loaded the libraries calls had "
          "loaded; they are no longer loaded ahead");
      libraries_.clear();
    }
  }
  EndModel(model);
}

bool SqlHelperModels::Hear(Model& model) {
  for (;;) {
    const std::optional<SqlMessage> message = model.reader.Next(Clock::now());
    if (!message) return true;
    if (message->tag == 'H' && model.hellosOwed > 0) {
      if (--model.hellosOwed == 0) ended_at_start_ = 0;
    } else if (message->tag == 'P' && !model.unreported.empty()) {
      const uint64_t number = model.unreported.front();
      model.unreported.pop_front();
      starts_.Reported(number, message->pid);
    } else {
      return false;  // it ended, or said what a model does not say
    }
  }
}

void SqlHelperModels::EndModel(std::unique_ptr<Model>& slot) {
  if (!slot) return;
  std::unique_ptr<Model> model = std::move(slot);
  const pid_t pid = model->pid;
  reaper_.EndModel(pid);
  // The starts it was not sent were asked of no process.
  std::vector<uint64_t> unsent;
  for (const Model::Outgoing& outgoing : model->outbox) {
    if (outgoing.start != 0) unsent.push_back(outgoing.start);
  }
  model->outbox.clear();
  ended_[pid] = std::move(model);
  for (uint64_t number : unsent) {
    if (starts_.Booked(number)) starts_.NotStarted(number);
  }
}

void SqlHelperModels::Retire(std::unique_ptr<Model>& model) {
  if (!model) return;
  if (Owes(*model)) {
    retired_.push_back(std::move(model));
  } else {
    EndModel(model);
  }
}

bool SqlHelperModels::Owes(const Model& model) const {
  return !model.unreported.empty() ||
         std::any_of(model.outbox.begin(), model.outbox.end(), [this](const Model::Outgoing& o) {
           return o.start != 0 && starts_.Booked(o.start);
         });
}

std::unique_ptr<SqlHelperModels::Model>* SqlHelperModels::SlotOf(pid_t pid) {
  if (model_ && model_->pid == pid) return &model_;
  if (successor_ && successor_->pid == pid) return &successor_;
  for (std::unique_ptr<Model>& retired : retired_) {
    if (retired && retired->pid == pid) return &retired;
  }
  return nullptr;
}

}  // namespace engine
