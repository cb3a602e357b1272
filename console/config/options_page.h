// CQXSetup: the "Options" page: the tray-icon and automatic-monitoring flags of the
// setup file (and the hidden sound flag and sort order), saved with "Save". A widget of
// its own here; the view's Configure group holds it. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_OPTIONS_PAGE_H_
#define QX_CONSOLE_CONFIG_OPTIONS_PAGE_H_

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>

namespace console {

class CQXSetup : public QWidget {
  Q_OBJECT

 public:
  explicit CQXSetup(QWidget* parent = nullptr);

  // Loads the controls from the console's flags and sort order.
  void OnInitDialog();
  // "Save": flags into the console and the setup file, the sort order into the
  // Administrator's row, a system-log entry, then the outcome in a box.
  void OnSaveOptions();

  QCheckBox* trayIconCheck() const { return show_tray_icon_; }
  QCheckBox* autoMonitorCheck() const { return auto_monitor_; }
  QCheckBox* alertBySoundCheck() const { return alert_by_sound_; }
  QComboBox* sortOrderList() const { return sort_order_; }
  QPushButton* saveButton() const { return save_; }

 private:
  QCheckBox* show_tray_icon_;
  QCheckBox* auto_monitor_;
  QCheckBox* alert_by_sound_;
  QComboBox* sort_order_;
  QPushButton* save_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_OPTIONS_PAGE_H_
