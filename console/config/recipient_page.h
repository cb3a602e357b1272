// CProRecipient: the "Recipient Settings" page: every alert recipient with its e-mail
// address, ICQ number, mobile number and enabled flag, added, changed and deleted
// through the recipient dialog (a deleted recipient loses its alert assignments). Each
// change is logged. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_RECIPIENT_PAGE_H_
#define QX_CONSOLE_CONFIG_RECIPIENT_PAGE_H_

#include <QPushButton>
#include <QWidget>

#include "console/core/alert_clients.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/list_buttons.h"

namespace console {

class CProRecipient : public QWidget {
  Q_OBJECT

 public:
  explicit CProRecipient(QWidget* parent = nullptr);

  // Each time the page joins the sheet, and each time it becomes current.
  void OnInitDialog();
  void OnSetActive() { LoadRecipientList(); }
  void LoadRecipientList();

  void OnNewRecipient();
  void OnModifyRecipient(int row);
  void OnDeleteRecipient(int row);

  CDataListCtrl* recipientList() const { return list_; }
  QPushButton* newButton() const { return buttons_.newEntry; }
  QPushButton* editButton() const { return buttons_.edit; }
  QPushButton* deleteButton() const { return buttons_.remove; }

 private:
  // The text of column `column` of `row`.
  std::string CellText(int row, int column) const;
  // Reads the recipients anew and finds the number of `name` into the record; shows a
  // message and reloads when no recipient bears the name any more.
  bool FindCurrent(const std::string& name);

  CDataListCtrl* list_;
  ListButtons buttons_;
  RecipientRecord record_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_RECIPIENT_PAGE_H_
