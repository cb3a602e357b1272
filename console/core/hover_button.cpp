/*
 * Draws a flat button by hand and tracks whether the mouse is over it. The enter, leave, move,
 * release and focus handlers call the QPushButton handler first and then SetHover, which repaints
 * only when the state flips. paintEvent picks the edge and the text colour from that state and
 * from isDown().
 */
#include "console/core/hover_button.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace console {

CHoverButton::CHoverButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::TabFocus);
  inactive_fg_ = palette().color(QPalette::ButtonText);
  // Both colours start equal, so hovering changes only the edge until SetActiveFgColor is called.
  active_fg_ = inactive_fg_;
}

void CHoverButton::SetInactiveFgColor(const QColor& color, bool repaint) {
  inactive_fg_ = color;
  if (repaint) update();
}

void CHoverButton::SetActiveFgColor(const QColor& color, bool repaint) {
  active_fg_ = color;
  if (repaint) update();
}

void CHoverButton::SetTooltipText(const QString& text, bool activate) {
  // The text is not kept while inactive, so turning the tooltip on again needs it passed again.
  setToolTip(activate ? text : QString());
}

QColor CHoverButton::CurrentTextColor() const {
  return hover_ || isDown() ? active_fg_ : inactive_fg_;
}

void CHoverButton::SetHover(bool on) {
  if (hover_ == on) return;
  hover_ = on;
  update();
}

void CHoverButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  // Another program's window in front: the console's buttons stay still.
  if (QApplication::activeWindow() != nullptr) SetHover(true);
}

void CHoverButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  SetHover(false);
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
  QPushButton::mouseMoveEvent(event);
  // While pressed the button keeps the mouse; the highlight follows the cursor.
  SetHover(rect().contains(event->position().toPoint()) && QApplication::activeWindow() != nullptr);
}

void CHoverButton::mouseReleaseEvent(QMouseEvent* event) {
  QPushButton::mouseReleaseEvent(event);
  if (!rect().contains(event->position().toPoint())) SetHover(false);
}

void CHoverButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  // Drops the highlight even if the cursor is still inside; a later enter, or a move with the
  // button held, can bring it back.
  SetHover(false);
}

void CHoverButton::paintEvent(QPaintEvent*) {
  // QPushButton::paintEvent is not called, so an icon or a focus frame would not appear.
  QPainter painter(this);
  const QPalette& pal = palette();
  const bool pressed = isDown();
  if (pressed)
    qDrawShadePanel(&painter, rect(), pal, /*sunken=*/true, 1);
  else if (hover_)
    qDrawShadePanel(&painter, rect(), pal, /*sunken=*/false, 1);

  QRect text_rect = rect();
  // The text moves with the sunken edge, which makes the press visible.
  if (pressed) text_rect.translate(1, 1);
  // With TextShowMnemonic, "&Save" is drawn as "Save" with the S underlined.
  const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
  if (!isEnabled()) {
    // Embossed: a light copy one pixel down and right under the grey text.
    painter.setPen(pal.color(QPalette::Light));
    painter.drawText(text_rect.translated(1, 1), flags, text());
    painter.setPen(pal.color(QPalette::Disabled, QPalette::Dark));
    painter.drawText(text_rect, flags, text());
    return;
  }
  painter.setPen(CurrentTextColor());
  painter.drawText(text_rect, flags, text());
}

}  // namespace console
