#pragma once
// TRzURLLabel: a label drawn as a link (blue, underlined, hand cursor) that raises OnClick
// when clicked. It opens nothing by itself.
#include <QLabel>
#include <functional>

namespace norvaly::platform {

class TRzURLLabel : public QLabel {
    Q_OBJECT
  public:
    explicit TRzURLLabel(const QString& caption = {}, QWidget* parent = nullptr);

    std::function<void()> OnClick;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool pressed_ = false;
};

}  // namespace norvaly::platform
