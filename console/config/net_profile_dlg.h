// CNetProfileDlg: the "Profile Setup: NET" dialog of NET profiles: TCP port services
// (well-known, built-in and user-defined types, each with its port) and ping. It tests
// with a TCP connect to the type's port or a ping, and a new profile can switch to
// another kind's dialog through the application-type box. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_NET_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_NET_PROFILE_DLG_H_

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "console/config/profile_dialog.h"

namespace console {

class CNetProfileDlg : public CProfileDialog {
  Q_OBJECT

 public:
  CNetProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                 QWidget* parent = nullptr);

  QComboBox* serviceTypeBox() const { return service_type_; }
  QComboBox* appTypeBox() const { return app_type_; }
  QLabel* hostLabel() const { return host_label_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* hostEdit() const { return host_; }
  QLineEdit* pollEdit() const { return poll_; }
  QLineEdit* responseEdit() const { return response_; }
  QLineEdit* timeoutEdit() const { return timeout_; }
  QCheckBox* collectDataCheck() const { return collect_; }
  QCheckBox* enabledCheck() const { return enabled_; }

  // The checks before a save or a test; the first failure, if any.
  FieldCheck ValidateNetProfile() const;

 private:
  void OnInitDialog();
  void OnServiceTypeChange();
  void OnAppTypeChange();
  void OnOK();
  void OnTest();
  std::string Text(const QLineEdit* edit) const { return edit->text().toStdString(); }
  std::string SelectedType() const { return service_type_->currentText().toStdString(); }

  QComboBox* service_type_;
  QComboBox* app_type_;
  QLabel* host_label_;
  QLineEdit* name_;
  QLineEdit* host_;
  QLineEdit* poll_;
  QLineEdit* response_;
  QLineEdit* timeout_;
  QCheckBox* collect_;
  QCheckBox* enabled_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_NET_PROFILE_DLG_H_
