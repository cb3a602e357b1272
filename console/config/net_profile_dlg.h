// CNetProfileDlg: the "Profile Setup: NET" dialog of NET profiles: TCP port services
// (well-known, built-in and user-defined types, each with its port) and ping. It tests
// with a TCP connect to the type's port or a ping, and a new profile can switch to
// another kind's dialog through the application-type box. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_NET_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_NET_PROFILE_DLG_H_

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

  QLabel* hostLabel() const { return host_label_; }
  QLineEdit* hostEdit() const { return host_; }
  QLineEdit* pollEdit() const { return poll_; }
  QLineEdit* responseEdit() const { return response_; }
  QLineEdit* timeoutEdit() const { return timeout_; }

  // The checks before a save or a test; the first failure, if any.
  FieldCheck ValidateNetProfile() const;

 private:
  void OnInitDialog();
  void OnServiceTypeChange();
  void OnOK();

  QLabel* host_label_;
  QLineEdit* host_;
  QLineEdit* poll_;
  QLineEdit* response_;
  QLineEdit* timeout_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_NET_PROFILE_DLG_H_
