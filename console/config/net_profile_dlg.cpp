/*
 * Fills, checks and reads back the form of a NET profile. The constructor lays out the rows and
 * connects the signals, then OnInitDialog loads the edit record or the defaults of a new profile
 * into the entries. A test and a save both pass through ValidateNetProfile; a save goes on to copy
 * the entries into the record's web part and call the base dialog's Save.
 */
#include "console/config/net_profile_dlg.h"

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/data_util.h"

namespace console {

CNetProfileDlg::CNetProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                               QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      host_label_(new QLabel("Host Name/IP:")),
      host_(new QLineEdit),
      poll_(new QLineEdit),
      response_(new QLineEdit),
      timeout_(new QLineEdit) {
  setWindowTitle("Profile Setup: NET");
  AddHeadRows("Profile Name:", true);
  form_->addRow(host_label_, host_);
  form_->addRow("Polling Period (sec):", poll_);
  form_->addRow("Response Time Threshold (sec):", response_);
  form_->addRow("Time Out (sec):", timeout_);
  AddFlagRows(true);
  resize(420, 330);

  connect(service_type_, &QComboBox::activated, this, &CNetProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CNetProfileDlg::OnOK);
  connect(testButton(), &QPushButton::clicked, this, [this] {
    TestIfValid(ValidateNetProfile(), {Text(name_), SelectedType(), Text(host_), Text(response_),
                                       "", "", Text(timeout_)});
  });
  OnInitDialog();
}

void CNetProfileDlg::OnInitDialog() {
  SetAppType("NET");
  FillServiceTypes(service_type_, NetTypeItem);
  record_.kind = kProfileKindNet;
  LoadHeadAndFlags(true);
  if (is_new_) {
    poll_->setText("30");
    response_->setText("10");
    timeout_->setText("30");
    if (!SelectItemBeginningWith(service_type_, record_.serviceType))
      service_type_->setCurrentIndex(-1);
  } else {
    SelectItemByDisplayText(service_type_, record_.serviceType);
    host_->setText(QString::fromStdString(record_.web.url));
    poll_->setText(QString::fromStdString(record_.web.pollSec));
    response_->setText(QString::fromStdString(record_.web.responseSec));
    timeout_->setText(QString::fromStdString(record_.web.timeoutSec));
  }
  // The activated signal comes only from a choice by the user, so the title for a selection made
  // in code is set by this call.
  OnServiceTypeChange();
}

void CNetProfileDlg::OnServiceTypeChange() {
  setWindowTitle(
      QString::fromStdString("Profile Setup: NET > " + AppTypeDisplayText(SelectedType())));
}

// The checks run in a fixed order and stop at the first failure, which names the control it
// concerns. They read the entries and change nothing.
FieldCheck CNetProfileDlg::ValidateNetProfile() const {
  const std::string name = Text(name_);
  const std::string host = Text(host_);
  if (SelectedType().empty()) return FieldFailure{kSelectType, service_type_};
  if (name.empty()) return FieldFailure{kInputProfileName, name_};
  // Unlike the web dialog, the length comes before the characters.
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kNameTooLong, name_};
  if (HasInvalidNameCharacter(name)) return FieldFailure{InvalidNameMessage(name), name_};
  if (IsEmptyUrl(host)) return FieldFailure{kInputUrl, host_};
  if (CharacterCount(host) > kMaxUrlLength) return FieldFailure{kUrlTooLong, host_};
  if (!IsPositiveTime(Text(poll_))) return FieldFailure{kPollNotPositive, poll_};
  if (!IsPositiveTime(Text(response_))) return FieldFailure{kResponseNotPositive, response_};
  if (!IsPositiveTime(Text(timeout_))) return FieldFailure{kTimeoutNotPositive, timeout_};
  // Reached only when both times are positive. Equal times pass: 30 and 30 are accepted, 31
  // against 30 is refused, with the failure placed on the threshold.
  if (Milliseconds(Text(response_)) > Milliseconds(Text(timeout_)))
    return FieldFailure{kThresholdOrder, response_};
  return std::nullopt;
}

void CNetProfileDlg::OnOK() {
  if (!SaveAllowed(ValidateNetProfile())) return;
  // The two empty strings stand for fields that have no entry in this form, so a save blanks them
  // in the record.
  record_.web = {Text(host_), Text(poll_), Text(response_), "", "", Text(timeout_)};
  Save();
}

}  // namespace console
