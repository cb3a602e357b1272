// CDiskProfileDlg: the "Service Settings - Disk Utilization" dialog of disk profiles:
// server, drive, polling period and utilization threshold in percent. The engine starts
// no worker for such profiles, so the dialog has no test (its button shows disabled).
// User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_DISK_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_DISK_PROFILE_DLG_H_

#include <QLineEdit>
#include <string>

#include "console/config/profile_dialog.h"

namespace console {

class CDiskProfileDlg : public CProfileDialog {
  Q_OBJECT

 public:
  CDiskProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                  QWidget* parent = nullptr);

  QLineEdit* serverEdit() const { return server_; }
  QLineEdit* driveEdit() const { return drive_; }
  QLineEdit* pollEdit() const { return poll_; }
  QLineEdit* utilizationEdit() const { return utilization_; }

  // The checks before a save: the first failure's message, if any (the focus stays).
  FieldCheck ValidateDiskProfile() const;

 private:
  void OnInitDialog();
  void OnServiceTypeChange();
  void OnOK();

  QLineEdit* server_;
  QLineEdit* drive_;
  QLineEdit* poll_;
  QLineEdit* utilization_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_DISK_PROFILE_DLG_H_
