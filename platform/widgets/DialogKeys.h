#pragma once
// DialogKeys: Enter and Escape in a window that is not a dialog, as in a dialog. Enter presses the
// focused push button, else the default button; Escape presses the cancel button. A key that a
// control uses itself (an open list, a link) stays with it: only keys that reach the window count.
#include <QObject>

class QAbstractButton;
class QWidget;

namespace norvaly::platform {

class DialogKeys : public QObject {
    Q_OBJECT
  public:
    // Owned by `window`.
    DialogKeys(QWidget& window, QAbstractButton& defaultButton, QAbstractButton& cancelButton);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    QAbstractButton& defaultButton_;
    QAbstractButton& cancelButton_;
};

}  // namespace norvaly::platform
