#include "app/SettingsWindow.h"

#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/AlarmPlayer.h"
#include "app/CountdownNotification.h"
#include "app/CountdownWindow.h"
#include "app/ExceptionHandler.h"
#include "app/IdleTimer.h"
#include "app/PowerOffLines.h"
#include "app/ProductInfo.h"
#include "app/SettingsPages.h"
#include "app/SettingsStore.h"
#include "app/SettingsTexts.h"
#include "app/SoundFileField.h"
#include "app/TrayMenu.h"
#include "app/resources/Icon.h"
#include "platform/x11/HotKey.h"
#include "platform/idle/IdleHoldOff.h"
#include "platform/idle/IdleSourceChooser.h"
#include "platform/x11/NativeEvents.h"
#include "platform/desktop/ShellOpen.h"
#include "platform/x11/WindowClass.h"
#include "platform/widgets/RzTrayIcon.h"
#include "platform/widgets/RzURLLabel.h"
#include "platform/widgets/ScreenFit.h"

namespace norvaly {
namespace {

constexpr std::uint32_t kHotKeyVirtualKey = 0x53;  // S

template <class Handler>
auto Slot(Handler handler) {
    return [handler](auto&&...) { Guarded(handler); };
}

}  // namespace

SettingsWindow::SettingsWindow(AppServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      services_(std::move(services)),
      hotKeyId_(0x73 - 0xC000) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Norvaly "));
    setWindowIcon(NorvalyIcon());
    // Only "Exit" ends the program; closing the last window (or a message box) must not.
    QApplication::setQuitOnLastWindowClosed(false);

    alarm_ = std::make_unique<AlarmPlayer>(services_.Sound, *this, [this] { return TrackBarVolume->value(); });
    DXAudioOut1 = &alarm_->Output();
    WaveIn1 = &alarm_->WaveInput();
    MP3In1 = &alarm_->Mp3Input();

    scale_ = SettingsPages::Build(*this, services_.IdleTimeAvailable);
    soundFile_ = std::make_unique<SoundFileField>(*edtFilePath);

    tray_ = std::make_unique<TrayMenu>(*this, services_.Pause,
                                       TrayMenu::Handlers{.Show = [this] { ShowMainWindowClick(); },
                                                          .Help = [this] { Help1Click(); },
                                                          .Hide = [this] { Hide1Click(); },
                                                          .Exit = [this] { Exit1Click(); }});
    lines_ = std::make_unique<PowerOffLines>(*LabelHoldOff, *LabelRefusal, *tray_->RzTrayIcon1);

    connect(Ok, &QPushButton::clicked, this, Slot([this] { OkClick(); }));
    connect(Cancel, &QPushButton::clicked, this, Slot([this] { CancelClick(); }));
    connect(Help, &QPushButton::clicked, this, Slot([this] { HelpClick(); }));
    // A check box or the track bar changed from code runs its handler too, when the state changes.
    connect(CheckBoxShowIcon, &QCheckBox::toggled, this, Slot([this] { CheckBoxShowIconClick(); }));
    connect(CheckBoxEnableSound, &QCheckBox::toggled, this, Slot([this] { CheckBoxEnableSoundClick(); }));
    connect(btnBrowse, &QPushButton::clicked, this, Slot([this] { btnBrowseClick(); }));
    connect(btnPlay, &QPushButton::clicked, this, Slot([this] { btnPlayClick(); }));
    connect(TrackBarVolume, &QSlider::valueChanged, this, Slot([this] { TrackBarVolumeChange(); }));
    RzURLLabel1->OnClick = Slot([this] { RzURLLabel1Click(); });
    RzURLLabel2->OnClick = Slot([this] { RzURLLabel2Click(); });

    monitor_ = std::make_unique<IdleMonitor>(settings_, *this, services_.IdleMilliseconds, services_.PowerOff,
                                             services_.WithdrawPowerOff, services_.TickCount);
    monitor_->SetReadingsLag(services_.IdleReadingLags);
    monitor_->SetConfirmIdle(services_.ConfirmIdle);
    monitor_->SetPowerOffAnswers(services_.TakePowerOffAnswer);
    if (services_.WatchIdle && services_.IdleNewsDescriptor >= 0) {
        monitor_->SetIdleWatch(services_.WatchIdle);  // news comes through the idle timer
    }
    idleTimer_ = std::make_unique<IdleTimer>(*this, *monitor_, services_.IdleMilliseconds,
                                             services_.IdleNewsDescriptor, [this] { Tick(); });
    Timer = idleTimer_->Timer;
    if (services_.HoldOff != nullptr) {
        // A hold that begins or ends is acted on by the next tick, 100 ms away at most.
        services_.HoldOff->SetOnChange([this] {
            ShowHoldOff();
            idleTimer_->Arm(IdleMonitor::kTickMs);
        });
    }
    nativeEvents_ = std::make_unique<platform::NativeEvents>(*this, [this](platform::TMessage& message) {
        Guarded([&] {
            if (message.Msg == platform::WM_HOTKEY) {
                wmhotkeyhandle(message);
            } else if (message.Msg == platform::WM_APP) {
                WMApp(message);
            }
        });
    });

    // Centred the first time; later showings keep the place while it is on a screen.
    const QRect area = platform::PrimaryArea();
    if (!area.isEmpty()) {
        SettingsPages::LayOutWithin(*this, scale_, area.size().shrunkBy(platform::FrameMarginsOf(*this)));
        setGeometry(QRect(area.center() - QPoint(width() / 2, height() / 2), size()));
        FitOnScreen();
    }
}

SettingsWindow::~SettingsWindow() {
    if (services_.HoldOff != nullptr) {
        services_.HoldOff->SetOnChange({});
    }
}

void SettingsWindow::FitOnScreen() {
    const QList<QRect> areas = platform::AvailableAreas();
    if (areas.isEmpty()) {
        return;
    }
    const QMargins frame = platform::FrameMarginsOf(*this);
    fitWhenFramed_ = !platform::FrameKnown(*this);
    const QRect area = platform::AreaFor(geometry().marginsAdded(frame), areas, platform::PrimaryArea());
    SettingsPages::LayOutWithin(*this, scale_, area.size().shrunkBy(frame));
    const QRect framed = geometry().marginsAdded(frame);
    if (!platform::WhollyOnOne(framed, areas)) {
        // Placed by its inside: the frame's corner would mean nothing to a window not yet framed,
        // and Qt takes it for the inside's until it knows the frame.
        setGeometry(platform::FitInto(framed, area).marginsRemoved(frame));
    }
}

std::string SettingsWindow::ExeDirectory() const {
    const auto& path = services_.ExePath;
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SettingsWindow::ConfigFileName() const {
    return ExeDirectory() + "config.ini";
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // Qt writes its own window class each time it makes the native window; other starts of the
    // program find this window by ours.
    platform::SetWindowClass(*this, "TMainForm");
    QWidget::showEvent(event);
    if (formShowPending_) {
        formShowPending_ = false;
        Guarded([this] { FormShow(); });
    }
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // By the time the window manager activates the window it has framed it: a place chosen for a
    // guessed frame is chosen again for the real one (a cut window may then grow to its room).
    if (event->type() == QEvent::ActivationChange && fitWhenFramed_ && isActiveWindow() &&
        platform::FrameKnown(*this)) {
        FitOnScreen();
    }
}

void SettingsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hidden is how the window spends most of the day: its pixels (an image as large as the window,
    // shared with the X server) go until it is shown again, when Qt sizes them to the window and
    // paints it afresh.
    if (QBackingStore* store = backingStore()) {
        store->resize(QSize(1, 1));
    }
}

void SettingsWindow::FormShow() {
    nativeEvents_->RegisterHotKey(hotKeyId_, platform::MOD_ALT, kHotKeyVirtualKey);
    Timer->setInterval(static_cast<int>(IdleMonitor::kTickMs));
    idleTimer_->ListenForNews();
    PageControl1->setCurrentIndex(0);
    // The timer starts only once the settings are known: a config.ini that exists but cannot be
    // read must not arm a period it did not ask for. The watch then stays off until OK saves.
    std::exception_ptr loadFailure;
    try {
        LoadSettings();
        idleTimer_->Begin();
        Timer->start();
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (settings_.ShowTrayIcon) {
        tray_->RzTrayIcon1->SetEnabled(true);
    }
    // Looked at once: a desktop seldom gains or loses its tray while the program runs.
    LabelNoTray->setVisible(!QSystemTrayIcon::isSystemTrayAvailable());
    SettingsPages::StackGeneralNotes(*this, scale_);
    if (loadFailure) {
        std::rethrow_exception(loadFailure);  // "Unable to read ..." in the exception box
    }
}

void SettingsWindow::LoadSettings() {
    const StoredSettings stored = SettingsStore(ExeDirectory()).Load();
    locks_ = stored.Locks;
    settings_.PowerOffMinutes = stored.Values.PowerOffMinutes;
    const auto period = std::find(kPeriodMinutes.begin(), kPeriodMinutes.end(), settings_.PowerOffMinutes);
    if (period != kPeriodMinutes.end()) {
        cbTime->setCurrentIndex(static_cast<int>(period - kPeriodMinutes.begin()));
    }
    showHint_ = stored.ShowHint;
    CheckBoxShowHint->setChecked(showHint_);
    settings_.ShowTrayIcon = stored.Values.ShowTrayIcon;
    CheckBoxShowIcon->setChecked(settings_.ShowTrayIcon);
    settings_.SoundEnabled = stored.Values.SoundEnabled;
    CheckBoxEnableSound->setChecked(settings_.SoundEnabled);
    settings_.LoopSound = stored.Values.LoopSound;
    CheckBoxLoop->setChecked(settings_.LoopSound);
    settings_.SoundFile = stored.Values.SoundFile;
    soundFile_->Set(settings_.SoundFile);
    if (!settings_.SoundFile.empty()) {
        LabelSoundFile->setEnabled(true);
    }
    settings_.VolumeLevel = stored.Values.VolumeLevel;
    TrackBarVolume->setValue(settings_.VolumeLevel);  // clamps to -2000..0
    ShowLocks();
}

void SettingsWindow::SaveSettings() {
    // All or nothing: the watch goes on with the old values unless the whole file was written.
    StoredSettings stored{settings_, showHint_, locks_};
    Settings& v = stored.Values;
    const int period = cbTime->currentIndex();
    if (period >= 0 && period < static_cast<int>(kPeriodMinutes.size())) {
        v.PowerOffMinutes = kPeriodMinutes[static_cast<std::size_t>(period)];
    }
    stored.ShowHint = CheckBoxShowHint->isChecked();
    v.ShowTrayIcon = CheckBoxShowIcon->isChecked();
    v.SoundEnabled = CheckBoxEnableSound->isChecked();
    if (v.SoundEnabled) {
        v.LoopSound = CheckBoxLoop->isChecked();
        v.SoundFile = soundFile_->Path();
        v.VolumeLevel = TrackBarVolume->value();
    }
    KeepLockedValues(stored, StoredSettings{settings_, showHint_, locks_});
    SettingsStore(ExeDirectory()).Save(stored);
    settings_ = v;
    showHint_ = stored.ShowHint;
}

void SettingsWindow::ShowLocks() {
    cbTime->setEnabled(!locks_[SettingKey::Time]);
    CheckBoxShowHint->setEnabled(!locks_[SettingKey::ShowHint]);
    CheckBoxShowIcon->setEnabled(!locks_[SettingKey::ShowIcon]);
    tray_->Hide1->setEnabled(!locks_[SettingKey::ShowIcon]);
    CheckBoxEnableSound->setEnabled(!locks_[SettingKey::EnableSound]);
    // The sound's controls otherwise follow the check box (CheckBoxEnableSoundClick).
    for (const auto& [key, control] : {std::pair<SettingKey, QWidget*>{SettingKey::Loop, CheckBoxLoop},
                                       {SettingKey::FilePath, btnBrowse},
                                       {SettingKey::VolumeLevel, TrackBarVolume}}) {
        if (locks_[key]) {
            control->setEnabled(false);
        }
    }
    LabelLockedGeneral->setVisible(locks_[SettingKey::Time] || locks_[SettingKey::ShowHint] ||
                                   locks_[SettingKey::ShowIcon]);
    SettingsPages::StackGeneralNotes(*this, scale_);
    LabelLockedSound->setVisible(locks_[SettingKey::EnableSound] || locks_[SettingKey::Loop] ||
                                 locks_[SettingKey::FilePath] || locks_[SettingKey::VolumeLevel]);
}

void SettingsWindow::OkClick() {
    SaveSettings();  // a failure leaves the window open
    // A watch left off by an unreadable file begins with what was just saved; a running one
    // counts the new settings from the next tick.
    idleTimer_->Begin();
    idleTimer_->Arm(IdleMonitor::kTickMs);
    hide();
}

void SettingsWindow::CancelClick() {
    hide();
}

void SettingsWindow::HelpClick() {
    ShellOpen(ExeDirectory() + "Help.htm");
}

void SettingsWindow::CheckBoxShowIconClick() {
    tray_->RzTrayIcon1->SetEnabled(CheckBoxShowIcon->isChecked());
}

void SettingsWindow::CheckBoxEnableSoundClick() {
    const bool on = CheckBoxEnableSound->isChecked();
    // What the administrator fixed stays as it is, whatever the sound's state.
    edtFilePath->setEnabled(on);
    CheckBoxLoop->setEnabled(on && !locks_[SettingKey::Loop]);
    btnBrowse->setEnabled(on && !locks_[SettingKey::FilePath]);
    btnPlay->setEnabled(on);
    if (!on || !settings_.SoundFile.empty()) {
        LabelSoundFile->setEnabled(on);
    }
    TrackBarVolume->setEnabled(on && !locks_[SettingKey::VolumeLevel]);
    LabelSetVolume->setEnabled(on);
}

void SettingsWindow::btnBrowseClick() {
    if (soundFile_->Browse(*this)) {
        LabelSoundFile->setEnabled(true);
    }
}

void SettingsWindow::btnPlayClick() {
    if (alarm_->Previewing()) {
        alarm_->StopPreview();
    } else {
        alarm_->StartPreview(soundFile_->Path(), settings_.LoopSound);  // the saved setting, not the check box
    }
    QFont f = btnPlay->font();
    f.setBold(alarm_->Previewing());
    btnPlay->setFont(f);
    btnPlay->setText(alarm_->Previewing() ? StopCaptionText() : PreviewCaptionText());
}

void SettingsWindow::TrackBarVolumeChange() {
    alarm_->SetVolume(TrackBarVolume->value());  // no effect while nothing plays
}

void SettingsWindow::RzURLLabel1Click() {
    ShellOpen(kProductWebPage);
}

void SettingsWindow::RzURLLabel2Click() {
    ShellOpen(std::string("Mailto: ") + kSupportMailAddress);
}

void SettingsWindow::ShowMainWindowClick() {
    formShowPending_ = false;  // the show handler is removed: FormShow never runs again
    hide();
    FitOnScreen();
    show();
    raise();
    activateWindow();
}

void SettingsWindow::Help1Click() {
    HelpClick();
}

void SettingsWindow::Hide1Click() {
    tray_->RzTrayIcon1->SetEnabled(false);
    CheckBoxShowIcon->setChecked(false);
}

void SettingsWindow::Exit1Click() {
    QCoreApplication::exit(0);
}

void SettingsWindow::Tick() {
    // Should the tick fail, the timer goes on at the tick's rate.
    idleTimer_->Arm(IdleMonitor::kTickMs);
    if (services_.HoldOff != nullptr) {
        // Other sessions count as in use while their last input lies within the period.
        services_.HoldOff->SetPeriod(std::chrono::minutes(std::max(0, settings_.PowerOffMinutes)));
    }
    monitor_->Tick();
    ShowHoldOff();
    idleTimer_->Arm(monitor_->NextTickMs());
}

void SettingsWindow::ShowHoldOff() {
    if (services_.HoldOff == nullptr) {
        return;
    }
    // Where idle time cannot be measured the line above says that nothing powers off anyway.
    lines_->ShowHoldOff(services_.IdleTimeAvailable ? services_.HoldOff->Current() : platform::IdleInhibition{},
                        services_.Pause);
}

void SettingsWindow::wmhotkeyhandle(platform::TMessage& message) {
    const auto modifiers = static_cast<std::uint32_t>(message.LParam) & 0xFFFF;
    const auto key = (static_cast<std::uint32_t>(message.LParam) >> 16) & 0xFFFF;
    if (modifiers == platform::MOD_ALT && key == kHotKeyVirtualKey) {
        message.Result = 1;
        ShowMainWindowClick();
    }
}

void SettingsWindow::WMApp(platform::TMessage&) {
    // A second start of the program asks for this window: without this, a user who has hidden
    // the tray icon and whose Alt+S is taken could never get the window back.
    ShowMainWindowClick();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    Guarded([this] { FormClose(); });
}

void SettingsWindow::FormClose() {
    alarm_->EndPreview();
    btnPlay->setText(PreviewCaptionText());  // the font stays as it is
    hide();
}

bool SettingsWindow::HasCountdownWindow() const {
    return countdownWindow_ != nullptr;
}

void SettingsWindow::CreateCountdownWindow() {
    countdownWindow_ = std::make_unique<CountdownWindow>();
    if (CountdownNotification* notification = services_.Notification) {
        connect(countdownWindow_.get(), &CountdownWindow::MessageChanged, this,
                [notification](const QString& message) { notification->Show(message); });
    }
    if (!refusal_.empty()) {
        countdownWindow_->ShowRefusal(RefusalReasonShown(refusal_));
    }
    countdownWindow_->show();
}

void SettingsWindow::ShowRefusal(const std::string& reason) {
    refusal_ = reason;
    if (countdownWindow_) {
        countdownWindow_->ShowRefusal(RefusalReasonShown(reason));
    }
    lines_->ShowRefusal(RefusalReasonShown(reason));
}

void SettingsWindow::ClearRefusal() {
    refusal_.clear();
    if (countdownWindow_) {
        countdownWindow_->ClearRefusal();
    }
    lines_->ClearRefusal();
}

void SettingsWindow::DestroyCountdownWindow() {
    countdownWindow_.reset();
    if (services_.Notification != nullptr) {
        services_.Notification->Withdraw();
    }
}

void SettingsWindow::PlayItem(const std::string& path) {
    alarm_->PlayAlarm(path, settings_.LoopSound);
}

void SettingsWindow::StopSound() {
    alarm_->Stop();
}

bool SettingsWindow::SoundPlaying() const {
    return alarm_->Playing();
}

bool SettingsWindow::Previewing() const {
    return alarm_->Previewing();
}

std::string SettingsWindow::PreviewCaption() const {
    return alarm_->Previewing() ? "&Stop" : "&Preview";
}

void SettingsWindow::ShellOpen(const std::string& target) {
    if (services_.ShellOpen) {
        services_.ShellOpen(target);
    } else {
        platform::ShellOpen(target);
    }
}

}  // namespace norvaly