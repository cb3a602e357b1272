/*
 * Shows a feedback form and saves its answers as a text file in the installation folder. The
 * constructor fills three arrays of widgets, and Answers reads them in the order ratings,
 * opinions, contacts; an answer's position in that sequence is what ties it to its label in
 * kLabels. On OK, accept checks the e-mail address, then builds and writes the text; if the check
 * or the write fails, it shows a message and the dialog stays open with its entries.
 */
#include "console/core/feedback_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>

#include "console/core/console_globals.h"
#include "console/core/message_box.h"

namespace console {
namespace {

// The file's label of each answer, in order.
constexpr const char* kLabels[CFeedbackDlg::kAnswers] = {
    "*Ease of installation.: ",
    "*How helpful is the On-line Help and documentation?: ",
    "*Is the product easy to use and intuitive?: ",
    "*How do our features compare to the competition?: ",
    "*Speed of reporting.: ",
    "*How often do you get errors?: ",
    "*Would you recommend this software to a friend?: ",
    "*Overall rating.: ",
    "*What do you like most about the product?: ",
    "*What do you dislike most about the product?: ",
    "*What features or changes would you like to see in the future?: ",
    "*Name: ",
    "*Company name: ",
    "*E-mail address: ",
    "*Telephone: ",
};

// The form's caption of an answer: its file label without the marks around it.
QString Caption(int answer) {
  QString label = QString::fromUtf8(kLabels[answer]);
  // One mark in front and two behind are dropped: "*Name: " has 7 characters, so 4 are taken from
  // position 1, "Name".
  return label.mid(1, label.size() - 3);
}

}  // namespace

CFeedbackDlg::CFeedbackDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Quolvanix Feedback");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("How does the product rate? 10=High to 1=Low "));

  auto* rates = new QFormLayout();
  for (int i = 0; i < static_cast<int>(ratings_.size()); ++i) {
    auto* combo = new QComboBox();
    for (int grade = 10; grade >= 1; --grade) combo->addItem(QString::number(grade));
    // Starts with no grade chosen, so a question left alone is saved as an empty answer and not as
    // 10.
    combo->setCurrentIndex(-1);
    ratings_[i] = combo;
    rates->addRow(Caption(i), combo);
  }
  // Adding the form to the dialog's layout makes the dialog the parent of its widgets, which are
  // then deleted with it.
  layout->addLayout(rates);

  for (int i = 0; i < static_cast<int>(opinions_.size()); ++i) {
    auto* edit = new QPlainTextEdit();
    edit->setTabChangesFocus(true);
    edit->setFixedHeight(52);
    opinions_[i] = edit;
    // Labels of opinions start at index 8 and those of contacts at 11; adding or removing a
    // question in an earlier group shifts these offsets.
    layout->addWidget(new QLabel(Caption(8 + i)));
    layout->addWidget(edit);
  }

  auto* contact = new QFormLayout();
  for (int i = 0; i < static_cast<int>(contacts_.size()); ++i) {
    contacts_[i] = new QLineEdit();
    contact->addRow(Caption(11 + i), contacts_[i]);
  }
  layout->addLayout(contact);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CFeedbackDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CFeedbackDlg::reject);
  layout->addWidget(buttons);
}

std::array<QString, CFeedbackDlg::kAnswers> CFeedbackDlg::Answers() const {
  std::array<QString, kAnswers> answers;
  int n = 0;
  for (QComboBox* combo : ratings_) answers[n++] = combo->currentText();
  for (QPlainTextEdit* edit : opinions_) answers[n++] = edit->toPlainText();
  for (QLineEdit* edit : contacts_) answers[n++] = edit->text();
  return answers;
}

QByteArray CFeedbackDlg::BuildText(const std::array<QString, kAnswers>& answers) {
  QString text = "QUOLVANIX FEEDBACK FORM:\n\n";
  for (int i = 0; i < kAnswers; ++i) text += QString::fromUtf8(kLabels[i]) + answers[i] + "\n";
  // Existing "\r\n" pairs are reduced first; otherwise the next step would turn them into
  // "\r\r\n".
  text.replace("\r\n", "\n");
  text.replace("\n", "\r\n");
  return text.toUtf8();
}

void CFeedbackDlg::accept() {
  const std::array<QString, kAnswers> answers = Answers();
  // Contact 2 has label 11 + 2, the e-mail address. It may be left empty; the check applies to
  // entered text.
  QLineEdit* email = contacts_[2];
  if (!email->text().isEmpty() &&
      Globals().system_util.CheckEmail(email->text().toStdString()) != 1) {
    ShowMessage("Please input availd Email.", nullptr, kInformationMessage);
    email->setFocus();
    email->selectAll();
    return;
  }
  // Written whole or not at all: a failed write leaves an earlier file as it was.
  const std::string path = State().g_InstallFolder + "Feedback.txt";
  // The file name is joined straight onto g_InstallFolder, so that text has to end with a path
  // separator for the file to land inside the folder.
  QSaveFile file(QString::fromStdString(path));
  // Tested from left to right, so commit, which puts the new file in place, is reached only after
  // the open and the write have succeeded.
  if (!file.open(QIODevice::WriteOnly) || file.write(BuildText(answers)) < 0 || !file.commit()) {
    ShowMessage("Create Feedback.txt file failed!", this, kInformationMessage);
    return;
  }
  ShowMessage(path + " is created!", this, kInformationMessage);
  QDialog::accept();
}

}  // namespace console
