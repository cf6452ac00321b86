#pragma once
// TRzFormShape: makes its window borderless and raises OnFormShow each time the program shows
// the window, before it appears on the screen (not when the window system restores it).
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
