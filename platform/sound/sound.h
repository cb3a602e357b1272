// Tones on the host's sound device, the stand-in of the tone generator: a player plays a
// short sequence of tones and pauses and returns when it has finished. DeviceTonePlayer
// opens the device anew for every sequence, so one player may be used from several
// threads at once; RecordingTonePlayer is the stand-in that tests hand to callers.
#ifndef QX_PLATFORM_SOUND_SOUND_H_
#define QX_PLATFORM_SOUND_SOUND_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qxsound {

struct Tone {
  int32_t frequencyHz = 0;
  std::chrono::milliseconds duration{0};
  std::chrono::milliseconds pauseAfter{0};  // silence after the tone

  bool operator==(const Tone&) const = default;
};

class TonePlayer {
 public:
  virtual ~TonePlayer() = default;
  // Plays the tones in order and returns when the last pause is over. True when they
  // were played on a device; false when there was none (the reason is logged).
  virtual bool Play(const std::vector<Tone>& tones) = 0;
};

// Plays on an ALSA device: sine tones, mono, 16-bit. When the device cannot be opened or
// fails while playing, logs one line and answers false; a device in use elsewhere counts
// as none (the call never waits for it to become free).
class DeviceTonePlayer : public TonePlayer {
 public:
  // `device` is an ALSA device name: "default", "plughw:0", "null", ...
  explicit DeviceTonePlayer(std::string device = "default");
  bool Play(const std::vector<Tone>& tones) override;

 private:
  const std::string device_;
};

// The player of the host's default sound device, one for the process.
TonePlayer& HostTonePlayer();

// Remembers every sequence it is asked to play, and plays nothing.
class RecordingTonePlayer : public TonePlayer {
 public:
  bool Play(const std::vector<Tone>& tones) override;
  // The sequences played so far, oldest first.
  std::vector<std::vector<Tone>> Played() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<Tone>> played_;
};

}  // namespace qxsound

#endif  // QX_PLATFORM_SOUND_SOUND_H_
