// The registry as a table: which connection a newcomer gets, which idle one it is asked to
// close in its place (and that the place it leaves is the newcomer's), and that an entry is
// among the idle exactly when it is idle and not asked to close; and the bursts of connections it
// tells of. No sockets: the connections are stand-ins that only have an identity.
#include "web/host/connection_registry.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace webhost {
namespace {

struct StandIn : ConnectionBase {
  void CloseIfIdle(std::function<void(bool)>) override {}
  void Shutdown() override {}
  void End() override {}
};

// One step on the registry. Connections are named by the order they were admitted in
// (1, 2, ...); `expect` is what an Admit answers: "new", "ask N" (close N first) or
// "refused". A newcomer told to ask comes back (Return, busy) with the number of the one it
// asked, or gives up without asking (GiveUp).
struct Step {
  enum Op {
    kAdmit,
    kAdmitBusy,
    kReturn,
    kGiveUp,
    kIdle,
    kBusy,
    kKeepOpen,
    kForget,
    kGone,
    kClose
  } op;
  std::string address_or_expect;
  int connection = 0;
  std::string expect;
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

Step Admit(std::string address, std::string expect) {
  return {Step::kAdmit, std::move(address), 0, std::move(expect)};
}
Step AdmitBusy(std::string address, std::string expect) {
  return {Step::kAdmitBusy, std::move(address), 0, std::move(expect)};
}
Step Return(std::string address, std::string expect) {
  return {Step::kReturn, std::move(address), 0, std::move(expect)};
}
Step GiveUp(std::string address) { return {Step::kGiveUp, std::move(address), 0, ""}; }
Step Idle(int n) { return {Step::kIdle, "", n, ""}; }
Step Busy(int n) { return {Step::kBusy, "", n, ""}; }
Step KeepOpen(int n) { return {Step::kKeepOpen, "", n, ""}; }
Step Forget(int n) { return {Step::kForget, "", n, ""}; }
Step Gone(int n) { return {Step::kGone, "", n, ""}; }  // ended, not yet forgotten
Step Close() { return {Step::kClose, "", 0, ""}; }

TEST(ConnectionRegistryTest, AdmitsInThePlaceOfTheConnectionIdleLongest) {
  // Two connections an address, three in all.
  const Case cases[] = {
      {"room", {Admit("a", "new"), Admit("a", "new"), Admit("b", "new")}},
      {"a full address asks its own idle one",
       {Admit("a", "new"), Admit("a", "new"), Admit("b", "new"), Idle(3), Admit("a", "ask 1")}},
      {"a full address with none idle is refused, whatever others are",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Admit("b", "new"), Admit("a", "refused")}},
      {"the longest idle is asked first, then the next",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Idle(2), Idle(1), Admit("a", "ask 2"),
        Admit("a", "ask 1"), Admit("a", "refused")}},
      {"a full host asks the longest idle of any address",
       {AdmitBusy("a", "new"), AdmitBusy("b", "new"), AdmitBusy("c", "new"), Idle(3), Idle(2),
        Admit("d", "ask 3")}},
      {"a full host with none idle refuses",
       {AdmitBusy("a", "new"), AdmitBusy("b", "new"), AdmitBusy("c", "new"),
        Admit("d", "refused")}},
      {"one asked and busy after all is not asked again until it is idle again",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Admit("a", "refused"), Idle(1),
        Admit("a", "ask 1"), KeepOpen(1), Admit("a", "refused"), Idle(1), Admit("a", "ask 1")}},
      {"one that became busy is no longer asked",
       {Admit("a", "new"), Admit("a", "new"), Busy(1), Busy(2), Admit("a", "refused")}},
      {"an ended connection's place is free at once",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Idle(1), Gone(1), Admit("a", "new")}},
      {"a forgotten connection's place is free",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Forget(2), Admit("a", "new")}},
      {"a forgotten asked connection leaves no idle entry behind",
       {Admit("a", "new"), Admit("b", "new"), Admit("c", "new"), Admit("d", "ask 1"), Forget(1),
        Busy(2), Busy(3), Return("d", "new"), Admit("e", "refused")}},
      {"the place an asked connection left is the asker's, whoever comes between",
       {Admit("a", "new"), Admit("b", "new"), Admit("c", "new"), Admit("d", "ask 1"), Forget(1),
        Admit("e", "ask 2"), Busy(3), Admit("f", "refused"), Return("d", "new"), Forget(2),
        Return("e", "new")}},
      {"of a full address too",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Idle(1), Admit("a", "ask 1"), Forget(1),
        Admit("a", "refused"), Return("a", "new"), Admit("a", "refused")}},
      {"an asked connection busy after all leaves the asker to ask again",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Idle(1), Admit("a", "ask 1"), KeepOpen(1),
        Return("a", "refused")}},
      {"an asked connection that ends after its asker came back frees its place",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Idle(1), Admit("a", "ask 1"),
        Return("a", "refused"), Forget(1), Admit("a", "new")}},
      {"a newcomer that gives up leaves the one it was to ask idle as before",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Idle(1), Admit("a", "ask 1"), GiveUp("a"),
        Admit("a", "ask 1")}},
      {"and the end of that one frees its place",
       {AdmitBusy("a", "new"), AdmitBusy("a", "new"), Idle(1), Admit("a", "ask 1"), GiveUp("a"),
        Forget(1), AdmitBusy("a", "new"), Admit("a", "refused")}},
      {"one that ended before its asker gave up frees its place",
       {Admit("a", "new"), Admit("b", "new"), Admit("c", "new"), Admit("d", "ask 1"), Forget(1),
        GiveUp("d"), Busy(2), Busy(3), AdmitBusy("e", "new"), Admit("f", "refused")}},
      {"a closed registry admits none", {Admit("a", "new"), Close(), Admit("b", "refused")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionRegistry registry(2, 3);
    std::map<int, std::pair<uint64_t, std::shared_ptr<StandIn>>> admitted;
    std::map<uint64_t, int> names;
    std::map<std::string, uint64_t> asked;  // by the address of the newcomer that asked
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Step::kAdmit:
        case Step::kAdmitBusy:
        case Step::kReturn: {
          auto admission = registry.Admit(
              step.address_or_expect, step.op == Step::kReturn ? asked[step.address_or_expect] : 0);
          std::string got = "refused";
          if (admission.id != 0) {
            got = "new";
            const int name = static_cast<int>(admitted.size()) + 1;
            auto connection = std::make_shared<StandIn>();
            registry.Register(admission.id, connection, step.op == Step::kAdmit);
            admitted[name] = {admission.id, connection};
            names[admission.id] = name;
          } else if (admission.idle) {
            for (const auto& [name, entry] : admitted) {
              if (entry.second == admission.idle) got = "ask " + std::to_string(name);
            }
            asked[step.address_or_expect] = admission.asked;
          }
          EXPECT_EQ(got, step.expect) << "admitting from " << step.address_or_expect;
          break;
        }
        case Step::kGiveUp:
          registry.Withdraw(asked[step.address_or_expect]);
          break;
        case Step::kIdle:
          registry.SetIdle(admitted[step.connection].first, true);
          break;
        case Step::kBusy:
          registry.SetIdle(admitted[step.connection].first, false);
          break;
        case Step::kKeepOpen:
          registry.KeepOpen(admitted[step.connection].first);
          break;
        case Step::kForget:
          registry.Forget(admitted[step.connection].first);
          break;
        case Step::kGone:
          admitted[step.connection].second.reset();
          break;
        case Step::kClose:
          registry.Close();
          break;
      }
    }
  }
}

