/*
 * Receives blocked signals through a signalfd watched by the event loop, so the callback runs as
 * ordinary code and not inside a signal handler. Block and the descriptor share StopSet, because a
 * signal left unblocked would take its default action instead.
 */
#include "console/core/stop_signals.h"

#include <errno.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <system_error>

namespace console {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void StopSignals::Block() {
  sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void(int signal)> on_signal)
    : on_signal_(std::move(on_signal)) {
  sigset_t set = StopSet();
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Read);
}

StopSignals::~StopSignals() {
  // The notifier must stop watching the descriptor before it is closed.
  delete notifier_;
  ::close(fd_);
}

void StopSignals::Read() {
  signalfd_siginfo info;
  // Drains what is pending; on a non-blocking descriptor the last read fails instead of hanging
  // the event loop.
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    on_signal_(static_cast<int>(info.ssi_signo));
}

}  // namespace console
