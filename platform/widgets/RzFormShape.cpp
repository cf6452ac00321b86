#include "platform/widgets/RzFormShape.h"

#include <QEvent>
#include <QWidget>

namespace norvaly::platform {

TRzFormShape::TRzFormShape(QWidget& form) : QObject(&form), form_(form) {
    form_.setWindowFlag(Qt::FramelessWindowHint, true);
    form_.installEventFilter(this);
}

bool TRzFormShape::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes before the window is mapped, so what the handler sets (its size)
    // is what appears. Only the program's own showings count: the window system's show events
    // (a restore after minimising) do not raise OnFormShow.
    if (watched == &form_ && event->type() == QEvent::Show && !event->spontaneous()) {
        form_.clearMask();  // no picture: a plain rectangle
        if (OnFormShow) {
            OnFormShow();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace norvaly::platform
