// Private network hosts for tests: a network namespace that the test makes and removes,
// linked to this host's namespace by a veth pair, and a slow echo responder inside it.
// Needs root (CI runs the tests as root); tests that use it are SERIAL. Used from the
// test's main thread.
#ifndef QX_TESTS_SUPPORT_NETNS_H_
#define QX_TESTS_SUPPORT_NETNS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace qxtest {

// Whether this process may make network namespaces (root, with `ip` installed); tests
// skip themselves otherwise.
bool CanMakeNetNamespaces();

// A namespace with one link to this host: the host end has HostAddress(), the
// namespace's end PeerAddress(), both in a /24 of 10.0.0.0/8 chosen from the process id.
// Removed with its link at destruction. Construction failures are test failures
// (ADD_FAILURE) and leave ok() false.
class NetNamespace {
 public:
  NetNamespace();
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  std::string HostAddress() const { return prefix_ + ".1"; }
  std::string PeerAddress() const { return prefix_ + ".2"; }
  // An address on the link that nobody owns. This host sends its packets straight to
  // the namespace (a fixed neighbour entry, so no address resolution fails first), and
  // the namespace drops them without a word: a host that never answers.
  std::string SilentAddress() const { return prefix_ + ".3"; }

  // Runs `body` on a thread that has entered the namespace (sockets it opens live
  // there), and returns when the thread has ended.
  void RunInside(const std::function<void()>& body) const;
  // Gives the namespace's loopback device one more address, with its prefix length
  // ("fd00:1::2/64"); a failure is a test failure.
  void AddLoopbackAddress(const std::string& address) const;
  // Writes a value under the namespace's /proc/sys/net, e.g.
  // SetSysctl("ipv4/icmp_echo_ignore_all", "1").
  void SetSysctl(const std::string& key, const std::string& value) const;

 private:
  std::string name_;
  std::string host_link_;
  std::string prefix_;  // "10.A.B"
  bool ok_ = false;
};

// A fixture whose tests each get a fresh namespace in `ns_`; they are skipped where
// namespaces cannot be made.
class NetNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::unique_ptr<NetNamespace> ns_;
};

// Answers ICMP echo requests that reach the namespace, each `delay` after it arrived,
// in place of the namespace's kernel, which it sets to ignore them. Stops and restores
// the kernel's answers at destruction.
class SlowEchoResponder {
 public:
  SlowEchoResponder(const NetNamespace& ns, std::chrono::milliseconds delay);
  ~SlowEchoResponder();
  SlowEchoResponder(const SlowEchoResponder&) = delete;
  SlowEchoResponder& operator=(const SlowEchoResponder&) = delete;

 private:
  struct State;
  const NetNamespace& ns_;
  std::unique_ptr<State> state_;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_NETNS_H_
