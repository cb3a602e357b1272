// A TCP relay on 127.0.0.1 that passes each connection it takes on to a port of
// 127.0.0.1, and that can freeze as a network path does when it stops passing packets:
// a frozen connection passes no byte any more, in either direction, and is never closed
// while the relay lives, so neither end learns of it. Every connection open while the
// relay is frozen stays frozen for ever; once the relay is healed, new connections pass
// again. Its connections are served by a thread of its own; used from the test's main
// thread.
#ifndef QX_TESTS_SUPPORT_FREEZING_RELAY_H_
#define QX_TESTS_SUPPORT_FREEZING_RELAY_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qxtest {

class FreezingRelay {
 public:
  // Relays to `target_port` of 127.0.0.1.
  explicit FreezingRelay(int target_port);
  // Closes every connection, frozen or not.
  ~FreezingRelay();
  FreezingRelay(const FreezingRelay&) = delete;
  FreezingRelay& operator=(const FreezingRelay&) = delete;

  int port() const { return port_; }
  // Freezes every connection now open, and every one taken until Heal.
  void Freeze();
  // Freezes (as Freeze) once a client sends its first bytes on a connection, before they
  // pass: a connect of a protocol whose client speaks first freezes at once, one whose
  // server greets first freezes at the client's answer.
  void FreezeWhenAClientSpeaks();
  // New connections pass again; those that saw the freeze stay frozen.
  void Heal();
  // Waits until the relay is frozen; false when it was not within `patience`.
  bool WaitUntilFrozen(std::chrono::milliseconds patience);
  // The connections taken so far.
  int taken();

 private:
  struct Connection {
    int client = -1;
    int server = -1;
    bool frozen = false;
    bool clientSpoke = false;
  };
  void Serve();
  // Passes what `from` has to `to`; false when the connection ended.
  bool Pass(Connection& connection, bool from_client);
  void FreezeAllLocked();

  int listener_ = -1;
  int port_ = 0;
  int target_port_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;  // the serving thread's; flags under mutex_
  bool frozen_ = false;                  // under mutex_
  bool freeze_when_spoken_ = false;      // under mutex_
  int taken_ = 0;                        // under mutex_
  std::thread thread_;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_FREEZING_RELAY_H_
