// Programs, web requests and pop-up commands started by the alert object.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/settings.h"
#include "tests/alert/alert_test_support.h"

namespace alerttest {
namespace {

// recorder_ is a program that writes each argument in brackets on a line of its own, then "stdin:"
// and its standard input, into a fifo the test reads. That shows exactly what a started program
// was given.
class AlertOpen : public ::testing::Test {
 protected:
  int32_t Run(const std::string& program, const std::string& param) {
    int32_t result = -1;
    EXPECT_EQ(alert_->RUNProgram(program, param, &result), com::S_OK);
    return result;
  }
  int32_t Popup(const std::string& host, const std::string& message) {
    int32_t result = -1;
    EXPECT_EQ(alert_->NTPopupMessage(host, message, &result), com::S_OK);
    return result;
  }

  qxtest::ScopedRegistry registry_;
  com::ComPtr<qx::IAlert> alert_ = CreateAlert();
  qxtest::RecordingProgram recorder_;
};

TEST_F(AlertOpen, RunProgramHandsOverTheParametersUninterpreted) {
  // Only double quotes group words. An apostrophe, $HOME, ;, | and * arrive as plain text, so no
  // shell takes part, and 'it is' becomes two arguments.
  EXPECT_EQ(Run(recorder_.path, R"("two words" 'it is' $HOME ; rm -rf x | cat > out `id` *)"), 1);
  EXPECT_EQ(recorder_.fifo.ReadAll(),
            "[two words]\n['it]\n[is']\n[$HOME]\n[;]\n[rm]\n[-rf]\n[x]\n[|]\n[cat]\n[>]\n"
            "[out]\n[`id`]\n[*]\nstdin:");
  // An apostrophe is plain text, and a double quote that is not closed runs to the end.
  EXPECT_EQ(Run(recorder_.path, "Server's disk is full"), 1);
  EXPECT_EQ(recorder_.fifo.ReadAll(), "[Server's]\n[disk]\n[is]\n[full]\nstdin:");
  EXPECT_EQ(Run(recorder_.path, "\"disk C: is full"), 1);
  EXPECT_EQ(recorder_.fifo.ReadAll(), "[disk C: is full]\nstdin:");
  EXPECT_EQ(Run(recorder_.path, ""), 1);
  EXPECT_EQ(recorder_.fifo.ReadAll(), "stdin:");
}

TEST_F(AlertOpen, RunProgramGivesZeroForWhatCannotStart) {
  EXPECT_EQ(Run("/no/such/program", ""), 0);
  EXPECT_EQ(Run("no-such-program-anywhere", "a b"), 0);
  EXPECT_EQ(Run("", ""), 0);
  // None of them started the recorder: the next record is the next good start's.
  EXPECT_EQ(Run(recorder_.path, "ok"), 1);
  EXPECT_EQ(recorder_.fifo.ReadAll(), "[ok]\nstdin:");
}

TEST_F(AlertOpen, RunProgramRequestsWebAddresses) {
  qxtest::HttpPeer peer;
  // A web address is fetched rather than started as a program, and the query reaches the server as
  // written, with %20 left encoded.
  EXPECT_EQ(Run(peer.base + "/notify?profile=web1&status=NO%20RESPONSE", ""), 1);
  EXPECT_EQ(peer.process.ReadLine(), "REQUEST GET /notify?profile=web1&status=NO%20RESPONSE");
  SetNumberSetting("UrlTimeout", 1);
  EXPECT_EQ(Run(peer.base + "/silent", ""), 0);
}

TEST_F(AlertOpen, RunProgramNeverLogsThePasswordOfAnAddress) {
  qxtest::HttpPeer peer;
  SetNumberSetting("UrlTimeout", 1);
  // Puts a user and password in front of the peer's host: for a base starting with "http:" and two
  // slashes, find gives 5, so substr drops the first 7 characters.
  std::string address = "http://admin:s3cret@" + peer.base.substr(peer.base.find("//") + 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(address + "/silent", ""), 0);
  std::string log = testing::internal::GetCapturedStderr();
  // The log must hold the address without the user part; checking that it was logged at all keeps
  // an empty log from passing.
  EXPECT_NE(log.find("cannot open \"" + peer.base + "/silent\""), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(AlertOpen, PopupStartsTheMessengerCommandWithHostAndMessage) {
  // In this setting single quotes do group, so a blank in the recorder's path does not split it.
  // {host} is replaced inside a word too, and the message goes to standard input, not into the
  // arguments.
  registry::SetSetting("PopupCommand", "'" + recorder_.path + "' --to {host} -n {host}.lan");
  EXPECT_EQ(Popup("ws-07", "web1 is down; $(reboot) | all"), 1);
  EXPECT_EQ(recorder_.fifo.ReadAll(),
            "[--to]\n[ws-07]\n[-n]\n[ws-07.lan]\nstdin:web1 is down; $(reboot) | all");
}

TEST_F(AlertOpen, PopupRefusesHostsThatAreNotPlainAndBadCommands) {
  registry::SetSetting("PopupCommand", recorder_.path + " {host}");
  for (const char* host : {"", "-x", "a;b", "$(id)", "ws 07", "unix:/x"}) {
    EXPECT_EQ(Popup(host, "m"), 0) << host;
  }
  // Unlike a RUNProgram parameter, where an open quote runs to the end, a command with an unclosed
  // quote is refused.
  registry::SetSetting("PopupCommand", "\"unclosed {host}");
  EXPECT_EQ(Popup("ws-07", "m"), 0);
  registry::SetSetting("PopupCommand", "  ");
  EXPECT_EQ(Popup("ws-07", "m"), 0);
  registry::SetSetting("PopupCommand", "/no/such/messenger {host}");
  EXPECT_EQ(Popup("ws-07", "m"), 0);
  // Nothing reached the recorder before this good message.
  registry::SetSetting("PopupCommand", recorder_.path + " {host}");
  EXPECT_EQ(Popup("10.0.0.7", "m"), 1);
  EXPECT_EQ(recorder_.fifo.ReadAll(), "[10.0.0.7]\nstdin:m");
}

TEST(AlertObject, AnswersForItsInterfacesAndChecksResultPointers) {
  com::ComPtr<qx::IAlert> alert = CreateAlert();
  ASSERT_TRUE(alert);
  com::ComPtr<com::ISupportErrorInfo> info;
  ASSERT_EQ(alert.As(&info), com::S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(qx::IAlert::kIid), com::S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(com::IUnknown::kIid), com::S_FALSE);
  // Without a pointer the call has nowhere to put its result, so it answers with an error code
  // instead of S_OK and 0.
  EXPECT_EQ(alert->SendEmail("", "", "", "", "", "", "", nullptr), com::E_POINTER);
  EXPECT_EQ(alert->RUNProgram("", "", nullptr), com::E_POINTER);
}

}  // namespace
}  // namespace alerttest
