/*
 * Puts three buttons under a list and wires them to the list's own commands. The list's selection
 * signal then switches "Edit" and "Delete", so the page needs no selection code of its own.
 */
#include "console/core/list_buttons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace console {

ListButtons LayOutListWithButtons(QWidget* page, CDataListCtrl* list) {
  const ListButtons buttons{new QPushButton("New"), new QPushButton("Edit"),
                            new QPushButton("Delete")};
  buttons.newEntry->setDefault(true);
  // Both start off, since the connection below reacts only to later selection signals.
  buttons.EnableEntryButtons(false);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(buttons.newEntry);
  row->addWidget(buttons.edit);
  row->addWidget(buttons.remove);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(list, 1);
  layout->addLayout(row);
  // The lambda holds its own copy of the button pointers, so it stays valid after this function
  // returns; the connection ends with the page.
  QObject::connect(
      list, &CDataListCtrl::listSelect, page,
      [buttons](int /*control_id*/, int selected) { buttons.EnableEntryButtons(selected != 0); });
  QObject::connect(buttons.newEntry, &QPushButton::clicked, list, &CDataListCtrl::BeginNewEntry);
  QObject::connect(buttons.edit, &QPushButton::clicked, list, &CDataListCtrl::BeginModifyEntry);
  QObject::connect(buttons.remove, &QPushButton::clicked, list, &CDataListCtrl::ConfirmDeleteEntry);
  return buttons;
}

}  // namespace console
