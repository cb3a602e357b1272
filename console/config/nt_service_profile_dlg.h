// CNTServiceProfileDlg: the "Profile Setup - Windows Service" dialog of profiles that
// watch one service of a computer. Its service list is filled from the computer's
// service manager when the list opens (on the user-interface thread, under the wait
// cursor), once per computer text; a failure shows a warning shortly after and leaves
// the list empty, and any typed name still serves. A new profile can switch to another
// kind's dialog through the type boxes. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_NT_SERVICE_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_NT_SERVICE_PROFILE_DLG_H_

#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <string>

#include "console/config/profile_dialog.h"

namespace console {

// An editable combo box that runs `opening` before its list shows.
class CServiceNameBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CServiceNameBox(std::function<void()> opening) : opening_(std::move(opening)) {}
  void showPopup() override;

 private:
  std::function<void()> opening_;
};

// The warning of a failed listing, which follows the opening list by
// kServiceCheckFailedDelayMs.
inline constexpr char kServiceListFailed[] =
    "Cannot monitor Windows Service of this computer, make sure the name, IP is correct and the "
    "access right & network connection is proper.";
inline constexpr int kServiceCheckFailedDelayMs = 100;

class CNTServiceProfileDlg : public CProfileDialog {
  Q_OBJECT

 public:
  CNTServiceProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                       QWidget* parent = nullptr);

  QLineEdit* serverEdit() const { return server_; }
  QComboBox* serviceNameBox() const { return service_name_; }
  QLineEdit* pollEdit() const { return poll_; }
  // The computer text whose services the list holds; empty before the first listing.
  const std::string& lastListedHost() const { return last_listed_host_; }

  // The checks before a save or a test: the first failure's message, if any (the focus
  // stays).
  FieldCheck ValidateServiceProfile() const;

 private:
  void OnInitDialog();
  void OnServiceListOpen();
  void OnServiceCheckFailed();
  void OnServiceTypeChange();
  void OnOK();
  void OnTest();
  std::string ServiceName() const { return service_name_->currentText().toStdString(); }

  QLineEdit* server_;
  CServiceNameBox* service_name_;
  QLineEdit* poll_;
  std::string last_listed_host_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_NT_SERVICE_PROFILE_DLG_H_
