/*
 * Turns a profile's last monitoring result into alert texts and sends a filled alert slot over its
 * channels. The ComposeAlertBody and ComposeAlertSummary overloads, picked by the record's type,
 * build the long and short texts. DispatchAlert then works through e-mail, ICQ, programs, URLs,
 * traps and pop-ups in that order, asking the stop signal before the sends other than traps. A
 * single success on one channel is enough for the alert to count as sent and for the sound to
 * play.
 */
#include "engine/alert_dispatch.h"

#include <chrono>
#include <string_view>
#include <vector>

#include "common/list_tokenizer.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {
namespace {

using std::chrono_literals::operator""ms;

constexpr std::string_view kHeading = "Service Informaiton:\n";

// Appends "<label><value>\n".
void Line(std::string& text, std::string_view label, std::string_view value,
          std::string_view unit = "") {
  // No blank is put between label and value, so "Type:" and "http" give "Type:http"; a unit brings
  // its own leading blank.
  text.append(label).append(value).append(unit).append("\n");
}

// The heading, type and name lines that every long text but the Windows service's
// begins with.
std::string Heading(const std::string& serviceType, const std::string& profileName) {
  std::string text(kHeading);
  Line(text, "Type:", serviceType);
  Line(text, "Name:", profileName);
  return text;
}

// The lines the web and SQL texts share after their target line.
void TimeLines(std::string& text, const qx::MonitorResultRow& row) {
  Line(text, "Status:", row.statusWord);
  Line(text, "ResponseTime:", row.responseTime, " msec");
  Line(text, "CompletionTime:", row.completionTime, " msec");
  Line(text, "Throughput:", row.throughput, " kbps");
  Line(text, "Last Update Time:", row.lastUpdate);
}

// "<time> <name> <status> " followed by `tail`.
std::string Summary(const qx::MonitorResultRow& row, const std::string& profileName,
                    std::string_view tail) {
  // With an empty tail the text ends in the blank after the status word.
  std::string text = row.lastUpdate + " " + profileName + " " + row.statusWord + " ";
  return text.append(tail);
}

// Reads a comma list item by item.
template <class Each>
void ForEachItem(const std::string& list, Each each) {
  // The callback runs before the next item is read. It cannot end the loop, so after a stop the
  // remaining items are still read and each is skipped by the callback's own check.
  qx::ListTokenizer items;
  items.SetText(list);
  while (!items.AtEnd()) each(items.NextToken());
}

}  // namespace

std::string ComposeAlertBody(const HttpProfileRecord& record) {
  std::string text = Heading(record.serviceType, record.profileName);
  Line(text, "URL:", record.target);
  TimeLines(text, record.resultRow);
  return text;
}

std::string ComposeAlertBody(const SqlProfileRecord& record) {
  std::string text = Heading(record.serviceType, record.profileName);
  Line(text, "DSN:", record.dataSource);
  TimeLines(text, record.resultRow);
  return text;
}

// An event log check has no times or throughput to report, so the text gives what was searched
// for, then status and time.
std::string ComposeAlertBody(const EventLogProfileRecord& record) {
  std::string text = Heading(record.serviceType, record.profileName);
  Line(text, "Server:", record.server);
  Line(text, "Log Type:", record.logType);
  Line(text, "Source Name:", record.sourceName);
  Line(text, "Event ID:", record.eventId);
  Line(text, "Event Type:", record.eventType);
  Line(text, "Status:", record.resultRow.statusWord);
  Line(text, "Last Update Time:", record.resultRow.lastUpdate);
  return text;
}

// Starts from an empty text instead of Heading, because its type and name lines have longer labels
// and no heading line stands above them.
std::string ComposeAlertBody(const ServiceProfileRecord& record) {
  std::string text;
  Line(text, "Service Type:", record.serviceType);
  Line(text, "Service Name:", record.profileName);
  Line(text, "Server Name:", record.server);
  Line(text, "NT Service Name:", record.ntServiceName);
  Line(text, "Status:", record.resultRow.statusWord);
  Line(text, "Last Update Time:", record.resultRow.lastUpdate);
  return text;
}

std::string ComposeAlertBody(const UtilizationProfileRecord& record) {
  std::string text = Heading(record.serviceType, record.profileName);
  Line(text, "Server:", record.server);
  Line(text, "Status:", record.resultRow.statusWord);
  // For utilization profiles the responseTime field carries the utilization value, so no "msec" is
  // added here or in the summary.
  Line(text, "Utilization:", record.resultRow.responseTime);
  Line(text, "Last Update Time:", record.resultRow.lastUpdate);
  return text;
}

