/*
 * Edits the settings of a disk profile and holds its record to the disk type. OnInitDialog offers
 * that type alone in the type box and fills the fields from the record or with defaults. The
 * validator runs only on saving, as the test button is disabled and not connected, and the fields
 * reach the record once it passes.
 */
#include "console/config/disk_profile_dlg.h"

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"

namespace console {

CDiskProfileDlg::CDiskProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                                 QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      server_(new QLineEdit),
      drive_(new QLineEdit),
      poll_(new QLineEdit),
      utilization_(new QLineEdit) {
  setWindowTitle("Service Settings - Disk Utilization");
  testButton()->setEnabled(false);
  AddHeadRows("Service Name:", false);
  form_->addRow("Server Name:", server_);
  form_->addRow("Driver:", drive_);
  form_->addRow("Polling Period(sec):", poll_);
  form_->addRow("Utilization Threshold (%):", utilization_);
  AddFlagRows(true);
  resize(380, 320);

  connect(service_type_, &QComboBox::activated, this, &CDiskProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CDiskProfileDlg::OnOK);
  OnInitDialog();
}

void CDiskProfileDlg::OnInitDialog() {
  record_.kind = kProfileKindDisk;
  // Only the disk type: any other item would store a disk profile under another type.
  FillServiceTypes(service_type_, [](const std::string& name, const std::string& port) {
    // Returning no value leaves a type out of the box; the disk type with port "0" would be
    // labelled with its name followed by " (0)".
    return qx::EqualsNoCase(name, qx::kServiceDisk)
               ? std::optional<std::string>(name + " (" + port + ")")
               : std::nullopt;
  });
  // Overwrites the type of an existing record too, unlike the CPU/memory dialog, which fills in
  // only an empty one.
  record_.serviceType = std::string(qx::kServiceDisk);
  const ProfileEditRecord::Disk& disk = record_.disk;
  // A disk profile does not take the name typed in another kind's dialog.
  LoadHeadAndFlags(false);
  if (is_new_) {
    // The drive is left empty for a new profile, so the user has to enter one before the validator
    // lets a save through.
    server_->setText(QString::fromStdString(Globals().system_util.GetSelfIP()));
    poll_->setText("30");
    utilization_->setText("20");
  } else {
    server_->setText(QString::fromStdString(disk.server));
    drive_->setText(QString::fromStdString(disk.drive));
    poll_->setText(QString::fromStdString(disk.pollSec));
    utilization_->setText(QString::fromStdString(disk.utilization));
  }
  // The item's label carries the port after the name, so the type is looked for inside the text
  // and not compared with the whole of it.
  SelectItemContaining(service_type_, record_.serviceType);
  // Selecting by code does not emit activated, so the handler is called directly to bring the
  // record in line with the box.
  OnServiceTypeChange();
}

void CDiskProfileDlg::OnServiceTypeChange() {
  record_.serviceType = service_type_->currentText().toStdString();
}

// The first failure ends the checks, which follow the order of the form. The threshold goes
// through the same IsUtilizationThreshold rule as in the CPU/memory dialog.
FieldCheck CDiskProfileDlg::ValidateDiskProfile() const {
  const std::string name = Text(name_);
  const std::string poll = Text(poll_);
  if (SelectedType().empty()) return FieldFailure{kSelectServiceType};
  if (name.empty()) return FieldFailure{"Please input Service Name"};
  if (HasInvalidNameCharacter(name)) return FieldFailure{InvalidNameMessage(name)};
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kNameTooLong};
  if (Text(server_).empty()) return FieldFailure{"Please input Server Name"};
  if (Text(drive_).empty()) return FieldFailure{"Please select Driver"};
  // A period without digits would be stored as 0.
  if (!HasDigit(poll)) return FieldFailure{"Please input Polling Period"};
  if (!IsUtilizationThreshold(Text(utilization_))) return FieldFailure{kInputUtilization};
  return std::nullopt;
}

void CDiskProfileDlg::OnOK() {
  if (!SaveAllowed(ValidateDiskProfile())) return;
  // Matched by position with the fields of Disk: server, drive, period, threshold. All are texts,
  // so a wrong order would compile unnoticed.
  record_.disk = {Text(server_), Text(drive_), Text(poll_), Text(utilization_)};
  Save();
}

}  // namespace console
