// CHoverButton: the flat, see-through push button of the main view's side buttons. It
// paints no background of its own (the parent's picture shows through), raises an edge
// and takes its hover text colour while the mouse is over it, sinks while pressed and
// shows a tooltip. A widget of the user-interface thread.
#ifndef QX_CONSOLE_CORE_HOVER_BUTTON_H_
#define QX_CONSOLE_CORE_HOVER_BUTTON_H_

#include <QColor>
#include <QPushButton>

namespace console {

class CHoverButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CHoverButton(const QString& text, QWidget* parent = nullptr);

  // The text colour at rest; repaints when `repaint`.
  void SetInactiveFgColor(const QColor& color, bool repaint);
  // The text colour while hovered or pressed; repaints when `repaint`.
  void SetActiveFgColor(const QColor& color, bool repaint);
  // Sets the tooltip's text, shown while `activate`.
  void SetTooltipText(const QString& text, bool activate);

  bool hovered() const { return hover_; }
  // The colour the text is drawn in now.
  QColor CurrentTextColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void SetHover(bool on);

  bool hover_ = false;
  QColor inactive_fg_;
  QColor active_fg_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_HOVER_BUTTON_H_
