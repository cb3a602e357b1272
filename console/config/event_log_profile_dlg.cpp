/*
 * Edits a profile that watches a Windows event log and can run its search once as a test.
 * OnInitDialog fills the form from the record or with defaults, translating stored values that
 * differ from what the boxes show; LogType translates the log name back for saving and testing.
 * Both actions validate first, and that step also rewrites the polling period in its box, so the
 * fields must be read after it. A test reads the form and leaves the record alone.
 */
#include "console/config/event_log_profile_dlg.h"

#include <QApplication>

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "console/core/server_clients.h"

namespace console {

namespace {

// Lengths are compared with ">", so a computer name of exactly 255 characters still passes.
constexpr size_t kMaxComputerLength = 255;
constexpr size_t kMaxSourceLength = 50;
constexpr size_t kMaxEventTypeLength = 50;
// The item of the Application log, as the list has always shown it.
constexpr char kApplicationItem[] = "Appliciation";
// The spelling that LogType returns, and so the one that is saved and searched for, whatever the
// list shows.
constexpr char kApplicationLog[] = "Application";

}  // namespace

CEventLogProfileDlg::CEventLogProfileDlg(bool is_new, ProfileEditRecord& record,
                                         std::string& pending_name, QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      server_(new QLineEdit),
      log_type_(new QComboBox),
      source_(new QLineEdit),
      event_id_(new QLineEdit),
      event_type_(new QComboBox),
      poll_(new QLineEdit) {
  setWindowTitle("Profile Setup - Windows Event Log");
  // "ALL" must stay first in both boxes: a new profile selects index 0.
  log_type_->addItems({"ALL", kApplicationItem, "System", "Security"});
  event_type_->addItems(
      {"ALL", "Error", "Warning", "Information", "Audit Success", "Audit Failure"});
  AddHeadRows("Profile Name:", true);
  form_->addRow("Computer Name/IP:", server_);
  form_->addRow("Log Type:", log_type_);
  form_->addRow("Source Application:", source_);
  form_->addRow("Event ID (Optional):", event_id_);
  form_->addRow("Event Type:", event_type_);
  form_->addRow("Polling Period(sec):", poll_);
  AddFlagRows(false);
  resize(420, 360);

  connect(service_type_, &QComboBox::activated, this, &CEventLogProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CEventLogProfileDlg::OnOK);
  connect(testButton(), &QPushButton::clicked, this, &CEventLogProfileDlg::OnTest);
  OnInitDialog();
}

void CEventLogProfileDlg::OnInitDialog() {
  setWindowTitle("Profile Setup: WIN > Windows Event Log");
  record_.kind = kProfileKindEventLog;
  FillServiceTypes(service_type_, WindowsTypeItem);
  SetAppType("WIN");
  // The box must be filled before this line, since there would be no item to select otherwise.
  SelectItemByDisplayText(service_type_, AppTypeDisplayText(record_.serviceType));
  LoadHeadAndFlags(true);
  const ProfileEditRecord::EventLog& log = record_.eventLog;
  if (is_new_) {
    server_->setText(QString::fromStdString(Globals().system_util.GetSelfIP()));
    log_type_->setCurrentIndex(0);
    event_type_->setCurrentIndex(0);
    poll_->setText("30");
    // For a new profile the source and the event ID stay empty. The source must be entered before
    // a save or test, while the ID may remain empty.
    return;
  }
  server_->setText(QString::fromStdString(log.server));
  // The Application log may be stored under either spelling.
  const std::string log_type =
      qx::EqualsNoCase(log.logType, kApplicationLog) ? kApplicationItem : log.logType;
  // A stored type that is not in the list leaves the box without a selection instead of falling
  // back to "ALL", and the validator then asks for a choice. Empty is tested separately because an
  // empty text is the beginning of any item.
  if (log_type.empty() || !SelectItemBeginningWith(log_type_, log_type))
    log_type_->setCurrentIndex(-1);
  source_->setText(QString::fromStdString(log.sourceName));
  // The profile reader gives "NULL" for an empty ID; saved back, it would match no event.
  event_id_->setText(
      qx::EqualsNoCase(log.eventId, qx::kWordNull) ? "" : QString::fromStdString(log.eventId));
  // Handled like the log type: an empty or unknown event type shows no selection, and the user has
  // to choose one before saving.
  if (log.eventType.empty() || !SelectItemBeginningWith(event_type_, log.eventType))
    event_type_->setCurrentIndex(-1);
  poll_->setText(QString::fromStdString(log.pollSec));
}

void CEventLogProfileDlg::OnServiceTypeChange() {
  // The title changes only when the call returns false, that is, when this dialog remains the one
  // for the selected type.
  if (!SwitchToKindOfSelectedType(kProfileKindEventLog))
    setWindowTitle(QString::fromStdString(AppTypeDisplayText(SelectedType())));
}

// "Appliciation" becomes "Application"; "System", "Security" and "ALL" pass unchanged, and no
// selection gives an empty text.
std::string CEventLogProfileDlg::LogType() const {
  const std::string item = log_type_->currentText().toStdString();
  return item == kApplicationItem ? kApplicationLog : item;
}

// Not const, unlike the validators of the other profile dialogs, because it writes the
// whole-second period back into its box; OnOK and OnTest then pick up that text. The event ID has
// no check, being optional.
FieldCheck CEventLogProfileDlg::ValidateEventLogProfile() {
  const std::string name = Text(name_);
  const std::string server = Text(server_);
  const std::string source = Text(source_);
  const std::string event_type = event_type_->currentText().toStdString();
  if (SelectedType().empty()) return FieldFailure{"Please select Service Type"};
  if (name.empty()) return FieldFailure{kInputProfileName};
  if (HasInvalidNameCharacter(name)) return FieldFailure{InvalidNameMessage(name)};
  if (CharacterCount(name) > kMaxProfileNameLength)
    return FieldFailure{"Profile Name is too length!"};
  if (server.empty()) return FieldFailure{"Please input Computer Name/IP"};
  if (CharacterCount(server) > kMaxComputerLength)
    return FieldFailure{"Computer Name/IP is too length!"};
  if (log_type_->currentText().isEmpty()) return FieldFailure{"Please select Log Type"};
  if (source.empty()) return FieldFailure{"Please input Source Application"};
  if (CharacterCount(source) > kMaxSourceLength)
    return FieldFailure{"Source Application is too length!"};
  if (CharacterCount(event_type) > kMaxEventTypeLength)
    return FieldFailure{"Event Type is too length!"};
  if (event_type.empty()) return FieldFailure{"Please select Event Type"};
  // The period is whole seconds: "30.9" is stored as "30", "0.5" refused.
  poll_->setText(QString::fromStdString(WholeSecondsText(Text(poll_))));
  // Zero and negative periods are refused here, so 1 is the smallest that passes.
  if (TextToLong(Text(poll_)) <= 0) return FieldFailure{"Please input avalid Poll Period"};
  return std::nullopt;
}

void CEventLogProfileDlg::OnOK() {
  if (!SaveAllowed(ValidateEventLogProfile())) return;
  // The six texts are matched by position with the fields of EventLog, so their order must follow
  // that struct.
  record_.eventLog = {Text(server_),
                      LogType(),
                      Text(source_),
                      Text(event_id_),
                      event_type_->currentText().toStdString(),
                      Text(poll_)};
  Save();
}

void CEventLogProfileDlg::OnTest() {
  // The failure is shown here and the search called directly, without the ProfileTestRequest that
  // the CPU/memory dialog uses.
  if (FieldCheck failure = ValidateEventLogProfile()) {
    ShowFailure(*failure);
    return;
  }
  // The search runs here, on a Monitor object of this thread: the engine's own object
  // lives on the engine thread.
  testButton()->setEnabled(false);
  testButton()->setText("&Testing...");
  // Qt keeps override cursors on a stack, so this call needs its matching restore below; a return
  // added in between would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string poll_time;
  // The call runs on the user-interface thread, so the dialog does not respond until it returns.
  // Only its result is shown; poll_time is not read afterwards.
  const std::string result =
      CMonitorClient().NTEventLog(Text(server_), LogType(), Text(source_), Text(event_id_),
                                  event_type_->currentText().toStdString(), &poll_time);
  // The button and the cursor are put back before the message appears, so the user does not meet
  // it with a wait cursor.
  testButton()->setEnabled(true);
  testButton()->setText("&Test");
  QApplication::restoreOverrideCursor();
  ShowMessage("Status :" + result, this, kInformationMessage);
}

}  // namespace console
