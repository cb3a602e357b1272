/*
 * Builds the About box from a row with icon and version line, a picture and an OK button that
 * closes it.
 */
#include "console/core/about_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "console/core/program_art.h"

namespace console {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Quolvanix");
  auto* icon = new QLabel;
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  auto* version = new QLabel(kVersionLine);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(version, 1);
  auto* picture = new QLabel;
  picture->setPixmap(AboutPicture(320, 120));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  // The labels are made without a parent; adding them to the dialog's layout makes the dialog
  // their owner.
  layout->addLayout(top);
  layout->addWidget(picture);
  layout->addWidget(buttons);
  // Keeps the box at the size its contents ask for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace console
