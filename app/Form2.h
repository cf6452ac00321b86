#pragma once
// TForm2: the countdown window of the last minute before power-off. It counts from 60 to 0,
// one step a second, from the moment it is shown; the idle tick creates and destroys it.
#include <QWidget>
#include <cstdint>

class QLabel;
class QTimer;

namespace norvaly {
namespace platform {
class TRzFormShape;
class TRzLabel;
}  // namespace platform

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    std::int32_t CountdownSeconds() const { return countdownSeconds_; }

    // logind refused power-off: the line says so (`reason` in words) instead of the count, until
    // ClearRefusal brings the count back.
    void ShowRefusal(const QString& reason);
    void ClearRefusal();

    // Handlers, public so that tests can step the count without waiting.
    void RzFormShape1FormShow();
    void Timer1Timer();

    // Controls, owned by the window.
    QLabel* Label1;
    platform::TRzLabel* RzLabelTimeLeft;
    QLabel* Label2;
    QTimer* Timer1;
    platform::TRzFormShape* RzFormShape1;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Centre();

    std::int32_t countdownSeconds_ = 60;
    bool started_ = false;  // the count has begun
    bool centred_ = false;
    int label1Left_ = 0;  // where the first text starts while the count shows
};

}  // namespace norvaly
