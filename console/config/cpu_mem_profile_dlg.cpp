/*
 * Edits the settings of a profile that watches processor or memory use. The constructor builds the
 * form, connects the signals and then calls OnInitDialog, which fills the fields from the record
 * or with defaults. Saving and testing pass through the same validator, but only saving copies the
 * fields into the record. The record's kind, and its service type if empty, are already set when
 * the dialog opens.
 */
#include "console/config/cpu_mem_profile_dlg.h"

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"

namespace console {

CCpuMemProfileDlg::CCpuMemProfileDlg(bool is_new, ProfileEditRecord& record,
                                     std::string& pending_name, QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      server_(new QLineEdit),
      poll_(new QLineEdit),
      utilization_(new QLineEdit) {
  setWindowTitle("Service Settings - CPU/Memory Usage");
  AddHeadRows("Profile Name:", true);
  form_->addRow("Computer Name/IP:", server_);
  form_->addRow("Polling Period(sec):", poll_);
  form_->addRow("Utilization Threshold (%):", utilization_);
  AddFlagRows(true);
  resize(420, 300);

  // The activated signal fires only for a choice by the user, so the selection made by code in
  // OnInitDialog does not run the handler.
  connect(service_type_, &QComboBox::activated, this, &CCpuMemProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CCpuMemProfileDlg::OnOK);
  connect(testButton(), &QPushButton::clicked, this, &CCpuMemProfileDlg::OnTest);
  OnInitDialog();
}

void CCpuMemProfileDlg::OnInitDialog() {
  record_.kind = kProfileKindCpuMemory;
  SetAppType("WIN");
  FillServiceTypes(service_type_, WindowsTypeItem);
  // A record without a type starts as a CPU profile; this must come before the type is selected in
  // the box below.
  if (record_.serviceType.empty()) record_.serviceType = std::string(qx::kServiceCpu);
  LoadHeadAndFlags(true);
  const ProfileEditRecord::CpuMemory& cpu = record_.cpuMemory;
  // A new profile ignores the record's CPU values and proposes this computer's address, 30 seconds
  // and 80 percent.
  if (is_new_) {
    server_->setText(QString::fromStdString(Globals().system_util.GetSelfIP()));
    poll_->setText("30");
    utilization_->setText("80");
  } else {
    server_->setText(QString::fromStdString(cpu.server));
    poll_->setText(QString::fromStdString(cpu.pollSec));
    utilization_->setText(QString::fromStdString(cpu.utilization));
  }
  SelectItemContaining(service_type_, record_.serviceType);
  ShowTypeTitle();
}

void CCpuMemProfileDlg::ShowTypeTitle() {
  const std::string type = SelectedType();
  // With another type, or none, selected the title stays as it was.
  if (type == qx::kServiceCpu || type == qx::kServiceMemory)
    setWindowTitle(QString::fromStdString("Profile Setup: WIN > " + AppTypeDisplayText(type)));
}

void CCpuMemProfileDlg::OnServiceTypeChange() {
  if (!SwitchToKindOfSelectedType(kProfileKindCpuMemory)) ShowTypeTitle();
}

// The checks follow the form from top to bottom, and the first failure hides the later ones. The
// lengths are upper limits: a name of exactly kMaxProfileNameLength characters passes.
FieldCheck CCpuMemProfileDlg::ValidateCpuMemProfile() const {
  const std::string name = Text(name_);
  const std::string server = Text(server_);
  if (SelectedType().empty()) return FieldFailure{kSelectServiceType};
  if (name.empty()) return FieldFailure{kInputProfileName};
  if (HasInvalidNameCharacter(name)) return FieldFailure{InvalidNameMessage(name), name_};
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kProfileNameTooLong};
  if (server.empty()) return FieldFailure{kInputComputer};
  if (CharacterCount(server) > kMaxUrlLength) return FieldFailure{kComputerTooLong};
  // A period without digits would be stored as 0; "0" itself passes.
  if (!HasDigit(Text(poll_))) return FieldFailure{"Please input Polling Period"};
  if (!IsUtilizationThreshold(Text(utilization_))) return FieldFailure{kInputUtilization};
  return std::nullopt;
}

void CCpuMemProfileDlg::OnOK() {
  // A refused save returns before the record's CPU values are touched.
  if (!SaveAllowed(ValidateCpuMemProfile())) return;
  // The values are matched by position with the fields of CpuMemory; since they are all texts, a
  // swapped pair would still compile.
  record_.cpuMemory = {Text(server_), Text(poll_), Text(utilization_)};
  Save();
}

void CCpuMemProfileDlg::OnTest() {
  // The request is filled from the form, so unsaved values are tested. It carries no polling
  // period, yet the validator still demands one before a test.
  ProfileTestRequest request;
  request.name = Text(name_);
  request.serviceType = SelectedType();
  request.server = Text(server_);
  request.utilization = Text(utilization_);
  TestIfValid(ValidateCpuMemProfile(), request);
}

}  // namespace console
