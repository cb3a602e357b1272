// CMySheet: a modal sheet of pages with one "Close" button, opened on a chosen page. A
// dialog of the user-interface thread.
#ifndef QX_CONSOLE_CORE_MY_SHEET_H_
#define QX_CONSOLE_CORE_MY_SHEET_H_

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

namespace console {

class CMySheet : public QDialog {
  Q_OBJECT

 public:
  // `select_page`: the index of the page that is current when the sheet opens.
  CMySheet(const QString& caption, QWidget* parent, int select_page);

  // Appends a page; the sheet owns it from now on.
  void AddPage(QWidget* page, const QString& title);

  QTabWidget* tabs() const { return tabs_; }
  QPushButton* closeButton() const { return close_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTabWidget* tabs_;
  QPushButton* close_;
  int select_page_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_MY_SHEET_H_
