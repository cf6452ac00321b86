/*
 * A widget that is its own IdleMonitorHost: through that interface a monitor reads the hint flag
 * and the preview caption, while the countdown and sound calls do nothing here.
 */
#pragma once
// TMainForm: the settings window and owner of the idle timer.
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/AppServices.h"
#include "app/IdleMonitor.h"
#include "app/Settings.h"

namespace norvaly {

class TMainForm : public QWidget, public IdleMonitorHost {
    Q_OBJECT
public:
    explicit TMainForm(AppServices services, QWidget* parent = nullptr);
    ~TMainForm() override;

    void TimerTimer();

    // IdleMonitorHost
    bool ShowHint() const override { return showHint_; }
    bool HasCountdownWindow() const override { return false; }
    void CreateCountdownWindow() override {}
    void DestroyCountdownWindow() override {}
    void PlayItem(const std::string&) override {}
    void StopSound() override {}
    std::string PreviewCaption() const override { return "&Preview"; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    AppServices services_;
    Settings settings_;
    bool showHint_ = true;
    bool formShowPending_ = true;
    QTimer Timer;
    // Declared last and so destroyed first, while the timer, the settings and the services above
    // still exist.
    std::unique_ptr<IdleMonitor> monitor_;
};

}  // namespace norvaly
