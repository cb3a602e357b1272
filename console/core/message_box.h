// The console's modal message boxes: every box has the caption "Quolvanix" (unless it
// names its own) and is a QMessageBox run with exec(), owned by the given window or by
// none. User-interface thread only.
#ifndef QX_CONSOLE_CORE_MESSAGE_BOX_H_
#define QX_CONSOLE_CORE_MESSAGE_BOX_H_

#include <QMessageBox>
#include <QWidget>
#include <string>

namespace console {

inline constexpr char kProductName[] = "Quolvanix";
inline constexpr char kDataAccessError[] = "Data Access Error. Please contact Quolvanix Support.";

// Shows one box and answers the button pressed. `buttons` without a default button
// takes the first; `caption` replaces the product name where a box has its own.
QMessageBox::StandardButton ShowBox(
    QWidget* owner, const std::string& text, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton,
    const char* caption = kProductName);

enum MessageKind { kErrorMessage = 0, kInformationMessage = 1 };
// A text without a line feed that ends neither with "." nor "!" gets a ".". Kind 0 is an
// error box, kind 1 an information box (OK button); any other kind shows nothing.
void ShowMessage(const std::string& text, QWidget* owner, int kind);
// The text ShowMessage shows.
std::string MessageText(const std::string& text);

// The data clients' one box for a failed call: kDataAccessError, no owner, error icon.
void ShowDataAccessError();

}  // namespace console

#endif  // QX_CONSOLE_CORE_MESSAGE_BOX_H_
