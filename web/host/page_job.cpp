#include "web/host/page_job.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <span>

#include "platform/log/log.h"
#include "web/host/answer_spool.h"
#include "web/host/body_source.h"

namespace webhost {

namespace {

// A page's body source, counted among those open while the layer holds it.
class CountedSource : public BodySource {
 public:
  CountedSource(Counted counted, std::unique_ptr<BodySource> source)
      : counted_(std::move(counted)), source_(std::move(source)) {}
  uint64_t size() const override { return source_->size(); }
  void Read(std::span<char> piece) override { source_->Read(piece); }

 private:
  Counted counted_;  // given back after the source has closed its file
  std::unique_ptr<BodySource> source_;
};

// The process's resident memory in bytes; 0 when it cannot be read.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// The answer goes back to the connection to be written.
void HandBack(const std::shared_ptr<PageJob>& job, HttpAnswer answer, ByteBudget::Held room) {
  job->connection->Answer(job, std::move(answer), std::move(room));
  job->handed_back = true;  // only once posted: else the job, dropped, closes its connection
}

// A fault in a step of `job` away from its connection: the request is answered with a 500.
void Failed(const std::shared_ptr<PageJob>& job, const std::string& where) noexcept {
  try {
    job->host.LogOnce("", "a request failed " + where + " and was ended");
    HandBack(job, Refusal(500), ByteBudget::Held());
  } catch (...) {
    // Out of memory even for that: the job, dropped, closes its connection.
  }
}

// Whether a request is dropped before its page runs (its connection then closes as the
// job goes): its client has reset the connection, or the stop's deadline has passed.
bool Dropped(const PageJob& job) { return job.connection->Gone() || job.host.past_deadline; }

HttpAnswer PageFailed(const std::string& path, const std::string& why) {
  qxlog::Error("web request " + path + " failed: " + why);
  return Refusal(500);
}

// On a worker, with room for its answer: the page, unless the client has reset the
// connection while it waited.
//
// What the answer holds until it is written: its body, at most a piece, or of a body read
// from a source one piece (the source counted among those open, each with its
// descriptor). What a page writes past a piece goes to its spool, and its answer is then
// read from there; a page whose answer finds no room in the spool is refused (503). A
// page is large when its answer is, or the host's resident memory grew as much while it
// ran.
void RunPage(const std::shared_ptr<PageJob>& job, ByteBudget::Held room) {
  if (Dropped(*job)) return;
  ConnectionHost& host = job->host;
  HttpAnswer answer;
  AnswerSpool spool(host.budget, job->key, host.options.spool_folder);
  answer.spool = &spool;
  bool failed = false;
  const size_t resident = host.options.large_page ? ResidentBytes() : 0;
  try {
    host.handler(job->request, answer);
  } catch (const std::exception& e) {
    answer = PageFailed(job->request.path, e.what());
    failed = true;
  } catch (...) {
    answer = PageFailed(job->request.path, "it threw something that is no exception");
    failed = true;
  }
  answer.spool = nullptr;
  host.Seam("answered");
  if (host.options.large_page) {
    const size_t now = ResidentBytes();
    job->large = std::max(answer.body.size(), now - std::min(now, resident)) >= kLargePage;
  }
  // Taken out, not assigned over: an assigned empty string keeps the old one's buffer. Its
  // path stays for the failures logged below.
  const std::string path = std::move(job->request.path);
  std::exchange(job->request, HttpRequest());
  job->held.Reset();
  if (failed) {
    spool.Clear();
  } else if (!spool.refused() && !answer.body_source &&
             (spool.size() > 0 || answer.body.size() > kBodyPiece)) {
    try {
      spool.Append(answer.body);
      std::exchange(answer.body, std::string());
      answer.body_source = spool.TakeBody();
    } catch (const std::exception& e) {
      if (!spool.refused()) answer = PageFailed(path, e.what());  // else said below
    }
  }
  if (spool.refused()) {
    host.LogOnce(job->address, "an answer was refused", spool.refusal());
    answer = Refusal(503);
  }
  size_t bytes = 0;  // a HEAD's source is closed as its head is written
  if (answer.body_source) std::exchange(answer.body, std::string());
  if (answer.body_source && !job->head_only) {
    bytes = static_cast<size_t>(std::min<uint64_t>(answer.body_source->size(), kBodyPiece));
    if (auto counted = Counted::Within(host.body_sources, host.options.body_sources)) {
      answer.body_source =
          std::make_unique<CountedSource>(std::move(*counted), std::move(answer.body_source));
    } else {
      host.LogOnce("",
                   "refused an answer read from a file: as many are being sent as "
                   "descriptors are kept for them");
      answer = Refusal(503);
    }
  }
  // A page grown in steps keeps up to twice its bytes; what waits to be written holds
  // only its own.
  if (answer.body.capacity() > answer.body.size() + answer.body.size() / 8) {
    answer.body.shrink_to_fit();
  }
  if (!answer.body_source) bytes = answer.body.capacity();
  room.Resize(bytes);
  HandBack(job, std::move(answer), std::move(room));
}

// Runs `step` of `job` on a worker in its address's turn (page_turns.h); a fault in it is
// answered with a 500.
template <class WorkerStep>
void OnWorker(std::shared_ptr<PageJob> job, WorkerStep step) {
  job->host.turns.Queue(job->key, job->lane, [job, step = std::move(step)] {
    try {
      step(job);
    } catch (...) {
      Failed(job, "at its worker");
    }
  });
}

// Queues the page of `job`, with its room, for its turn at a worker; refuses it without
// running when no room came (the host stops). Runs on the connection's strand, or on the
// thread that made room (or ended the waits): a fault ends this request only.
void QueuePage(const std::shared_ptr<PageJob>& job, ByteBudget::Held room) {
  try {
    if (!room.given()) {
      HandBack(job, Refusal(503), std::move(room));
      return;
    }
    auto given = std::make_shared<ByteBudget::Held>(std::move(room));
    OnWorker(job,
             [given](const std::shared_ptr<PageJob>& job) { RunPage(job, std::move(*given)); });
  } catch (...) {
    Failed(job, "before its page");
  }
}

}  // namespace

std::optional<Counted> Counted::Within(std::atomic<size_t>& count, size_t most) {
  for (size_t now = count.load(); now < most;) {
    if (count.compare_exchange_weak(now, now + 1)) return Counted(&count);
  }
  return std::nullopt;
}

PageJob::~PageJob() {
  if (handed_back) return;
  try {
    connection->Close();
  } catch (...) {
    // Out of memory even for that: the connection ends with its client.
  }
}

// While its address holds its share of unwritten answers the page waits, holding no
// worker, and is queued when room is made.
ByteBudget::Ticket StartPage(const std::shared_ptr<PageJob>& job) {
  ByteBudget::Ticket ticket = 0;
  try {
    job->host.Seam("room");
    ByteBudget::Held room;
    auto queue = [job](ByteBudget::Held room) { QueuePage(job, std::move(room)); };
    if (job->host.budget.TakeAnswer(job->key, room, queue, &ticket)) {
      QueuePage(job, std::move(room));
    }
  } catch (...) {
    Failed(job, "before its page");
  }
  return ticket;
}

}  // namespace webhost
