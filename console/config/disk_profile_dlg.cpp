#include "console/config/disk_profile_dlg.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"

namespace console {

CDiskProfileDlg::CDiskProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                                 QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      service_type_(new QComboBox),
      name_(new QLineEdit),
      server_(new QLineEdit),
      drive_(new QLineEdit),
      poll_(new QLineEdit),
      utilization_(new QLineEdit),
      collect_(new QCheckBox),
      enabled_(new QCheckBox) {
  setWindowTitle("Service Settings - Disk Utilization");
  testButton()->setEnabled(false);
  auto* form = new QFormLayout;
  form->addRow("Service Type:", service_type_);
  form->addRow("Service Name:", name_);
  form->addRow("Server Name:", server_);
  form->addRow("Driver:", drive_);
  form->addRow("Polling Period(sec):", poll_);
  form->addRow("Utilization Threshold (%):", utilization_);
  form->addRow("Collect Data:", collect_);
  form->addRow("Enabled:", enabled_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(ButtonRow());
  resize(380, 320);

  connect(service_type_, &QComboBox::activated, this, &CDiskProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CDiskProfileDlg::OnOK);
  OnInitDialog();
}

void CDiskProfileDlg::OnInitDialog() {
  record_.kind = kProfileKindDisk;
  // Only the disk type: any other item would store a disk profile under another type.
  FillServiceTypes(service_type_, [](const std::string& name, const std::string& port) {
    return qx::EqualsNoCase(name, qx::kServiceDisk)
               ? std::optional<std::string>(name + " (" + port + ")")
               : std::nullopt;
  });
  record_.serviceType = std::string(qx::kServiceDisk);
  const ProfileEditRecord::Disk& disk = record_.disk;
  if (is_new_) {
    server_->setText(QString::fromStdString(Globals().system_util.GetSelfIP()));
    poll_->setText("30");
    utilization_->setText("20");
    enabled_->setChecked(true);
    collect_->setChecked(true);
  } else {
    service_type_->setEnabled(false);
    name_->setReadOnly(true);
    name_->setText(QString::fromStdString(record_.profileName));
    server_->setText(QString::fromStdString(disk.server));
    drive_->setText(QString::fromStdString(disk.drive));
    poll_->setText(QString::fromStdString(disk.pollSec));
    utilization_->setText(QString::fromStdString(disk.utilization));
    collect_->setChecked(record_.collectData != 0);
    enabled_->setChecked(record_.enabled != 0);
  }
  const QString wanted = QString::fromStdString(record_.serviceType);
  int selected = service_type_->count() - 1;
  for (int i = 0; i < service_type_->count(); ++i) {
    if (service_type_->itemText(i).contains(wanted)) {
      selected = i;
      break;
    }
  }
  service_type_->setCurrentIndex(selected);
  OnServiceTypeChange();
}

void CDiskProfileDlg::OnServiceTypeChange() {
  record_.serviceType = service_type_->currentText().toStdString();
}

FieldCheck CDiskProfileDlg::ValidateDiskProfile() const {
  const std::string name = Text(name_);
  const std::string poll = Text(poll_);
  const std::string utilization = Text(utilization_);
  if (service_type_->currentText().isEmpty()) return FieldFailure{"Please select Service Type"};
  if (name.empty()) return FieldFailure{"Please input Service Name"};
  if (HasQuote(name)) return FieldFailure{InvalidNameMessage(name)};
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kNameTooLong};
  if (Text(server_).empty()) return FieldFailure{"Please input Server Name"};
  if (Text(drive_).empty()) return FieldFailure{"Please select Driver"};
  // A period without digits would be stored as 0.
  if (!HasDigit(poll)) return FieldFailure{"Please input Polling Period"};
  const int32_t percent = TextToLong(utilization);
  if (utilization.empty() || percent > 100 || percent <= 0)
    return FieldFailure{"Please input Utilization Threshold.(0~100)"};
  return std::nullopt;
}

void CDiskProfileDlg::OnOK() {
  if (FieldCheck failure = ValidateDiskProfile()) {
    ShowFailure(*failure);
    return;
  }
  const std::string name = Text(name_);
  if (is_new_ && ProfileNameExists(name)) {
    ShowFailure({kProfileExists});
    return;
  }
  record_.serviceType = service_type_->currentText().toStdString();
  record_.profileName = name;
  record_.disk = {Text(server_), Text(drive_), Text(poll_), Text(utilization_)};
  record_.collectData = collect_->isChecked() ? 1 : 0;
  record_.enabled = enabled_->isChecked() ? 1 : 0;
  accept();
}

}  // namespace console
