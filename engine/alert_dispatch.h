// Alerts of the engine's workers: the long and short alert texts of each kind of profile
// record, the alert sound, and DispatchAlert, which sends one alert slot by every method
// it names through the worker's alert client. Each worker calls these on its own thread
// with its own clients; AlertSound may be shared by every thread.
#ifndef QX_ENGINE_ALERT_DISPATCH_H_
#define QX_ENGINE_ALERT_DISPATCH_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/alert_proxy.h"
#include "engine/scheduler/profile_records.h"
#include "engine/stop_signal.h"
#include "engine/system_util_proxy.h"
#include "platform/sound/sound.h"

namespace engine {

// The long alert text (mail body and pop-up text): the record's description and its
// row's latest result, one line each, each ended by "\n". The texts stand as the
// record and row hold them ("NULL" for what was not measured).
std::string ComposeAlertBody(const HttpProfileRecord& record);
std::string ComposeAlertBody(const SqlProfileRecord& record);
std::string ComposeAlertBody(const EventLogProfileRecord& record);
std::string ComposeAlertBody(const ServiceProfileRecord& record);
std::string ComposeAlertBody(const UtilizationProfileRecord& record);

// The short alert text (subject of the ICQ mail), one line: time, profile name, status
// and the leading measurement.
std::string ComposeAlertSummary(const HttpProfileRecord& record);
std::string ComposeAlertSummary(const SqlProfileRecord& record);
std::string ComposeAlertSummary(const EventLogProfileRecord& record);
std::string ComposeAlertSummary(const ServiceProfileRecord& record);
std::string ComposeAlertSummary(const UtilizationProfileRecord& record);

// Whether alerts sound, and on what: three 100 ms tones of 3000 Hz with pauses of
// 200 ms and 100 ms between them. Off until switched on.
class AlertSound {
 public:
  explicit AlertSound(qxsound::TonePlayer& player = qxsound::HostTonePlayer());

  void SetOn(int32_t on) { on_.store(on, std::memory_order_relaxed); }
  bool IsOn() const { return on_.load(std::memory_order_relaxed) != 0; }
  // Plays the alert when the sound is on; blocks for about 600 ms then.
  void PlayIfOn() const;

 private:
  qxsound::TonePlayer& player_;
  std::atomic<int32_t> on_{0};
};

// Sends `slot` by every method it names, in the order mail, ICQ, programs, URLs, SNMP
// traps, pop-up messages; each item is sent even when an earlier one failed. While
// `stop` is set only the traps go out. Pop-ups go out only when `systemUtil` says the
// host can send them. Answers 1 when at least one method succeeded (and then sounds the
// alert), else -1 (also for a slot that names no method).
int32_t DispatchAlert(const AlertSlot& slot, CAlertProxy& alert, CSystemUtilProxy& systemUtil,
                      const StopSignal& stop, const AlertSound& sound);

}  // namespace engine

#endif  // QX_ENGINE_ALERT_DISPATCH_H_
