/*
 * Passes requests to a keeper thread through a queue, and answers back through shared objects that
 * outlive a caller who stops waiting. Post queues under the lock, then writes a byte to the pipe;
 * the keeper empties the pipe before Collect swaps the queue out. The lock also decides the races:
 * whether a keeper runs, and whether an answer or its caller's time-out came first.
 */
#include "engine/sql_helper/mailbox.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "engine/sql_helper/system.h"
#include "platform/log/log.h"

namespace engine {

SqlHelperMailbox::SqlHelperMailbox(std::function<void()> keep) : keep_(std::move(keep)) {
  // Non-blocking at both ends: a full pipe can't hold up a caller, and TakeWakes stops once the
  // pipe is empty.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    qxlog::Error(std::string("SQL helpers: no pipe to wake their keeper: ") + std::strerror(errno));
  }
}

void SqlHelperMailbox::SetProgram(const std::string& path) {
  qx::MutexLock lock(mutex_);
  program_ = path;
}

std::string SqlHelperMailbox::Program() {
  qx::MutexLock lock(mutex_);
  return program_;
}

bool SqlHelperMailbox::Post(Request& request, std::string* why) {
  {
    qx::MutexLock lock(mutex_);
    if (!running_) {
      std::string failure;
      // Started under the lock, so two callers can't start two keepers; the new thread waits in
      // Collect until the request is queued. On failure `request` is not moved from, and its
      // helper stays with the caller.
      if (!CurrentSqlHelperSystem().StartThread(keep_, &failure)) {
        *why = "no thread to start SQL helpers: " + failure;
        return false;
      }
      running_ = true;
    }
    requests_.push_back(std::move(request));
  }
  Wake();
  return true;
}

bool SqlHelperMailbox::PostToRunning(Request request) {
  {
    qx::MutexLock lock(mutex_);
    if (!running_) return false;
    requests_.push_back(std::move(request));
  }
  Wake();
  return true;
}

void SqlHelperMailbox::Wake() {
  if (wake_[1] < 0) return;
  const char byte = 0;
  // A failed write to a full pipe loses nothing, as the bytes already there wake the poll.
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

bool SqlHelperMailbox::Await(const std::shared_ptr<Answer>& answer, Clock::time_point limit) {
  qx::MutexLock lock(mutex_);
  while (!answer->done) {
    // `done` is looked at again after a time-out, so an answer that arrived just then is still
    // taken.
    if (!answer->told.WaitUntil(mutex_, limit) && !answer->done) {
      answer->gone = true;
      return false;
    }
  }
  return true;
}

bool SqlHelperMailbox::AwaitEnd(const std::shared_ptr<Answer>& answer, Clock::time_point limit,
                                const std::atomic<int>& alive) {
  qx::MutexLock lock(mutex_);
  // Once what it ended is reaped: the keeper ends too, unless helpers in a call or
  // starting keep it.
  while (!answer->done || ending_published_ > 0 ||
         (running_ && alive.load() == 0 && starting_published_ == 0)) {
    if (!published_.WaitUntil(mutex_, limit)) break;
  }
  answer->gone = !answer->done;
  // With a helper still in a call (`alive` 1), the wait can end before `limit` while the keeper
  // runs on, and the result is false.
  return answer->done && ending_published_ == 0 && !running_;
}

std::optional<std::vector<SqlHelperMailbox::Request>> SqlHelperMailbox::Collect(
    size_t ending, size_t starting, std::vector<std::shared_ptr<Answer>> ended_all, bool finished) {
  std::vector<Request> requests;
  qx::MutexLock lock(mutex_);
  // Published under the same lock as `done`, so AwaitEnd can't pair a told answer with an older
  // count.
  ending_published_ = ending;
  starting_published_ = starting;
  for (const std::shared_ptr<Answer>& answer : ended_all) answer->done = true;
  published_.NotifyAll();
  requests.swap(requests_);
  // Tested and cleared under one lock: a request is either seen here or finds no keeper running
  // and starts one.
  if (requests.empty() && finished) {
    running_ = false;  // told by the notice above, once the lock is let go
    return std::nullopt;
  }
  return requests;
}

bool SqlHelperMailbox::Awaited(const std::shared_ptr<Answer>& answer) {
  if (!answer) return false;
  qx::MutexLock lock(mutex_);
  return !answer->gone;
}

std::unique_ptr<SqlHelper> SqlHelperMailbox::Deliver(const std::shared_ptr<Answer>& answer,
                                                     SqlHelperTake take, int status) {
  if (!answer) return std::move(take.helper);
  qx::MutexLock lock(mutex_);
  // The caller timed out first, so a started helper goes back to the keeper instead of being lost
  // in an unread answer.
  if (answer->gone) return std::move(take.helper);
  answer->take = std::move(take);
  answer->status = status;
  answer->done = true;
  answer->told.NotifyAll();
  return nullptr;
}

void SqlHelperMailbox::TakeWakes() {
  char bytes[64];
  while (wake_[0] >= 0 && ::read(wake_[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace engine
