// The settings of the alert server, each read from the registry when a call needs it,
// so that a change counts from the next alert on. Safe from any thread.
#ifndef QX_ALERT_ALERT_SETTINGS_H_
#define QX_ALERT_ALERT_SETTINGS_H_

#include <chrono>
#include <string>

namespace qxalert {

// Where and how long mail is sent.
struct SmtpSettings {
  int port = 25;
  // For the connect and for each reply or send; a silent server gives up after it.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

struct SnmpTrapSettings {
  std::string community = "public";
  int port = 162;
};

// "IcqPagerDomain": the mail domain of the ICQ pager gateway (default "pager.invalid",
// which reaches no one until the administrator sets the gateway's domain).
std::string IcqPagerDomain();
// "SmtpPort" (default 25) and "SmtpTimeout" in seconds (default 30).
SmtpSettings SmtpSettingsFromRegistry();
// "SnmpCommunity" (default "public") and "SnmpTrapPort" (default 162).
SnmpTrapSettings SnmpTrapSettingsFromRegistry();
// "PopupCommand": the messenger command of pop-up messages, split like a command line;
// "{host}" in an argument stands for the host, the message comes on standard input
// (default "smbclient -M {host}").
std::string PopupCommand();
// "UrlTimeout" in seconds (default 30): how long a requested web address may take.
std::chrono::milliseconds UrlTimeout();

}  // namespace qxalert

#endif  // QX_ALERT_ALERT_SETTINGS_H_
