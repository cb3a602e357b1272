/*
 * Builds two small forms and turns their fields into entry text on Save. CProgramUrlDlg splits the
 * caller's string into its two fields when editing, and accept joins them and writes back through
 * the reference. CAddressDlg passes its text through the public address member, which Run loads
 * into the field and accept stores. Each accept checks the required field first and returns
 * without closing when it is empty; Cancel leaves the stored text as it was.
 */
#include "console/core/input_dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "console/core/message_box.h"

namespace console {

namespace {

// Programs here carry no file-name extension: one filter that shows every file.
constexpr char kProgramFilter[] = "All Type Files (*)";

// One chooser serves all dialogs of the process. It is made on first use and returned by
// reference, so that SetFileChooser can replace it.
CProgramUrlDlg::FileChooser& Chooser() {
  static CProgramUrlDlg::FileChooser chooser = [](QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
  };
  return chooser;
}

// The buttons get no parent here; they are adopted once the row joins a layout that is set on a
// dialog.
QHBoxLayout* SaveCancelRow(QPushButton* save, QPushButton* cancel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  save->setDefault(true);
  return buttons;
}

}  // namespace

// --- CProgramUrlDlg ---

void CProgramUrlDlg::SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

// value_ refers to the caller's string, so that string must outlive the dialog.
CProgramUrlDlg::CProgramUrlDlg(int mode, int new_entry, std::string& value, QWidget* parent)
    : QDialog(parent),
      mode_(mode),
      value_(value),
      location_label_(new QLabel),
      location_(new QLineEdit),
      parameters_(new QLineEdit),
      browse_(new QPushButton("...")),
      save_(new QPushButton("&Save")),
      cancel_(new QPushButton("Cancel")) {
  auto* fields = new QGridLayout;
  fields->addWidget(location_label_, 0, 0);
  fields->addWidget(location_, 0, 1);
  fields->addWidget(browse_, 0, 2);
  fields->addWidget(new QLabel("Parameters:"), 1, 0);
  fields->addWidget(parameters_, 1, 1);
  // Installing the layout on the dialog makes it the parent of the widgets in the nested rows too,
  // so they are deleted with it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(SaveCancelRow(save_, cancel_));
  browse_->setFixedWidth(30);
  setMinimumWidth(460);
  connect(browse_, &QPushButton::clicked, this, &CProgramUrlDlg::OnBrowse);
  connect(save_, &QPushButton::clicked, this, &CProgramUrlDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CProgramUrlDlg::reject);

  if (mode_ == kCommandLine) {
    setWindowTitle("Command Line Settings");
    location_label_->setText("Command Line:");
  } else {
    setWindowTitle("HTTP Settings");
    location_label_->setText("HTTP URL:");
    browse_->hide();
    location_->setText("http://");
  }
  if (new_entry == 0) {
    // "tool+-a+b" gives the location "tool" and the parameters "-a+b". Without a "+", find answers
    // npos, and substr(0, npos) takes the whole text as the location.
    const size_t plus = value_.find('+');
    location_->setText(QString::fromStdString(value_.substr(0, plus)));
    parameters_->setText(
        plus == std::string::npos ? QString() : QString::fromStdString(value_.substr(plus + 1)));
  }
  location_->setFocus();
}

void CProgramUrlDlg::OnBrowse() {
  const QString path = Chooser()(this, kProgramFilter);
  // An empty path means the user cancelled, and the location typed so far stays.
  if (!path.isEmpty()) location_->setText(path);
}

void CProgramUrlDlg::accept() {
  const std::string location = location_->text().toStdString();
  if (location.empty()) {
    ShowMessage(mode_ == kCommandLine ? "Please input program" : "Please input URL", this,
                kInformationMessage);
    location_->setFocus();
    location_->selectAll();
    return;
  }
  const std::string parameters = parameters_->text().toStdString();
  // "tool" with "-v" becomes "tool+-v"; without parameters no "+" is added, so the constructor
  // reads the entry back as a location alone.
  value_ = parameters.empty() ? location : location + "+" + parameters;
  // Closes the dialog only after value_ is written, so the caller finds the new text once the
  // dialog reports acceptance.
  QDialog::accept();
}

// --- CAddressDlg ---

CAddressDlg::CAddressDlg(int mode, QWidget* parent)
    : QDialog(parent),
      label_(new QLabel(mode == kWindowsPopup ? "Remote Client:" : "SNMP Manager Address:")),
      edit_(new QLineEdit),
      save_(new QPushButton("Save")),
      cancel_(new QPushButton("Cancel")) {
  setWindowTitle(mode == kWindowsPopup ? "Windows Pop-up" : "SNMP Trap");
  auto* row = new QHBoxLayout;
  row->addWidget(label_);
  row->addWidget(edit_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(SaveCancelRow(save_, cancel_));
  setMinimumWidth(400);
  connect(save_, &QPushButton::clicked, this, &CAddressDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CAddressDlg::reject);
}

int CAddressDlg::Run() {
  // Reloading the field on each run discards text left over from a cancelled one.
  edit_->setText(QString::fromStdString(address));
  edit_->setFocus();
  return exec() == QDialog::Accepted ? 1 : 0;
}

void CAddressDlg::accept() {
  if (edit_->text().isEmpty()) {
    ShowBox(this, "Please input Client Address.", QMessageBox::NoIcon);
    edit_->setFocus();
    return;
  }
  address = edit_->text().toStdString();
  QDialog::accept();
}

}  // namespace console
