// CCpuMemProfileDlg: the "Service Settings - CPU/Memory Usage" dialog of profiles that
// judge a computer's processor utilization ("CPU Utilization") or memory usage
// ("Memory Usage") against a threshold in percent. Its test measures once and judges
// the value against the threshold. A new profile can switch to another kind's dialog
// through the type boxes. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_CPU_MEM_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_CPU_MEM_PROFILE_DLG_H_

#include <QLineEdit>
#include <string>

#include "console/config/profile_dialog.h"

namespace console {

class CCpuMemProfileDlg : public CProfileDialog {
  Q_OBJECT

 public:
  CCpuMemProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                    QWidget* parent = nullptr);

  QLineEdit* serverEdit() const { return server_; }
  QLineEdit* pollEdit() const { return poll_; }
  QLineEdit* utilizationEdit() const { return utilization_; }

  // The checks before a save or a test: the first failure, if any (only a quote in the
  // name takes the focus).
  FieldCheck ValidateCpuMemProfile() const;

 private:
  void OnInitDialog();
  void OnServiceTypeChange();
  void OnOK();
  void OnTest();
  void ShowTypeTitle();

  QLineEdit* server_;
  QLineEdit* poll_;
  QLineEdit* utilization_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_CPU_MEM_PROFILE_DLG_H_
