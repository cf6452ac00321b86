#include "app/MainForm.h"

#include <QShowEvent>

#include "platform/session/WindowClass.h"

namespace norvaly {

TMainForm::TMainForm(AppServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Norvaly "));
    resize(435, 297);
    monitor_ = std::make_unique<IdleMonitor>(settings_, *this, services_.IdleMilliseconds, services_.PowerOff);
    connect(&Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
}

TMainForm::~TMainForm() = default;

void TMainForm::showEvent(QShowEvent* event) {
    // A second start finds the running instance by this class.
    platform::SetWindowClass(*this, "TMainForm");
    QWidget::showEvent(event);
    if (formShowPending_) {
        formShowPending_ = false;
        FormShow();
    }
}

void TMainForm::FormShow() {
    Timer.setInterval(100);
    Timer.start();
}

void TMainForm::TimerTimer() { monitor_->TimerTimer(); }

}  // namespace norvaly
