#pragma once
// SettingsWindow: the settings window, with its General, Sound and About pages (app/SettingsPages).
// It owns the idle timer, the countdown window while there is one, the tray icon and its menu
// (app/TrayMenu), the Alt+S hot key and the alarm player (app/AlarmPlayer); it loads config.ini on
// its first showing and writes it on OK. Closing it only hides it.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/AppServices.h"
#include "app/IdleMonitor.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/TrayMenu.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;

namespace norvaly {
namespace platform {
class NativeEvents;
class TRzURLLabel;
struct TMessage;
}  // namespace platform

class AlarmPlayer;
class CountdownWindow;
class IdleTimer;
class PowerOffLines;
class SoundFileField;
class TDXAudioOut;
class TMP3In;
class TWaveIn;

class SettingsWindow : public QWidget, public IdleMonitorHost {
    Q_OBJECT
  public:
    explicit SettingsWindow(AppServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The saved settings, and where they are kept: config.ini beside a copy of the program in a
    // folder of its own, the user's own file for an installed one, with the administrator's files
    // below either (app/SettingsStore.h).
    const Settings& CurrentSettings() const { return settings_; }
    std::string ConfigFileName() const;  // beside the program
    // The directory of the executable, with its trailing separator.
    std::string ExeDirectory() const;

    void SetShowHint(bool showHint) { showHint_ = showHint; }
    CountdownWindow* Countdown() const { return countdownWindow_.get(); }
    // The hot key's identifier: the integer atom of "s" less 0xC000.
    std::int32_t HotKeyId() const { return hotKeyId_; }

    // Handlers.
    void FormShow();
    void LoadSettings();
    void SaveSettings();
    void OkClick();
    void CancelClick();
    void HelpClick();
    void CheckBoxShowIconClick();
    void CheckBoxEnableSoundClick();
    void btnBrowseClick();
    void btnPlayClick();
    void TrackBarVolumeChange();
    void RzURLLabel1Click();
    void RzURLLabel2Click();
    void ShowMainWindowClick();
    void Help1Click();
    void Hide1Click();
    void Exit1Click();
    void Tick();
    void wmhotkeyhandle(platform::TMessage& message);
    void WMApp(platform::TMessage& message);

    // IdleMonitorHost
    bool ShowHint() const override { return showHint_; }
    bool HasCountdownWindow() const override;
    void CreateCountdownWindow() override;
    void DestroyCountdownWindow() override;
    void PlayItem(const std::string& path) override;  // the alarm
    void StopSound() override;
    bool Previewing() const override;
    bool SoundPlaying() const override;
    void ShowRefusal(const std::string& reason) override;
    void ClearRefusal() override;

    // The Preview button's state as its English caption: "&Preview", or "&Stop" while a preview is on.
    std::string PreviewCaption() const;
    TrayMenu& Tray() const { return *tray_; }

    // Controls and components, owned by the window.
    QPushButton* Ok;
    QPushButton* Cancel;
    QPushButton* Help;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    // General
    QLabel* Label1;
    QLabel* Label2;
    QComboBox* cbTime;
    QCheckBox* CheckBoxShowHint;
    QCheckBox* CheckBoxShowIcon;
    QLabel* Label4;
    QLabel* LabelIdleUnavailable;  // shown only where idle time cannot be measured
    QLabel* LabelHoldOff;          // shown while the desktop is asked to stay awake
    QLabel* LabelLockedGeneral;    // shown while the administrator fixes a setting of the page
    QLabel* LabelNoTray;           // shown where there is no tray to dock in
    QLabel* LabelRefusal;          // shown while logind refuses power-off
    // Sound
    QLabel* Label3;
    QCheckBox* CheckBoxEnableSound;
    QLabel* LabelSoundFile;
    QLineEdit* edtFilePath;
    QCheckBox* CheckBoxLoop;
    QPushButton* btnBrowse;
    QPushButton* btnPlay;
    QLabel* LabelSetVolume;
    QSlider* TrackBarVolume;
    QLabel* LabelLockedSound;
    // About
    QLabel* Label6;
    platform::TRzURLLabel* RzURLLabel1;
    platform::TRzURLLabel* RzURLLabel2;
    // Components
    QTimer* Timer;  // OpenDialog1 is made by each Browse click
    // The alarm player's components: the output (device 0) and its two inputs.
    TDXAudioOut* DXAudioOut1;
    TWaveIn* WaveIn1;
    TMP3In* MP3In1;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;  // FormClose

  private:
    // Brings the window, with its frame, wholly onto one screen that is there now (monitors come and
    // go while it is hidden); a window already wholly on one stays where it is.
    void FitOnScreen();
    void FormClose();
    void ShellOpen(const std::string& target);
    void ShowHoldOff();
    void ShowLocks();  // disables what the administrator fixed

    AppServices services_;
    double scale_ = 1.0;          // how much the designed layout is stretched for our fonts
    bool fitWhenFramed_ = false;  // placed for a guessed frame: placed again for the real one
    Settings settings_;
    SettingsLocks locks_;
    bool showHint_ = true;
    bool formShowPending_ = true;  // the show handler is still assigned
    std::int32_t hotKeyId_ = 0;
    std::unique_ptr<SoundFileField> soundFile_;  // edtFilePath's path, as bytes
    std::unique_ptr<CountdownWindow> countdownWindow_;
    std::string refusal_;  // the reason logind refused power-off, while it stands
    std::unique_ptr<IdleMonitor> monitor_;
    std::unique_ptr<IdleTimer> idleTimer_;
    std::unique_ptr<platform::NativeEvents> nativeEvents_;
    std::unique_ptr<TrayMenu> tray_;
    std::unique_ptr<PowerOffLines> lines_;
    // Last, so that the audio goes (and the output stops) first.
    std::unique_ptr<AlarmPlayer> alarm_;
};

}  // namespace norvaly
