/*
 * Shows console-wide options and saves them to two places. OnInitDialog copies the console state
 * into the controls, and OnSaveOptions copies them back, writes the setup file and then stores the
 * sort order through the user account client. The second write is tried even when the first fails,
 * and success is reported only when both worked.
 */
#include "console/config/options_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "console/core/account_clients.h"
#include "console/core/console_globals.h"
#include "console/core/message_box.h"
#include "console/core/setup_file.h"

namespace console {

CQXSetup::CQXSetup(QWidget* parent)
    : QWidget(parent),
      show_tray_icon_(new QCheckBox("Show Quolvanix Icon in the Tray of Task Bar when Minimized.")),
      auto_monitor_(new QCheckBox("Start Monitoring when Quolvanix startup.")),
      alert_by_sound_(new QCheckBox("Alert By Sound")),
      sort_order_(new QComboBox),
      save_(new QPushButton("Save")) {
  setWindowTitle("Options");
  // The sound box and the sort order are hidden, yet they are still loaded and saved, so their
  // stored values pass through a save.
  alert_by_sound_->hide();
  sort_order_->addItems({"Name", "Type", "URL"});
  sort_order_->setEnabled(false);
  auto* sort_label = new QLabel("Sort Order:");
  sort_label->hide();
  sort_order_->hide();

  auto* sort_row = new QHBoxLayout;
  sort_row->addWidget(sort_label);
  sort_row->addWidget(sort_order_);
  auto* save_row = new QHBoxLayout;
  save_row->addStretch(1);
  save_row->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(show_tray_icon_);
  layout->addWidget(auto_monitor_);
  layout->addWidget(alert_by_sound_);
  layout->addLayout(sort_row);
  layout->addStretch(1);
  layout->addLayout(save_row);

  connect(save_, &QPushButton::clicked, this, &CQXSetup::OnSaveOptions);
  OnInitDialog();
}

void CQXSetup::OnInitDialog() {
  const ConsoleState& state = State();
  show_tray_icon_->setChecked(state.ShowTrayIcon != 0);
  auto_monitor_->setChecked(state.AutoMonitor != 0);
  alert_by_sound_->setChecked(state.AlertBySound != 0);
  // The first item that begins with the kept text in any letter case wins: a kept "ty" selects
  // "Type". Without a match nothing is selected, and a save then stores an empty sort order.
  sort_order_->setCurrentIndex(-1);
  const QString kept = QString::fromStdString(state.g_SortOrder);
  for (int i = 0; i < sort_order_->count(); ++i) {
    if (sort_order_->itemText(i).startsWith(kept, Qt::CaseInsensitive)) {
      sort_order_->setCurrentIndex(i);
      break;
    }
  }
}

void CQXSetup::OnSaveOptions() {
  ConsoleGlobals& globals = Globals();
  ConsoleState& state = globals.state;
  state.AlertBySound = alert_by_sound_->isChecked() ? 1 : 0;
  state.AutoMonitor = auto_monitor_->isChecked() ? 1 : 0;
  state.ShowTrayIcon = show_tray_icon_->isChecked() ? 1 : 0;
  globals.system_log.LogSystemEvent("Change Settings");
  // The flags are already in the console state here, so they hold for this run even when the file
  // cannot be written.
  const bool written = WriteSetupFile(state);
  const std::string sort_order = sort_order_->currentText().toStdString();
  const bool saved = globals.user.ModifyUserRecord(sort_order, kAdministrator) == 1;
  if (saved) state.g_SortOrder = sort_order;
  ShowBox(this, written && saved ? "Option has been changed!" : "Option changed failed!",
          QMessageBox::NoIcon);
}

}  // namespace console
