/*
 * Lists the profiles in a grid and lets the user add, edit and delete them. The buttons ask the
 * list control to begin an action, and the list's signals then bring the row to the handlers here.
 * Adding and editing fill the shared record_, run the profile dialog and write through the service
 * client; deleting needs only the profile's id. After a successful write the handler logs the
 * event and reloads the list. record_ lives on between actions, so each handler sets what it needs
 * before opening a dialog.
 */
#include "console/config/profile_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "console/config/profile_rules.h"
#include "console/core/console_globals.h"
#include "console/core/dialog_launcher.h"
#include "console/core/message_box.h"
#include "platform/com/error.h"

namespace console {

// Recordset fields in grid order. The position must agree with the column constants and with
// kHeaders, because OnColumnClick uses the column number as an index here.
const std::array<const char*, 8> CProSystem::kColumnFields = {
    "Name", "AppType", "Type", "URL", "POLL", "TimeOut", "CollectData", "Enable"};

CProSystem::CProSystem(QWidget* parent)
    : QWidget(parent),
      list_(new CDataListCtrl(1006)),
      new_(new QPushButton("New")),
      edit_(new QPushButton("Edit")),
      delete_(new QPushButton("Delete")) {
  setWindowTitle("Profile");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {new_, edit_, delete_}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);

  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->SetGridLines(true);
  struct Header {
    const char* title;
    int width;
  };
  static constexpr Header kHeaders[] = {{"Profile", 75},
                                        {"App Type", 60},
                                        {"Service Type", 100},
                                        {"URL", 140},
                                        {"Polling Period (sec)", 115},
                                        {"Time Out (sec)", 100},
                                        {"Collect Data", 85},
                                        {"Enabled", 55}};
  for (const Header& header : kHeaders) list_->AddColumn(header.title, header.width);
  list_->horizontalHeader()->setSectionsClickable(true);

  connect(new_, &QPushButton::clicked, list_, &CDataListCtrl::BeginNewEntry);
  connect(edit_, &QPushButton::clicked, list_, &CDataListCtrl::BeginModifyEntry);
  connect(delete_, &QPushButton::clicked, list_, &CDataListCtrl::ConfirmDeleteEntry);
  // The signal's second value is passed on as the flag that enables Edit and Delete.
  connect(list_, &CDataListCtrl::listSelect, this,
          [this](int, int selected) { EnableEditButtons(selected); });
  connect(list_, &CDataListCtrl::listNew, this, &CProSystem::OnAddProfile);
  connect(list_, &CDataListCtrl::listModify, this, &CProSystem::OnModifyProfile);
  connect(list_, &CDataListCtrl::listDelete, this, [this](int, int row) { OnDeleteProfile(row); });
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &CProSystem::OnColumnClick);
}

void CProSystem::OnInitDialog() {
  LoadProfileList();
  EnableEditButtons(0);
}

// Returns 1 when the grid was filled, else 0. profiles_ is kept for the dialog's name check, while
// profile_list_ feeds the grid.
int CProSystem::LoadProfileList() {
  list_->SetEmptyAsNull(true);
  CServiceClient& service = Globals().service;
  try {
    if (service.EnsureServiceClient() == 0)
      throw com::Error(com::E_POINTER, kProductName, "The profile class could not be created");
    profiles_ = service.ReadProfiles("ALL");
    profile_list_ = profiles_ ? service.GetProfileRecordset() : nullptr;
    // The client has said what went wrong.
    if (!profile_list_) return 0;
    // Sorted before filling, so the rows arrive in order. sort_field_ outlasts the call, which
    // keeps the user's chosen order across reloads.
    profile_list_->SetSort(sort_field_ + " ASC");
    list_->FillFromRecordset(profile_list_,
                             std::vector<std::string>(kColumnFields.begin(), kColumnFields.end()),
                             false, true, kColumnCollectData, kColumnEnabled, false);
  } catch (const com::Error&) {
    ShowBox(this, kDataAccessError, QMessageBox::Critical);
    return 0;
  }
  // A refill can leave no row selected, and Edit and Delete must not stay enabled then.
  if (list_->FirstSelectedRow() < 0) EnableEditButtons(0);
  return 1;
}

void CProSystem::EnableEditButtons(int flag) {
  row_selected_ = flag != 0 ? 1 : 0;
  edit_->setEnabled(row_selected_ != 0);
  delete_->setEnabled(row_selected_ != 0);
}

// Sorts by the columns from kColumnName to kColumnType and ignores clicks on the others. A click
// on "Service Type" stores "Type", and the reload sorts by "Type ASC"; a second click does not
// reverse it.
void CProSystem::OnColumnClick(int column) {
  if (column < kColumnName || column > kColumnType) return;
  sort_field_ = kColumnFields[column];
  LoadProfileList();
}

