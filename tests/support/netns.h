// Private network hosts for tests: a network namespace that the test makes and removes,
// linked to this host's namespace by a veth pair, and a slow echo responder inside it.
// Needs root (CI runs the tests as root); tests that use it are SERIAL. Used from the
// test's main thread.
#ifndef QX_TESTS_SUPPORT_NETNS_H_
#define QX_TESTS_SUPPORT_NETNS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  // A /22 of 198.18.0.0/15 (the range set aside for network tests), chosen from the
  // process id: "198.18.4.0/22". Its address `i` (1 to 1022): "198.18.5.7".
  std::string WideNetwork() const;
  std::string WideAddress(int i) const;

  // Routes `network` ("198.18.4.0/22") from the namespace straight onto the link, so that
  // each of its addresses is a neighbour whose link address the namespace asks for; none
  // answers unless this host's end holds it (AddHostAddresses).
  void RouteOverLink(const std::string& network) const;
  // Gives this host's end of the link more addresses, with their prefix length
  // ("198.18.4.7/22"): each answers pings and address resolution from the namespace.
  void AddHostAddresses(const std::vector<std::string>& addresses) const;
  // Makes the namespace ask for a link address on the link for `hold` before it gives up
  // (the kernel's default is about 3 s), keeping every packet to that address meanwhile.
  void HoldUnresolved(std::chrono::milliseconds hold) const;
  // Makes the namespace give up on every link address it still asks for: the packets it
  // keeps for them are dropped.
  void ForgetUnresolved() const;
  // With `full`, the namespace's end of the link drops every packet it is to send as a
  // full transmit queue does (a sender that asks is told ENOBUFS); else it sends again.
  void FillLinkQueue(bool full) const;
  // Writes a value under the namespace's /proc/sys/net, e.g.
  // SetSysctl("ipv4/icmp_echo_ignore_all", "1").
  void SetSysctl(const std::string& key, const std::string& value) const;

 private:
  std::string name_;
  std::string host_link_;
  std::string peer_link_;
  std::string prefix_;  // "10.A.B"
  uint32_t wide_ = 0;   // the first address of WideNetwork(), in host order
  bool ok_ = false;
};

// Gives or takes CAP_NET_ADMIN in the effective set of the calling thread and of the
// threads it starts later (its permitted set unchanged). Without it a thread runs as a
// program in a container does: its sockets' buffers stay within the namespace's
// net.core.wmem_max and rmem_max. False when it cannot (errno tells why).
bool SetThreadNetAdmin(bool effective);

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
