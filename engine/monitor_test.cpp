// The Monitor object as the console reaches it: created by ProgID from the registered
// QXMonitor server, answering one-shot ping and TCP port probes on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cctype>
#include <filesystem>
#include <regex>

#include "common/monitor.h"
#include "engine/host_folder.h"
#include "engine/monitor.h"
#include "platform/com/class_registry.h"
#include "platform/icmp/icmp.h"
#include "platform/net/tcp_connect.h"

namespace engine {
namespace {

// The check for empty text is needed because all_of is true on an empty range. The character is
// taken as unsigned because isdigit is undefined for negative values. "250" passes; "NULL" and
// "-1" do not.
bool IsDecimal(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Checks the shape over the whole text, not the calendar: month 99 would pass.
bool IsLocalTime(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"));
}

// A TCP port on 127.0.0.1, listening or only bound (so that connects are refused).
class LoopbackPort {
 public:
  // The constructor uses EXPECT rather than ASSERT, since a fatal assertion returns from its
  // function and cannot stand in a constructor.
  explicit LoopbackPort(bool listen) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the zeroed address is 0, so the system picks a free one; getsockname then reads
    // back which it was. Tests running side by side thus do not compete for a fixed number.
    EXPECT_EQ(::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    // Without listen the port stays bound, which keeps its number from being given to another
    // program that would accept the connect.
    if (listen) {
      EXPECT_EQ(::listen(socket_.fd(), 4), 0);
    }
    port_ = std::to_string(ntohs(address.sin_port));
  }
  const std::string& port() const { return port_; }

 private:
  net::Socket socket_;
  std::string port_;
};

class MonitorObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor_), com::S_OK);
    ASSERT_TRUE(monitor_);
  }
  com::ComPtr<qx::IMonitor> monitor_;
  std::string status_, time_, update_;
  // No call here answers -5, so an output that was never written shows up in the checks.
  int32_t result_ = -5;
};

// The plain and the versioned ProgID must lead to one class, and the text form of the class id
// must create it too.
TEST_F(MonitorObject, IsTheSameClassByProgIdAndClassId) {
  com::CLSID clsid;
  ASSERT_EQ(com::CLSIDFromProgID("QXMonitor.Monitor", &clsid), com::S_OK);
  EXPECT_EQ(clsid, qx::kClsidMonitor);
  ASSERT_EQ(com::CLSIDFromProgID("QXMonitor.Monitor.1", &clsid), com::S_OK);
  EXPECT_EQ(clsid, qx::kClsidMonitor);
  com::ComPtr<qx::IMonitor> by_id;
  ASSERT_EQ(com::CreateInstance(qx::kClsidMonitor.ToString(), &by_id), com::S_OK);
  com::ComPtr<com::ISupportErrorInfo> errors;
  // Error info is a second interface of the same object, reached by a query from the first.
  ASSERT_EQ(by_id.As(&errors), com::S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(qx::IMonitor::kIid), com::S_OK);
}

TEST_F(MonitorObject, PingsLoopback) {
  // Raw or datagram ICMP sockets may be denied to an ordinary user, which is no fault of the
  // probe.
  if (!qxicmp::UsableSocketKind()) GTEST_SKIP() << "no ICMP socket for this user";
  ASSERT_EQ(monitor_->Ping("127.0.0.1", "5000", "1000", &status_, &time_, &update_, &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(status_, "OK");
  EXPECT_TRUE(IsDecimal(time_)) << time_;
  EXPECT_TRUE(IsLocalTime(update_)) << update_;
}

TEST_F(MonitorObject, PortScanJudgesConnects) {
  // Both ports have to live through the loop: one must keep accepting and the other must keep its
  // number taken.
  LoopbackPort listening(true), refused(false);
  struct Case {
    std::string port, timeout, threshold, status;
    bool timed;
  };
  // Ports -1 and 65536 lie just outside 0 to 65535. They are expected to read like a silent host,
  // not to fail the call.
  const Case cases[] = {
      {listening.port(), "5000", "1000", "OK", true},
      {listening.port(), "5000", "-1", "SLOW RESPONSE", true},  // any time is above -1 ms
      {refused.port(), "5000", "1000", "NO RESPONSE", false},
      {"-1", "5000", "1000", "NO RESPONSE", false},
      {"65536", "5000", "1000", "NO RESPONSE", false},
  };
  for (const Case& c : cases) {
    // Reset for each case, or the 1 of the case before would hide a missing write.
    result_ = -5;
    ASSERT_EQ(monitor_->PortScan("127.0.0.1", c.port, c.timeout, c.threshold, &status_, &time_,
                                 &update_, &result_),
              com::S_OK);
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(status_, c.status) << c.port << " " << c.threshold;
    if (c.timed) {
      EXPECT_TRUE(IsDecimal(time_)) << time_;
    } else {
      // With no connect there is no time to report, and the word "NULL" stands in its place.
      EXPECT_EQ(time_, "NULL");
    }
    EXPECT_TRUE(IsLocalTime(update_)) << update_;
  }
  ASSERT_EQ(monitor_->PortScan("localhost", listening.port(), "5000", "1000", &status_, &time_,
                               &update_, &result_),
            com::S_OK);
  EXPECT_EQ(status_, "OK");
}

TEST_F(MonitorObject, AcknowledgesNothingWhileIdle) {
  for (int32_t profile : {0, -1, 1, 12345}) {
    result_ = -5;
    ASSERT_EQ(monitor_->Acked(profile, &result_), com::S_OK);
    EXPECT_EQ(result_, 0) << profile;
  }
  // A window handle of 0 is accepted as owner.
  ASSERT_EQ(monitor_->SetOwner(0, &result_), com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(monitor_->Acked(1, nullptr), com::E_POINTER);
}

TEST(HostFolder, IsTheRunningProgramsFolder) {
  // Making the object is what sets the folder. The object is dropped at once, yet the value stays,
  // as it belongs to the process.
  CMonitor::Create();
  std::string expected =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(HostFolder(), expected);
}

}  // namespace
}  // namespace engine
