/*
 * Builds a dialog of tabs above a "Close" button and selects the opening tab when it is shown
 * rather than when it is built, because the pages are added in between.
 */
#include "console/core/my_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace console {

CMySheet::CMySheet(const QString& caption, QWidget* parent, int select_page)
    : QDialog(parent),
      tabs_(new QTabWidget()),
      close_(new QPushButton("Close")),
      select_page_(select_page) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, &CMySheet::reject);
}

void CMySheet::AddPage(QWidget* page, const QString& title) { tabs_->addTab(page, title); }

void CMySheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // An index outside the pages added so far leaves the current tab alone.
  if (select_page_ >= 0 && select_page_ < tabs_->count()) tabs_->setCurrentIndex(select_page_);
}

}  // namespace console
