/*
 * Holds the one selection that the alert-method pages share and runs their loading. Showing a page
 * only emits AlertPageActive; the lists load when OnAlertSelect is called. That stores the
 * selection before LoadLists runs, because FillMethodList and LogChange read it from
 * CurrentSelection and not from a parameter.
 */
#include "console/config/alert_method_page.h"

#include <QShowEvent>

#include "common/sql_text.h"
#include "console/core/console_globals.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/message_box.h"
#include "platform/com/error.h"

namespace console {

// "UP,DOWN" gives true and "UP" false; an empty text is also false, since a search starting past
// the end finds nothing.
bool IsAllStatuses(const std::string& status_text) {
  return status_text.find(',', 1) != std::string::npos;
}

AlertSelection& CAlertMethodPage::CurrentSelection() {
  static AlertSelection selection;
  return selection;
}

CAlertMethodPage::CAlertMethodPage(const QString& title, QWidget* parent) : QWidget(parent) {
  setWindowTitle(title);
}

void CAlertMethodPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, as when a minimized window is restored,
  // and must not trigger another load.
  if (!event->spontaneous()) OnSetActive();
}

void CAlertMethodPage::OnSetActive() { emit AlertPageActive(); }

void CAlertMethodPage::OnAlertSelect(const AlertSelection& selection) {
  // CAddressPage::Reload passes the shared selection itself, so this can be a self-assignment,
  // which the members allow.
  CurrentSelection() = selection;
  ++loads_;
  LoadLists();
}

void CAlertMethodPage::FillMethodList(CDataListCtrl* list, const std::string& method,
                                      bool split_pairs) {
  const AlertSelection& selection = CurrentSelection();
  try {
    qx::RecordsetPtr entries;
    std::string path;
    if (IsAllStatuses(selection.statusText)) {
      entries =
          Globals().alerts.ReadAllAlerts(selection.profileNumber, method, selection.statusText);
      path = "ALPARA";
    } else {
      // This read is given only the profile number, so the path below has to narrow the rows to
      // the method and status; ReadAllAlerts above receives both as arguments.
      entries = Globals().alerts.ReadAlerts(std::to_string(selection.profileNumber));
      path = "rsData.ALPARA:ALMETHOD=" + qx::QuoteSQL(method) +
             " and SSDESC=" + qx::QuoteSQL(selection.statusText);
    }
    list->FillFromRecordset(entries, {path}, split_pairs, false, 0, 0, false);
  } catch (const com::Error&) {
    ShowBox(this, kDataAccessError, QMessageBox::Critical);
  }
}

void CAlertMethodPage::LogChange(const char* verb, const std::string& method,
                                 const std::string& value) {
  Globals().system_log.LogSystemEvent(std::string(verb) +
                                      " Service :" + CurrentSelection().profileName +
                                      " Alert Schedule ," + method + ": " + value);
}

}  // namespace console