std::string ComposeAlertSummary(const HttpProfileRecord& record) {
  return Summary(record.resultRow, record.profileName, record.resultRow.responseTime + " msec");
}

std::string ComposeAlertSummary(const SqlProfileRecord& record) {
  return Summary(record.resultRow, record.profileName, record.resultRow.responseTime + " msec");
}

std::string ComposeAlertSummary(const EventLogProfileRecord& record) {
  return Summary(record.resultRow, record.profileName, "");
}

std::string ComposeAlertSummary(const ServiceProfileRecord& record) {
  return Summary(record.resultRow, record.profileName, "");
}

std::string ComposeAlertSummary(const UtilizationProfileRecord& record) {
  return Summary(record.resultRow, record.profileName, record.resultRow.responseTime);
}

AlertSound::AlertSound(qxsound::TonePlayer& player) : player_(player) {}

// The setting is asked at each alert, not remembered from construction.
void AlertSound::PlayIfOn() const {
  if (!IsOn()) return;
  player_.Play({{3000, 100ms, 200ms}, {3000, 100ms, 100ms}, {3000, 100ms, 0ms}});
}

// Returns 1 when at least one send gave a nonzero result, otherwise -1, which also covers a slot
// with no recipients and a stop before anything went out.
int32_t DispatchAlert(const AlertSlot& slot, CAlertProxy& alert, CSystemUtilProxy& systemUtil,
                      const StopSignal& stop, const AlertSound& sound) {
  bool sent = false;
  // Keeps an earlier success: results 0, 1, 0 leave sent true.
  auto note = [&sent](int32_t result) { sent = sent || result != 0; };

  // One filled list among to, cc and bcc is enough, so a mail with only bcc recipients goes out.
  // The lists travel in a single call, which counts as one result.
  if ((!slot.toList.empty() || !slot.ccList.empty() || !slot.bccList.empty()) &&
      !IsStopRequested(stop))
    note(alert.SendEmail(slot.smtpServer, slot.sender, slot.subject, slot.body, slot.toList,
                         slot.ccList, slot.bccList));
  if (!slot.icqList.empty() && !IsStopRequested(stop))
    note(alert.AlertByIcq(slot.icqList, slot.smtpServer, slot.sender, slot.shortText));
  ForEachItem(slot.programList, [&](const std::string& item) {
    if (IsStopRequested(stop)) return;
    // Splits at the first "+" only: "tool+a+b" runs "tool" with the arguments "a+b".
    size_t plus = item.find('+');
    if (plus == std::string::npos)
      note(alert.RUNProgram(item, ""));
    else
      note(alert.RUNProgram(item.substr(0, plus), item.substr(plus + 1)));
  });
  // A URL's "+" separates its query, which the request carries after "?".
  ForEachItem(slot.httpList, [&](const std::string& item) {
    // The address goes through RUNProgram as the program, with empty arguments, because the query
    // becomes part of the address: "page+a=1" is passed as "page?a=1".
    if (IsStopRequested(stop)) return;
    size_t plus = item.find('+');
    if (plus == std::string::npos)
      note(alert.RUNProgram(item, ""));
    else
      note(alert.RUNProgram(item.substr(0, plus) + "?" + item.substr(plus + 1), ""));
  });
  // Traps go out even while the engine stops.
  ForEachItem(slot.trapHosts,
              [&](const std::string& host) { note(alert.SendSnmpTrap(host, slot.message)); });
  if (!slot.popupHosts.empty()) {
    // Starting at 0 means that a failed query skips the pop-ups but not the rest: the error is
    // logged, and successes on the earlier channels still decide the result.
    int32_t popups = 0;
    try {
      popups = systemUtil.IsWinNT();
    } catch (const com::Error& error) {
      qxlog::Warning("pop-up alerts not sent, host family unknown: " + error.description());
    }
    if (popups != 0) {
      ForEachItem(slot.popupHosts, [&](const std::string& host) {
        if (!IsStopRequested(stop)) note(alert.NTPopupMessage(host, slot.body));
      });
    }
  }
  if (!sent) return -1;
  // Plays once per alert, however many sends succeeded, and has no influence on the result.
  sound.PlayIfOn();
  return 1;
}

}  // namespace engine
