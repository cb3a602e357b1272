/*
 * Runs the form of a profile that watches one Windows service, with a service list that is read
 * only when it is opened. Opening the list calls back into OnServiceListOpen, which asks
 * EnumHostServices and fills the box while the user waits. The text in the box, picked or typed,
 * is what ServiceName returns for the checks, the test and the save. Both the test and the save go
 * through ValidateServiceProfile first.
 */
#include "console/config/nt_service_profile_dlg.h"

#include <QApplication>
#include <QTimer>

#include "common/codes.h"
#include "console/config/host_services.h"
#include "console/config/profile_rules.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "platform/log/log.h"

namespace console {

namespace {

// A computer name is held to 50 characters here, not 255 as in the other dialogs.
constexpr size_t kMaxComputerLength = 50;

}  // namespace

// The callback runs to its end before the popup is built, so the items it adds are already there
// when the list shows.
void CServiceNameBox::showPopup() {
  opening_();
  QComboBox::showPopup();
}

CNTServiceProfileDlg::CNTServiceProfileDlg(bool is_new, ProfileEditRecord& record,
                                           std::string& pending_name, QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      server_(new QLineEdit),
      service_name_(new CServiceNameBox([this] { OnServiceListOpen(); })),
      poll_(new QLineEdit) {
  setWindowTitle("Profile Setup - Windows Service");
  service_name_->setEditable(true);
  service_name_->setInsertPolicy(QComboBox::NoInsert);
  AddHeadRows("Profile Name:", true);
  form_->addRow("Computer Name/IP:", server_);
  form_->addRow("Windows Service Name:", service_name_);
  form_->addRow("Polling Period(sec):", poll_);
  // No "Collect Data": the record keeps what it holds.
  AddFlagRows(false);
  resize(420, 280);

  connect(service_type_, &QComboBox::activated, this, &CNTServiceProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CNTServiceProfileDlg::OnOK);
  connect(testButton(), &QPushButton::clicked, this, &CNTServiceProfileDlg::OnTest);
  OnInitDialog();
}

void CNTServiceProfileDlg::OnInitDialog() {
  setWindowTitle("Profile Setup : WIN > Windows Service");
  record_.kind = kProfileKindService;
  FillServiceTypes(service_type_, WindowsTypeItem);
  SetAppType("WIN");
  if (!SelectItemBeginningWith(service_type_, AppTypeDisplayText(record_.serviceType)))
    service_type_->setCurrentIndex(-1);
  LoadHeadAndFlags(true);
  const ProfileEditRecord::Service& service = record_.service;
  if (is_new_) {
    server_->setText(QString::fromStdString(Globals().system_util.GetSelfIP()));
    poll_->setText("30");
  } else {
    server_->setText(QString::fromStdString(service.server));
    service_name_->setEditText(QString::fromStdString(service.serviceName));
    poll_->setText(QString::fromStdString(service.pollSec));
  }
}

void CNTServiceProfileDlg::OnServiceListOpen() {
  const std::string computer = Text(server_);
  if (computer.empty() || computer == last_listed_host_) return;
  // Override cursors stack in Qt, so this call and the restore at the end must stay paired; an
  // early return between them would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Clearing the box and adding the first item can both change the edit text, so the user's text
  // is kept here and put back after the list is filled.
  const QString typed = service_name_->currentText();
  service_name_->clear();
  std::string error;
  if (std::optional<std::vector<ServiceRecord>> services = EnumHostServices(computer, &error)) {
    for (const ServiceRecord& service : *services) AddSorted(service_name_, service.displayName);
    last_listed_host_ = computer;
  } else {
    qxlog::Warning("console: services of " + computer + ": " + error);
    // The timer lets this function return and the popup open before the warning comes up. With the
    // dialog as its context, it does not fire once the dialog is destroyed.
    QTimer::singleShot(kServiceCheckFailedDelayMs, this,
                       &CNTServiceProfileDlg::OnServiceCheckFailed);
  }
  service_name_->setEditText(typed);
  QApplication::restoreOverrideCursor();
}

void CNTServiceProfileDlg::OnServiceCheckFailed() {
  ShowBox(this, kServiceListFailed, QMessageBox::Warning);
}

void CNTServiceProfileDlg::OnServiceTypeChange() {
  if (!SwitchToKindOfSelectedType(kProfileKindService))
    setWindowTitle(QString::fromStdString(record_.serviceType));
}

// The characters of the name are checked before its length, the reverse of the NET dialog's order.
// A computer text of 50 characters passes and one of 51 is refused.
FieldCheck CNTServiceProfileDlg::ValidateServiceProfile() const {
  const std::string name = Text(name_);
  const std::string server = Text(server_);
  if (SelectedType().empty()) return FieldFailure{kSelectServiceType};
  if (name.empty()) return FieldFailure{kInputProfileName};
  if (HasInvalidNameCharacter(name)) return FieldFailure{InvalidNameMessage(name)};
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kProfileNameTooLong};
  if (server.empty()) return FieldFailure{kInputComputer};
  if (CharacterCount(server) > kMaxComputerLength) return FieldFailure{kComputerTooLong};
  if (ServiceName().empty()) return FieldFailure{"Please select Windows Service Name"};
  if (TextToLong(Text(poll_)) <= 0) return FieldFailure{"Please input availd Poll Period"};
  return std::nullopt;
}

void CNTServiceProfileDlg::OnOK() {
  if (!SaveAllowed(ValidateServiceProfile())) return;
  // The period goes through WholeSecondsText on its way to the record, while the entry itself
  // stays as typed.
  record_.service = {Text(server_), ServiceName(), WholeSecondsText(Text(poll_))};
  Save();
}

void CNTServiceProfileDlg::OnTest() {
  ProfileTestRequest request;
  request.name = Text(name_);
  request.serviceType = SelectedType();
  request.server = Text(server_);
  request.serviceName = ServiceName();
  TestIfValid(ValidateServiceProfile(), request);
}

}  // namespace console
