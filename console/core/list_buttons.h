// The layout of a page whose one list is edited with "New", "Edit" and "Delete" below it:
// the buttons act through the list's own commands (so a delete asks first), "New" is the
// default button, and "Edit" and "Delete" are on only while a row is selected. A helper
// of the user-interface thread.
#ifndef QX_CONSOLE_CORE_LIST_BUTTONS_H_
#define QX_CONSOLE_CORE_LIST_BUTTONS_H_

#include <QPushButton>
#include <QWidget>

#include "console/core/data_list_ctrl.h"

namespace console {

struct ListButtons {
  QPushButton* newEntry;
  QPushButton* edit;
  QPushButton* remove;
  // Turns "Edit" and "Delete" on or off (a reload that leaves no row selected).
  void EnableEntryButtons(bool on) const {
    edit->setEnabled(on);
    remove->setEnabled(on);
  }
};

// Lays `list` and the three buttons out on `page` (which gets its layout here) and
// connects them.
ListButtons LayOutListWithButtons(QWidget* page, CDataListCtrl* list);

}  // namespace console

#endif  // QX_CONSOLE_CORE_LIST_BUTTONS_H_