// The filter keeps disabled types out of the dialogs' lists. If the read gives nothing, the record
// holds a null recordset and FillServiceTypes leaves its box empty.
void CProSystem::ReadServiceTypes() {
  record_.rsServiceTypes = Globals().service_type.ReadServiceTypes("ALL");
  if (!record_.rsServiceTypes) return;
  try {
    record_.rsServiceTypes->SetFilter("STENABLE=1");
  } catch (const com::Error&) {
    ShowDataAccessError();
  }
}

// A cell without an item reads as an empty string.
std::string CProSystem::Cell(int row, int column) const {
  const QTableWidgetItem* item = list_->item(row, column);
  return item != nullptr ? item->text().toStdString() : std::string();
}

// Reads the profiles again before the look-up, because the grid may be older than the data. A
// negative answer means that the list has been reloaded, so the caller's row number no longer
// holds and it must stop.
int32_t CProSystem::CurrentProfileId(const std::string& name) {
  CServiceClient& service = Globals().service;
  int32_t id = -1;
  if (service.ReadProfiles("ALL")) id = service.FindProfileId(name);
  if (id < 0) {
    ShowMessage("The profile \"" + name + "\" no longer exists. The list has been reloaded.", this,
                kInformationMessage);
    LoadProfileList();
  }
  return id;
}

void CProSystem::OnAddProfile() {
  pending_profile_name_.clear();
  // The dialog searches this recordset to see whether a new name is taken.
  record_.rsProfiles = profiles_;
  ReadServiceTypes();
  // -1 means no kind has been set yet, so the first dialog is the web one. Later the kind left by
  // the previous add or edit is used again.
  if (record_.kind == -1) record_.kind = kProfileKindWeb;
  if (RunProfileSetupDialog(true, record_, pending_profile_name_, this) == 0) return;
  // 0 means that nothing was added, so neither the log entry nor the reload follows.
  if (Globals().service.AddProfile(record_) == 0) return;
  Globals().system_log.LogSystemEvent("Add New Service:" + record_.profileName);
  LoadProfileList();
}

// Fills record_ from the row, then from the service, before opening the dialog. rsProfiles is not
// needed here, since the name check applies to new profiles alone.
void CProSystem::OnModifyProfile(int row) {
  if (row < 0 || row >= list_->rowCount()) return;
  const std::string name = Cell(row, kColumnName);
  // Acts on the profile that bears the row's name now, not on one edited before.
  const int32_t id = CurrentProfileId(name);
  if (id < 0) return;
  ReadServiceTypes();
  record_.profileName = name;
  record_.serviceType = Cell(row, kColumnType);
  // Derived from the type just stored; it decides both the part of the record filled below and the
  // dialog that opens.
  record_.kind = KindOfServiceType(record_.serviceType);
  record_.profileId = id;
  const std::string target = Cell(row, kColumnUrl);
  const std::string poll = Cell(row, kColumnPoll);
  // The URL column holds the target of each kind: a URL, a data source or a server. The time-out
  // is copied for the web, net and SQL kinds only.
  switch (record_.kind) {
    case kProfileKindWeb:
    case kProfileKindNet:
      record_.web.url = target;
      record_.web.pollSec = poll;
      record_.web.timeoutSec = Cell(row, kColumnTimeOut);
      break;
    case kProfileKindSql:
      record_.sql.dataSource = target;
      record_.sql.pollSec = poll;
      record_.sql.timeoutSec = Cell(row, kColumnTimeOut);
      break;
    case kProfileKindEventLog:
      record_.eventLog.server = target;
      record_.eventLog.pollSec = poll;
      break;
    case kProfileKindService:
      record_.service.server = target;
      record_.service.pollSec = poll;
      break;
    case kProfileKindCpuMemory:
      record_.cpuMemory.server = target;
      record_.cpuMemory.pollSec = poll;
      break;
    case kProfileKindDisk:
      record_.disk.server = target;
      record_.disk.pollSec = poll;
      break;
  }
  // Called once the kind, id and grid values are in place, and before the dialog reads the record.
  Globals().service.ReadProfileFields(record_, name);
  if (RunProfileSetupDialog(false, record_, pending_profile_name_, this) == 0) return;
  if (Globals().service.ModifyProfile(record_) == 0) return;
  Globals().system_log.LogSystemEvent("Modify Service:" + name);
  LoadProfileList();
}

// Asks no question itself; the Delete button goes through the list's ConfirmDeleteEntry first. The
// profile is deleted by its current id, not by its row or name.
void CProSystem::OnDeleteProfile(int row) {
  if (row < 0 || row >= list_->rowCount()) return;
  const std::string name = Cell(row, kColumnName);
  const int32_t id = CurrentProfileId(name);
  if (id < 0) return;
  if (Globals().service.DeleteProfile(std::to_string(id)) == 0) return;
  Globals().system_log.LogSystemEvent("Delete Service:" + name);
  LoadProfileList();
}

}  // namespace console
