/*
 * Paints a line of text, with two offset copies beneath it when a style is set. The setters store
 * a value and ask for a repaint; a new caption or font also makes the layout ask for sizeHint
 * again. caption_ serves for measuring and text_ for drawing, so both must change together.
 */
#include "platform/widgets/RzLabel.h"

#include <QEvent>
#include <QPainter>

namespace norvaly::platform {

TRzLabel::TRzLabel(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption), text_(caption), color_(palette().color(QPalette::WindowText)) {
    // Markup in a caption is drawn as typed, which is also how sizeHint measures it.
    text_.setTextFormat(Qt::PlainText);
}

void TRzLabel::SetCaption(const QString& caption) {
    if (caption == caption_) {
        return;
    }
    caption_ = caption;
    text_.setText(caption);
    updateGeometry();
    update();
}

void TRzLabel::SetTextStyle(TextStyle style) {
    style_ = style;
    update();
}

void TRzLabel::SetLightTextStyle(bool light) {
    light_ = light;
    update();
}

void TRzLabel::SetTextColor(const QColor& color) {
    color_ = color;
    update();
}

QSize TRzLabel::sizeHint() const {
    // One pixel on each side for the edge and the shadow.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(caption_) + 2, metrics.height() + 2};
}

void TRzLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void TRzLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QPoint text = rect().topLeft() + QPoint(1, 1);
    if (style_ != TextStyle::tsNone) {
        const QColor edge = palette().color(QPalette::Light);
        const QColor shadow = palette().color(light_ ? QPalette::Mid : QPalette::Dark);
        // Light from the top left: a raised text has its edge above and its shadow below.
        const bool raised = style_ == TextStyle::tsRaised;
        // The copies sit at (0, 0) and (2, 2) around the text at (1, 1), which is drawn last to
        // lie on top.
        painter.setPen(raised ? edge : shadow);
        painter.drawStaticText(text - QPoint(1, 1), text_);
        painter.setPen(raised ? shadow : edge);
        painter.drawStaticText(text + QPoint(1, 1), text_);
    }
    painter.setPen(color_);
    painter.drawStaticText(text, text_);
}

}  // namespace norvaly::platform
