#pragma once
// TRzFormShape: makes its window borderless and raises OnFormShow as the window is shown,
// before it appears on the screen.
#include <QObject>
#include <functional>

class QWidget;

namespace norvaly::platform {

class TRzFormShape : public QObject {
    Q_OBJECT
  public:
    explicit TRzFormShape(QWidget& form);

    std::function<void()> OnFormShow;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& form_;
};

}  // namespace norvaly::platform
