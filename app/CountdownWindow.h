#pragma once
// CountdownWindow: the countdown window of the last minute before power-off. It counts from 60 to 0,
// one step a second, from the moment it is shown; the idle tick creates and destroys it.
//
// It is the one warning the user gets, so it is made to be seen and to take nothing: above every
// window (a fullscreen one too) in the way the window manager honours, never with the keyboard,
// on the monitor the user is at, in colours that read on the palette's face and in the user's
// font size, and announced to assistive technology as an alert whose name is the message.
#include <QString>
#include <QWidget>
#include <cstdint>

#include "platform/x11/OverlayKind.h"

class QLabel;
class QTimer;

namespace norvaly {
namespace platform {
class TRzFormShape;
class TRzLabel;
}  // namespace platform

class CountdownWindow : public QWidget {
    Q_OBJECT
  public:
    // Chooses the window kind for the running window manager.
    explicit CountdownWindow(QWidget* parent = nullptr);
    CountdownWindow(platform::OverlayKind kind, QWidget* parent);
    ~CountdownWindow() override;

    std::int32_t CountdownSeconds() const { return countdownSeconds_; }
    platform::OverlayKind Kind() const { return kind_; }

    // The whole message as the window says it: "This computer will power off in 59 seconds", or
    // the refusal while one is shown.
    QString Message() const;

    // Shows "Power-off was refused: <reason>" instead of the count until ClearRefusal (or the
    // window goes); the count goes on underneath.
    void ShowRefusal(const QString& reason);
    void ClearRefusal();

    // Handlers, public so that tests can step the count without waiting: the first showing starts
    // the count, each second's tick takes one off it.
    void StartCount();
    void Tick();

    // Controls, owned by the window.
    QLabel* Label1 = nullptr;
    platform::TRzLabel* RzLabelTimeLeft = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabelRefusal = nullptr;
    QTimer* Timer1 = nullptr;
    platform::TRzFormShape* RzFormShape1 = nullptr;

  signals:
    // The message changed (each second, and with a refusal); also once as the window is shown.
    void MessageChanged(const QString& message);

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void LayOut();
    void UseReadableColours();
    void PlaceWhereTheUserIs();
    void MessageHasChanged();

    platform::OverlayKind kind_;
    std::int32_t countdownSeconds_ = 60;
    QString refusal_;
    int shownHeight_ = 50;
    bool started_ = false;  // the count has begun
    bool centred_ = false;
    bool remapped_ = false;  // mapped again once to give the keyboard back
};

}  // namespace norvaly
