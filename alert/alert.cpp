/*
 * Carries out each alert call as one attempt and keeps two answers apart: the HRESULT of an alert
 * call reports only a null result pointer, while *result tells whether the alert went out. The
 * mail and ICQ calls meet in Mail, which fills a fresh MailMessage, reads the SMTP settings and
 * lets the message send itself. The other calls hand their work to the shell functions or to an
 * SnmpTrapSender. A failed attempt puts its reason in the log, since the caller gets only the 0.
 */
#include "alert/alert.h"

#include <vector>

#include "alert/alert_settings.h"
#include "alert/mail_message.h"
#include "alert/plain_host.h"
#include "alert/snmp_trap_sender.h"
#include "alert/system_lib_client.h"
#include "common/list_tokenizer.h"
#include "platform/log/log.h"
#include "platform/shell/command_line.h"
#include "platform/shell/process.h"
#include "platform/shell/shell_open.h"
#include "platform/shell/url_request.h"

namespace qxalert {
namespace {

// The sender of every ICQ pager mail.
constexpr char kIcqSender[] = "Quolvanix";

// Adds the items of one comma list to the message. An item "address<name>" gives the
// address before its first "<" (blanks kept) and the name up to the first ">"; an item
// that begins with "<" is read whole by the message ("<address>", "a;b" ...).
void AddRecipients(MailMessage& message, const std::string& list, RecipientKind kind) {
  qx::ListTokenizer items;
  items.SetText(list);
  while (!items.AtEnd()) {
    std::string item = items.NextToken();
    std::string address = item;
    std::string name;
    size_t open = item.find('<');
    if (open != std::string::npos && open > 0) {
      address = item.substr(0, open);
      size_t close = item.find('>');
      if (close != std::string::npos && close > open)
        name = item.substr(open + 1, close - open - 1);
    }
    message.AddRecipientItem(address, name, kind);
  }
}

}  // namespace

com::HRESULT Alert::SendEmail(const std::string& server, const std::string& from,
                              const std::string& subject, const std::string& body,
                              const std::string& to, const std::string& cc, const std::string& bcc,
                              int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  // The empty envelope sender makes the message fall back on `from` for the MAIL command.
  Mail(server, from, "", subject, body, to, cc, bcc, result);
  return com::S_OK;
}

// Writes *result without a check, so each caller must have refused a null pointer before. The 0
// set first is the answer of the early return.
void Alert::Mail(const std::string& server, const std::string& from,
                 const std::string& envelope_sender, const std::string& subject,
                 const std::string& body, const std::string& to, const std::string& cc,
                 const std::string& bcc, int32_t* result) {
  *result = 0;
  if (server.empty()) {
    qxlog::Warning("mail \"" + subject + "\" not sent: no mail server is set");
    return;
  }
  // Recipients and envelope sender have to be in the message before Send, which takes only sender,
  // subject and body as arguments and checks all of them together before it connects.
  MailMessage message;
  AddRecipients(message, to, kTo);
  AddRecipients(message, cc, kCc);
  AddRecipients(message, bcc, kBcc);
  message.set_envelope_sender(envelope_sender);
  SmtpSettings settings = SmtpSettingsFromRegistry();
  std::string error;
  *result = message.Send(server, from, subject, body, settings, &error);
  if (*result == 0) {
    qxlog::Warning("mail \"" + subject + "\" through " + server + ":" +
                   std::to_string(settings.port) + " not sent: " + error);
  }
}

com::HRESULT Alert::AlertByIcq(const std::string& icq_numbers, const std::string& server,
                               const std::string& subject, int32_t* result) {
  // The same text serves as envelope sender and as the From field here; AlertByIcqFrom lets the
  // caller change only the first.
  return AlertByIcqFrom(icq_numbers, server, kIcqSender, subject, result);
}

com::HRESULT Alert::AlertByIcqFrom(const std::string& icq_numbers, const std::string& server,
                                   const std::string& envelope_sender, const std::string& subject,
                                   int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  *result = 0;
  std::string domain = IcqPagerDomain();
  std::string addresses;
  qx::ListTokenizer numbers;
  numbers.SetText(icq_numbers);
  while (!numbers.AtEnd()) {
    std::string number = numbers.NextToken();
    // An empty item would make the address "@domain", which no server delivers.
    if (number.empty()) continue;
    if (!addresses.empty()) addresses += ",";
    addresses += number + "@" + domain;
  }
  // A list without numbers is no error of the call: *result is still 0, and Mail is not reached,
  // so nothing is logged either.
  if (addresses.empty()) return com::S_OK;
  Mail(server, kIcqSender, envelope_sender, subject, "", addresses, "", "", result);
  return com::S_OK;
}

com::HRESULT Alert::RUNProgram(const std::string& program, const std::string& param,
                               int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  shell::OpenOptions options;
  options.url_timeout = UrlTimeout();
  std::string error;
  *result = shell::Open(program, param, options, &error) ? 1 : 0;
  if (*result == 0)
    qxlog::Warning("cannot open \"" + shell::UrlWithoutLogin(program) + "\": " + error);
  return com::S_OK;
}

// The command is split into arguments before the host is filled in, so the host cannot create
// further arguments. "smbclient -M {host}" for ws07 starts "smbclient" with "-M" and "ws07".
com::HRESULT Alert::NTPopupMessage(const std::string& host, const std::string& message,
                                   int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  *result = 0;
  // Checked before the host reaches an argument, where a text such as "-x" could be taken for an
  // option of the command.
  if (!IsPlainHost(host)) {
    qxlog::Warning("pop-up message not sent: \"" + host + "\" is not a plain host name or address");
    return com::S_OK;
  }
  std::string command = PopupCommand();
  std::vector<std::string> args;
  std::string error;
  // A command that splits into no arguments leaves `error` empty, which is why the log text
  // supplies its own reason for that case.
  if (!shell::SplitArguments(command, &args, &error) || args.empty()) {
    qxlog::Error("setting PopupCommand \"" + command +
                 "\" is not a command: " + (error.empty() ? "it is empty" : error));
    return com::S_OK;
  }
  // The program name is taken out before the replacement, so "{host}" has a meaning only in the
  // arguments.
  std::string program = args.front();
  args.erase(args.begin());
  for (std::string& arg : args) {
    // The search goes on behind the inserted host, so inserted text is not searched again. In
    // "{host}:{host}" with ws07 the first replacement leaves `at` at 4, and the next match is
    // found at 5. The 6 is the length of "{host}".
    for (size_t at = arg.find("{host}"); at != std::string::npos; at = arg.find("{host}", at)) {
      arg.replace(at, 6, host);
      at += host.size();
    }
  }
  shell::StartOptions options;
  // The message goes through standard input, so its blanks, quotes or leading dashes are not read
  // as arguments.
  options.standard_input = message;
  *result = shell::StartProgram(program, args, options, &error) ? 1 : 0;
  if (*result == 0) qxlog::Warning("pop-up message to " + host + " not sent: " + error);
  return com::S_OK;
}

com::HRESULT Alert::SendSnmpTrap(const std::string& host, const std::string& message,
                                 int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  // The answer only enables or disables the sender. A disabled sender is still asked to send,
  // returns 0 with an error text, and so the refusal is logged like any other failure.
  bool enabled = SystemLibClient::ForThisThread().IsWinNT() != 0;
  SnmpTrapSender sender(enabled, SnmpTrapSettingsFromRegistry());
  std::string error;
  *result = sender.SendTrap(host, message, &error);
  if (*result == 0) qxlog::Warning("SNMP trap to " + host + " not sent: " + error);
  return com::S_OK;
}

com::HRESULT Alert::InterfaceSupportsErrorInfo(const com::IID& iid) {
  // Only the alert interface is reported as giving error information; any other id gets S_FALSE,
  // which is still a success code.
  return iid == qx::IAlert::kIid ? com::S_OK : com::S_FALSE;
}

}  // namespace qxalert
