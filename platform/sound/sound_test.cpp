// The tone players: ALSA's null device stands for a sound card (this host has none), a
// device that does not exist for a host without sound.
#include "platform/sound/sound.h"

#include <gtest/gtest.h>

#include <string>

namespace qxsound {
namespace {

using std::chrono_literals::operator""ms;

const std::vector<Tone> kTwoTones = {{3000, 100ms, 50ms}, {440, 20ms, 0ms}};

TEST(DeviceTonePlayer, PlaysOnADevice) {
  DeviceTonePlayer player("null");
  EXPECT_TRUE(player.Play(kTwoTones));
  EXPECT_TRUE(player.Play({}));
}

TEST(DeviceTonePlayer, WithoutTheDeviceLogsOneLine) {
  DeviceTonePlayer player("no_such_sound_device");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(player.Play(kTwoTones));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no_such_sound_device"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

TEST(RecordingTonePlayer, RemembersEverySequence) {
  RecordingTonePlayer player;
  EXPECT_TRUE(player.Play(kTwoTones));
  EXPECT_TRUE(player.Play({{1000, 1ms, 0ms}}));
  EXPECT_EQ(player.Played(), (std::vector<std::vector<Tone>>{kTwoTones, {{1000, 1ms, 0ms}}}));
}

}  // namespace
}  // namespace qxsound
