// Program entry: one running instance per user and display. A later start carries its command
// line to the running one (RunningInstance.h) and ends without a window of its own.
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QMetaObject>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/ControlService.h"
#include "app/DesktopNotes.h"
#include "app/CountdownNotification.h"
#include "app/SessionIdle.h"
#include "app/SettingsWindow.h"
#include "app/Translations.h"
#include "app/ProductInfo.h"
#include "app/RunningInstance.h"
#include "app/resources/Icon.h"
#include "platform/core/Synchronize.h"
#include "platform/core/Tick.h"
#include "platform/desktop/DBusNotifications.h"
#include "platform/logind/Login1PowerOff.h"
#include "platform/desktop/GlobalShortcutPortal.h"
#include "platform/idle/IdleHoldOff.h"
#include "platform/x11/NamedMutex.h"
#include "platform/idle/PauseHoldOff.h"
#include "platform/x11/ProcessPath.h"
#include "platform/desktop/SessionBus.h"
#include "platform/x11/SingleInstance.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11TopLevelWindows.h"

namespace {

namespace platform = norvaly::platform;

// What a later start may ask of this instance over the session bus.
std::unique_ptr<norvaly::ControlService> PublishControl(norvaly::SettingsWindow& form, norvaly::SessionIdle& idle,
                                                         const std::string& sessionKey) {
    platform::PauseHoldOff& pause = idle.Pause();
    norvaly::ControlHandlers handlers;
    handlers.Show = [&form] { form.ShowMainWindowClick(); };
    handlers.Pause = [&pause](std::uint32_t seconds) { pause.Start(seconds * 1000); };
    handlers.Resume = [&pause] { pause.Stop(); };
    handlers.Quit = [&form] { form.Exit1Click(); };
    handlers.Status = [&form, &idle, &pause, sessionKey] {
        norvaly::InstanceStatus status;
        status.Version = norvaly::kProductVersion;
        status.Pid = static_cast<std::uint32_t>(getpid());
        status.Display = sessionKey;
        status.PeriodMinutes = form.CurrentSettings().PowerOffMinutes;
        status.IdleTimeAvailable = idle.Available();
        status.IdleSeconds = idle.Read() / 1000;
        const platform::IdleInhibition hold = idle.HoldOff().Current();
        status.Holders = hold.Holders;
        // The pause holds without a name; it has a line of its own.
        status.HeldOff = hold.Inhibited && !(pause.Active() && hold.Holders.empty());
        if (pause.Active()) {
            status.PausedUntil =
                std::chrono::duration_cast<std::chrono::seconds>(pause.EndsAt().time_since_epoch()).count();
        }
        return status;
    };
    auto control = std::make_unique<norvaly::ControlService>(QDBusConnection::sessionBus(), std::move(handlers));
    if (!control->Publish()) {
        std::fputs(
            "norvaly: the session bus refused the control service; later starts can only show the "
            "window\n",
            stderr);
    }
    return control;
}

// On Wayland the X11 grab of Alt+S works only inside X11 windows: ask the desktop's portal
// for the key, where its backend offers it. The General page says which. Null elsewhere.
std::unique_ptr<platform::GlobalShortcutPortal> AskPortalForHotKey(norvaly::SettingsWindow& form) {
    const auto session = platform::SessionEnvironment::FromProcess();
    if (!norvaly::IsWaylandSession(session) || !platform::SessionBusExists()) {
        return nullptr;
    }
    auto shortcut = std::make_unique<platform::GlobalShortcutPortal>(
        QDBusConnection::sessionBus(), QStringLiteral("show"), QStringLiteral("Show the Norvaly settings window"),
        QStringLiteral("ALT+s"), [&form] { form.ShowMainWindowClick(); });
    shortcut->SetOnStateChange([&form, session, portal = shortcut.get()] {
        form.Label4->setText(norvaly::HotKeyNote(
            session, portal->CurrentState() == platform::GlobalShortcutPortal::State::Bound));
    });
    shortcut->Start();
    return shortcut;
}

int RunInstance(char* programName, platform::X11DisplayPtr display, const std::string& sessionKey,
                std::uint32_t pauseSeconds) {
    platform::SystemTickCounter ticks;
    platform::Login1PowerOff powerOff;

    norvaly::AppServices services;
    services.ExePath = platform::OwnExecutablePath();
    services.PowerOff = [&] { powerOff.Send(); };
    services.WithdrawPowerOff = [&] { powerOff.Withdraw(); };
    services.TakePowerOffAnswer = [&] { return powerOff.TakeAnswer(); };

    // Qt must not act on its own options: "-display" or "-platform" would put the window elsewhere
    // than the display the lock was taken for (the command line refuses them anyway).
    int qtArgc = 1;
    char* qtArgv[] = {programName, nullptr};
    // The window class, the hot key and the hand-over are X11: on a Wayland session Qt would
    // otherwise pick its wayland plugin, and they would silently stop working. A platform the
    // user chose is kept.
    const bool pinPlatform = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (pinPlatform) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(qtArgc, qtArgv);
    if (pinPlatform) {
        // Read once by the application object; programs opened from the window (xdg-open and what it
        // starts) choose their own.
        qunsetenv("QT_QPA_PLATFORM");
    }
    QApplication::setApplicationName(QStringLiteral("Norvaly"));
    const std::string& exePath = services.ExePath;
    const norvaly::Translations translations(
        norvaly::UserLanguages([](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr ? std::string(value) : std::string();
        }),
        norvaly::TranslationFolders(exePath.substr(0, exePath.find_last_of('/') + 1)));
    QApplication::setWindowIcon(norvaly::NorvalyIcon());

    // Calls queued for the main thread (the sound output's event deliveries) run from the Qt loop.
    // The hook goes before the application object does, after the window and its output.
    platform::SetWakeMainThread([] {
        QMetaObject::invokeMethod(
            qApp, [] { platform::CheckSynchronize(); }, Qt::QueuedConnection);
    });
    struct WakeHookReset {
        ~WakeHookReset() { platform::SetWakeMainThread({}); }
    } wakeHookReset;

    // The idle side (after the application object: Mutter is asked over QtDBus).
    norvaly::SessionIdle idle(ticks, std::move(display), pauseSeconds);
    idle.Fill(services);
    // The countdown also as a notification, where a notification server runs.
    norvaly::CountdownNotification notification(
        std::make_unique<platform::DBusNotifications>(QDBusConnection::sessionBus(), QStringLiteral("Norvaly"),
                                                      QStringLiteral("norvaly"), QStringLiteral("norvaly")));
    services.Notification = &notification;
    norvaly::SettingsWindow form(std::move(services));

    // Later starts talk to this one over the session bus (no bus is started for it).
    std::unique_ptr<norvaly::ControlService> control;
    if (platform::SessionBusExists()) {
        control = PublishControl(form, idle, sessionKey);
    }
    const std::unique_ptr<platform::GlobalShortcutPortal> shortcut = AskPortalForHotKey(form);
    form.show();
    const int status = QApplication::exec();
    control.reset();  // the name goes before the lock does
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A sound device whose pipe reader has gone must fail as a device, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Nothing that is not a known option starts the program.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const norvaly::Command command = norvaly::ParseCommandLine(arguments);
    switch (command.Action) {
        case norvaly::CommandAction::Help:
            std::fputs(norvaly::HelpText().c_str(), stdout);
            return 0;
        case norvaly::CommandAction::Version:
            std::fputs(norvaly::VersionText().c_str(), stdout);
            return 0;
        case norvaly::CommandAction::Refused:
            std::fprintf(stderr, "%s\n", command.Error.c_str());
            return norvaly::kUsageExitCode;
        default:
            break;
    }
    // Without a display Qt would abort; say plainly what is missing instead.
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == '\0') {
        std::fputs("norvaly: no X display (DISPLAY is not set); start Norvaly from an X11 desktop session.\n",
                   stderr);
        return 1;
    }
    platform::X11DisplayPtr display = platform::OpenX11Display(displayName);
    if (display == nullptr) {
        std::fprintf(
            stderr, "norvaly: cannot open the X display \"%s\"; start Norvaly from an X11 desktop session.\n",
            displayName);
        return 1;
    }