TEST(ConnectionRegistryTest, ListsTheConnectionsStillOpen) {
  ConnectionRegistry registry(4, 4);
  std::vector<std::shared_ptr<StandIn>> open;
  for (int i = 0; i < 3; ++i) {
    auto admission = registry.Admit("a");
    open.push_back(std::make_shared<StandIn>());
    registry.Register(admission.id, open.back(), false);
  }
  open[1].reset();
  auto listed = registry.Connections();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], open[0]);
  EXPECT_EQ(listed[1], open[2]);
  EXPECT_EQ(registry.size(), 3u);  // the ended one is still there until it is forgotten
}

// A burst begins once as many connections are open as make one, and is over once few are
// left, each told once.
TEST(ConnectionRegistryTest, SaysWhenABurstOfConnectionsBeginsAndWhenItIsOver) {
  std::vector<bool> told;
  ConnectionRegistry registry(kBurstConnections, kBurstConnections,
                              [&](bool began) { told.push_back(began); });
  std::vector<uint64_t> open;
  while (open.size() < kBurstConnections) {
    open.push_back(registry.Admit("10.0.0." + std::to_string(open.size() % 200)).id);
    EXPECT_EQ(told.size(), open.size() < kBurstConnections ? 0u : 1u);
  }
  EXPECT_EQ(told, std::vector<bool>{true});
  while (open.size() >= kQuietConnections) {
    registry.Forget(open.back());
    open.pop_back();
  }
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace webhost
