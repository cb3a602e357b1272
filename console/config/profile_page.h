// CProSystem: the "Profile" page: every monitoring profile in one list, with "New",
// "Edit" and "Delete". Adding and changing go through the profile dialog of the
// profile's kind (RunProfileSetupDialog) on the page's one ProfileEditRecord; each
// change goes into the system log and reloads the list. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_PROFILE_PAGE_H_
#define QX_CONSOLE_CONFIG_PROFILE_PAGE_H_

#include <QPushButton>
#include <QWidget>
#include <array>
#include <string>

#include "common/data/data_class.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/profile_edit_record.h"

namespace console {

class CProSystem : public QWidget {
  Q_OBJECT

 public:
  // List columns.
  enum Column {
    kColumnName = 0,
    kColumnAppType = 1,
    kColumnType = 2,
    kColumnUrl = 3,
    kColumnPoll = 4,
    kColumnTimeOut = 5,
    kColumnCollectData = 6,
    kColumnEnabled = 7,
  };

  // Builds the list, empty until OnInitDialog.
  explicit CProSystem(QWidget* parent = nullptr);

  // Each time the page joins the sheet: the list is read anew (profiles the web console
  // added show) and nothing is selected. The record keeps its kind and service type, so
  // that "New" opens the dialog its last use left, whatever page was shown meanwhile;
  // the first "New" of the page opens the web dialog.
  void OnInitDialog();

  // Refreshes the list: 1 on success; after a failure a box says so and the list keeps
  // its rows (0).
  int LoadProfileList();
  // The row-selected flag and the "Edit" and "Delete" buttons.
  void EnableEditButtons(int flag);
  // The flows of "New", "Edit" and "Delete" (the list has asked about a delete).
  void OnAddProfile();
  void OnModifyProfile(int row);
  void OnDeleteProfile(int row);

  CDataListCtrl* list() const { return list_; }
  QPushButton* newButton() const { return new_; }
  QPushButton* editButton() const { return edit_; }
  QPushButton* deleteButton() const { return delete_; }
  int rowSelected() const { return row_selected_; }
  const ProfileEditRecord& record() const { return record_; }
  const std::string& sortField() const { return sort_field_; }

 private:
  void OnColumnClick(int column);
  // The enabled service types that the dialogs offer, into the record.
  void ReadServiceTypes();
  // The profile number of `name` in profiles read anew; -1 (after saying so and
  // reloading the list) when no profile bears that name any more.
  int32_t CurrentProfileId(const std::string& name);
  std::string Cell(int row, int column) const;

  int row_selected_ = 0;
  CDataListCtrl* list_;
  QPushButton* new_;
  QPushButton* edit_;
  QPushButton* delete_;
  static const std::array<const char*, 8> kColumnFields;
  std::string sort_field_ = "Name";
  qx::RecordsetPtr profile_list_;
  ProfileEditRecord record_;
  qx::RecordsetPtr profiles_;
  // The name typed so far in a new profile's dialogs, kept across a kind switch.
  std::string pending_profile_name_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_PROFILE_PAGE_H_
