#pragma once
// TRzLabel: a one-line label whose text may be drawn raised or recessed, with a light edge
// and a shadow. The countdown repaints one every second: the caption is laid out once, when it
// or the font changes, not at each of its three drawings.
#include <QColor>
#include <QStaticText>
#include <QString>
#include <QWidget>

namespace norvaly::platform {

enum class TextStyle { tsNone, tsRaised, tsRecessed };

class TRzLabel : public QWidget {
    Q_OBJECT
  public:
    explicit TRzLabel(const QString& caption = {}, QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    TextStyle Style() const { return style_; }
    void SetTextStyle(TextStyle style);
    // A softer shadow, for text on a light face.
    bool LightTextStyle() const { return light_; }
    void SetLightTextStyle(bool light);

    QColor TextColor() const { return color_; }
    void SetTextColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString caption_;
    QStaticText text_;  // caption_ laid out in the widget's font
    TextStyle style_ = TextStyle::tsNone;
    bool light_ = false;
    QColor color_;
};

}  // namespace norvaly::platform
