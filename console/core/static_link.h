// CStaticLink: a text that behaves like a web link: underlined, blue, purple once it was
// opened, with a pointing-hand cursor. A click opens its http or https address in the
// user's browser; any other address, or one that cannot be opened, beeps and keeps the
// colour. A widget of the user-interface thread.
#ifndef QX_CONSOLE_CORE_STATIC_LINK_H_
#define QX_CONSOLE_CORE_STATIC_LINK_H_

#include <QColor>
#include <QLabel>
#include <QUrl>

namespace console {

class CStaticLink : public QLabel {
  Q_OBJECT

 public:
  static constexpr QColor kUnvisited = QColor(0, 0, 255);
  static constexpr QColor kVisited = QColor(128, 0, 128);

  // An empty target makes the shown text the target.
  explicit CStaticLink(const QString& text, const QString& target = {}, QWidget* parent = nullptr);

  void SetTarget(const QString& target) { target_ = target; }
  const QString& target() const { return target_; }
  QColor color() const { return color_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void SetColor(const QColor& color);

  QString target_;
  QColor color_;
};

// Opens an http or https address in the user's browser; false (nothing opened) for any
// other address or when no browser takes it.
bool OpenWebAddress(const QString& address);

}  // namespace console

#endif  // QX_CONSOLE_CORE_STATIC_LINK_H_
