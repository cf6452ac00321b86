/*
 * Makes a text label act as a link for mouse, keyboard and screen reader. All three ways end in
 * Click, which calls OnClick if it is set. A mouse click takes two events, joined by pressed_. For
 * assistive tools, LinkFactory wraps a label in LinkAccessible, which reads its text and passes
 * the press action back to it.
 */
#include "platform/widgets/RzURLLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace norvaly::platform {
namespace {

// A link for screen readers: its caption as the name, and a press action that clicks it.
class LinkAccessible final : public QAccessibleWidget {
  public:
    explicit LinkAccessible(TRzURLLabel& label) : QAccessibleWidget(&label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        // An accessible name set on the widget wins over the caption.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const TRzURLLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled()) {
            static_cast<TRzURLLabel*>(widget())->Click();
        }
    }
};

// Null for other objects leaves them to the remaining factories.
QAccessibleInterface* LinkFactory(const QString&, QObject* object) {
    if (auto* label = qobject_cast<TRzURLLabel*>(object)) {
        return new LinkAccessible(*label);
    }
    return nullptr;
}

}  // namespace

TRzURLLabel::TRzURLLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    // The static makes the first label install the factory, once for the whole program.
    static const bool factoryInstalled = (QAccessible::installFactory(LinkFactory), true);
    (void)factoryInstalled;
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
    // A link is reached with Tab as well as with the mouse.
    setFocusPolicy(Qt::StrongFocus);
}

void TRzURLLabel::Click() {
    if (OnClick) {
        OnClick();
    }
}

void TRzURLLabel::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, so a left press followed by a right press no longer
    // counts as a click.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TRzURLLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a press and a release of the left button over the label.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // The handler runs last, when pressed_ is already reset and QLabel has finished with the
    // event.
    if (click) {
        Click();
    }
}

void TRzURLLabel::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
    if (plain &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // An accepted key stops here; otherwise Enter would go on to the parents, where a
        // DialogKeys filter could press a button as well.
        event->accept();
        Click();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TRzURLLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (hasFocus()) {
        // The keyboard is here: show it, as buttons do.
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(backgroundRole());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

}  // namespace norvaly::platform