    // Held until the process ends. Only "held by another process" hands over: a lock that
    // cannot be made at all still lets the program run. Its name does not depend on where the
    // program is installed: one instance per user and display, whichever copy starts.
    const std::string sessionKey = platform::DisplaySessionKey(displayName);
    platform::NamedMutex oneCopy(platform::SessionLockDirectory(), platform::kOneCopyMutexName, sessionKey);
    std::uint32_t pauseSeconds = command.Action == norvaly::CommandAction::Pause ? command.PauseSeconds : 0;
    if (oneCopy.TryOwn() == platform::LockState::HeldElsewhere) {
        platform::X11TopLevelWindows windows(*display);
        const norvaly::RunningInstanceOutcome outcome = norvaly::ControlRunningInstance(
            command, oneCopy, sessionKey, windows, platform::OwnExecutablePath());
        if (outcome.ExitCode) {
            return *outcome.ExitCode;
        }
        pauseSeconds = outcome.PauseSeconds;  // taken over from an older version
    } else if (command.Action == norvaly::CommandAction::Status ||
               command.Action == norvaly::CommandAction::Resume ||
               command.Action == norvaly::CommandAction::Quit) {
        return norvaly::NoRunningInstance(command);
    }
    static char fallbackName[] = "norvaly";
    return RunInstance(argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, std::move(display),
                       sessionKey, pauseSeconds);
}
