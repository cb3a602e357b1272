/*
 * Shows modal message boxes, all of them through ShowBox, which returns only once the user has
 * answered. ShowMessage adds the choice of icon and the closing full stop.
 */
#include "console/core/message_box.h"

namespace console {

QMessageBox::StandardButton ShowBox(QWidget* owner, const std::string& text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button,
                                    const char* caption) {
  QMessageBox box(icon, caption, QString::fromStdString(text), buttons, owner);
  // With NoButton the choice of default is left to QMessageBox.
  if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

std::string MessageText(const std::string& text) {
  // "Saved" becomes "Saved.", while "Incorrect Password." and texts of several lines stay as they
  // are.
  if (text.find('\n') == std::string::npos && !text.ends_with('.') && !text.ends_with('!'))
    return text + ".";
  return text;
}

void ShowMessage(const std::string& text, QWidget* owner, int kind) {
  if (kind != kErrorMessage && kind != kInformationMessage) return;
  ShowBox(owner, MessageText(text),
          kind == kErrorMessage ? QMessageBox::Critical : QMessageBox::Information);
}

void ShowDataAccessError() { ShowBox(nullptr, kDataAccessError, QMessageBox::Critical); }

}  // namespace console
