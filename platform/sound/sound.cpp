#include "platform/sound/sound.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

#include "platform/log/log.h"

namespace qxsound {
namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kLatencyUs = 100000;
constexpr double kAmplitude = 0.3 * 32767;

size_t Frames(std::chrono::milliseconds duration) {
  return duration.count() <= 0 ? 0 : static_cast<size_t>(duration.count()) * kRate / 1000;
}

// The whole sequence as one stream of samples, so that the pauses keep their length
// whatever the device's buffering.
std::vector<int16_t> Samples(const std::vector<Tone>& tones) {
  std::vector<int16_t> samples;
  for (const Tone& tone : tones) {
    size_t frames = Frames(tone.duration);
    for (size_t i = 0; i < frames; ++i) {
      double phase = 2 * std::numbers::pi * tone.frequencyHz * static_cast<double>(i) / kRate;
      samples.push_back(static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase))));
    }
    samples.resize(samples.size() + Frames(tone.pauseAfter), 0);
  }
  return samples;
}

void LogFailure(const std::string& device, const char* step, int error) {
  qxlog::Warning("sound: no tone on device \"" + device + "\" (" + step + ": " +
                 snd_strerror(error) + ")");
}

void IgnoreLibraryError(const char*, int, const char*, int, const char*, ...) {}

// ALSA's own error printer writes to standard error beside our log line; the log line
// carries the reason, so the printer is silenced (for the whole process, which plays
// sound only here).
void SilenceLibraryErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreLibraryError); });
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

}  // namespace

DeviceTonePlayer::DeviceTonePlayer(std::string device) : device_(std::move(device)) {}

bool DeviceTonePlayer::Play(const std::vector<Tone>& tones) {
  SilenceLibraryErrors();
  snd_pcm_t* raw = nullptr;
  // Opened without blocking, so that a device in use elsewhere is reported at once.
  int rc = snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc < 0) {
    LogFailure(device_, "open", rc);
    return false;
  }
  std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
  if ((rc = snd_pcm_nonblock(pcm.get(), 0)) < 0 ||
      (rc = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               kRate, 1, kLatencyUs)) < 0) {
    LogFailure(device_, "set-up", rc);
    return false;
  }
  std::vector<int16_t> samples = Samples(tones);
  size_t written = 0;
  while (written < samples.size()) {
    snd_pcm_sframes_t n =
        snd_pcm_writei(pcm.get(), samples.data() + written, samples.size() - written);
    if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
    if (n < 0) {
      LogFailure(device_, "write", static_cast<int>(n));
      return false;
    }
    written += static_cast<size_t>(n);
  }
  if ((rc = snd_pcm_drain(pcm.get())) < 0) {
    LogFailure(device_, "drain", rc);
    return false;
  }
  return true;
}

TonePlayer& HostTonePlayer() {
  static DeviceTonePlayer player;
  return player;
}

bool RecordingTonePlayer::Play(const std::vector<Tone>& tones) {
  std::lock_guard lock(mutex_);
  played_.push_back(tones);
  return true;
}

std::vector<std::vector<Tone>> RecordingTonePlayer::Played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

}  // namespace qxsound
