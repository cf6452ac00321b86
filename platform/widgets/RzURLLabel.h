#pragma once
// TRzURLLabel: a label drawn as a link (blue, underlined, hand cursor) that raises OnClick
// when clicked, or when it has the keyboard and Enter or Space is pressed. It opens nothing by
// itself. Screen readers see it as a link with a press action.
#include <QLabel>
#include <functional>

namespace norvaly::platform {

class TRzURLLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TRzURLLabel(const QString& caption = {}, QWidget* parent = nullptr);

    std::function<void()> OnClick;
    void Click();  // what a click does

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace norvaly::platform
