/*
 * Shows a label as an underlined link and, on a left press, hands its target, or its own text when
 * the target is empty, to the desktop to open; an address that is refused or fails to open beeps
 * and leaves the colour unchanged.
 */
#include "console/core/static_link.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>

namespace console {

bool OpenWebAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  // Text without a scheme parses as a path, so its host is empty and it is refused here.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") return false;
  return QDesktopServices::openUrl(url);
}

CStaticLink::CStaticLink(const QString& text, const QString& target, QWidget* parent)
    : QLabel(text, parent), target_(target) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  setCursor(Qt::PointingHandCursor);
  SetColor(kUnvisited);
}

void CStaticLink::SetColor(const QColor& color) {
  color_ = color;
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, color);
  setPalette(pal);
}

void CStaticLink::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QString target = target_.isEmpty() ? text() : target_;
  if (target.isEmpty()) return;
  if (!OpenWebAddress(target)) {
    QApplication::beep();
    return;
  }
  SetColor(kVisited);
}

}  // namespace console
