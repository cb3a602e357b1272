// MailMessage: one plain-text mail (sender, subject, body, To, Cc and Bcc recipients)
// with its header block, sent through an SMTP server by Send. Belongs to one call on one
// thread.
#ifndef QX_ALERT_MAIL_MESSAGE_H_
#define QX_ALERT_MAIL_MESSAGE_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alert/alert_settings.h"

namespace qxalert {

enum RecipientKind { kTo = 0, kCc = 1, kBcc = 2 };

struct MailRecipient {
  std::string address;
  std::string name;  // may be empty
};

class MailMessage {
 public:
  // The mailer every mail names in its X-Mailer field.
  static constexpr std::string_view kMailerName = "AlertMailer";

  // Hands `name<address>` (or the address alone when the name is empty) to
  // AddRecipientList; an empty address is ignored, and the entries that list skips for a
  // "<" without ">" are logged.
  void AddRecipientItem(const std::string& address, const std::string& name, RecipientKind kind);
  // Reads `text` as entries separated by ";", each "name<address>" or a bare address,
  // and appends them. Entries with an empty address are skipped: a mail server refuses
  // them. False at the first entry whose "<" has no ">" after it; the entries before it
  // stay.
  bool AddRecipientList(std::string_view text, RecipientKind kind);
  // Appends one recipient; a kind out of range is ignored. Always true.
  bool AddRecipient(std::string address, std::string name, int kind);
  int GetRecipientCount(int kind) const;
  // The recipient `index` of `kind`; both must be in range.
  const MailRecipient& GetRecipient(int index, int kind) const;

  // The first header text (sender, subject, a recipient's address or name) that holds
  // CR or LF, which would let it add header lines or SMTP commands of its own.
  std::optional<std::string> FindLineBreakInHeader() const;

  // Builds the header block with the current local time and finishes the body: CRLF
  // line ends throughout and a final CRLF.
  void FormatMessage() { FormatMessage(std::time(nullptr)); }
  void FormatMessage(std::time_t now);

  // Sends the mail through `server`: 1 when the server accepted it, else 0 with the
  // reason in `error` (may be null). A mail the server accepted counts as sent even
  // when the server does not close the session properly (that is logged). An envelope
  // address (the envelope sender, a recipient's address) may hold no blank, control
  // character, "<" or ">", which would add parameters to the SMTP command: such a sender
  // refuses the mail before connecting, such a recipient is left out (logged).
  int Send(const std::string& server, const std::string& from, const std::string& subject,
           const std::string& body, const SmtpSettings& settings, std::string* error);

  void set_from(std::string from) { from_ = std::move(from); }
  // The sender the server is given (MAIL From); the header's sender when not set.
  void set_envelope_sender(std::string sender) { envelope_sender_ = std::move(sender); }
  const std::string& envelope_sender() const {
    return envelope_sender_.empty() ? from_ : envelope_sender_;
  }
  void set_subject(std::string subject) { subject_ = std::move(subject); }
  void set_body(std::string body) { body_ = std::move(body); }
  const std::string& from() const { return from_; }
  const std::string& subject() const { return subject_; }
  const std::string& body() const { return body_; }
  const std::string& header() const { return header_; }
  std::time_t time() const { return time_; }

 private:
  void StartHeader() { header_.clear(); }
  void PrepareHeader();
  void EndHeader() { header_ += "\r\n"; }
  void PrepareBody();
  void AddHeaderLine(const std::string& line) { header_ += line + "\r\n"; }
  std::string RecipientLine(int kind) const;

  // Leaves out the recipients whose address is no envelope address (logged).
  void DropUnsendableRecipients();

  std::string from_;
  std::string envelope_sender_;
  std::string subject_;
  std::string header_;
  std::time_t time_ = 0;
  std::string body_;
  std::vector<MailRecipient> recipients_[3];
};

}  // namespace qxalert

#endif  // QX_ALERT_MAIL_MESSAGE_H_
