// Program entry: one running instance per session. A second start hands over to the running
// one (wakes its hidden settings window, brings it forward) and ends without a window of its own.
#include <QApplication>
#include <QDBusConnection>
#include <QMetaObject>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/CountdownNotification.h"
#include "app/MainForm.h"
#include "app/resources/Icon.h"
#include "platform/core/Synchronize.h"
#include "platform/core/Tick.h"
#include "platform/desktop/DBusNotifications.h"
#include "platform/power/Login1ExitSession.h"
#include "platform/power/PowerOff.h"
#include "platform/power/ProcessTokenApi.h"
#include "platform/session/DBusIdleInhibitors.h"
#include "platform/session/IdleHoldOff.h"
#include "platform/session/IdleSourceChooser.h"
#include "platform/session/LastInput.h"
#include "platform/session/NamedMutex.h"
#include "platform/session/ProcessPath.h"
#include "platform/session/SessionIdleSourceFactory.h"
#include "platform/session/SingleInstance.h"
#include "platform/session/X11Display.h"
#include "platform/session/X11LastInput.h"
#include "platform/session/X11TopLevelWindows.h"

namespace {

namespace platform = norvaly::platform;

int RunInstance(char* programName, platform::X11DisplayPtr display) {
    platform::SystemTickCounter ticks;
    platform::ProcessTokenApi token;
    platform::Login1ExitSession exitSession;

    norvaly::AppServices services;
    services.ExePath = platform::OwnExecutablePath();
    services.PowerOff = [&] { platform::PowerOff(token, exitSession); };
    services.WithdrawPowerOff = [&] { exitSession.WithdrawRequest(); };

    // The program takes no arguments, and Qt must not act on its own options either: "-display"
    // or "-platform" would put the window elsewhere than the display the lock was taken for.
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

    // The idle source of this session (after the application object: Mutter is asked over
    // QtDBus). The X screen saver is trusted only in an X11 session; on Wayland it would miss
    // input to native windows. Without a trustworthy source the idle time reads 0.
    platform::SessionIdleSourceFactory idleSources(
        ticks, [&]() -> std::unique_ptr<platform::LastInputSource> {
            auto x11 = std::make_unique<platform::X11LastInput>(std::move(display), ticks);
            if (!x11->Available()) {
                return nullptr;
            }
            return x11;
        });
    const platform::ChosenIdleSource idle =
        platform::ChooseIdleSource(platform::SessionEnvironment::FromProcess(), idleSources);
    // While the desktop is asked to stay awake (logind, GNOME, KDE/Xfce) the idle time reads 0.
    const std::unique_ptr<platform::IdleHoldOff> holdOff = platform::OpenDesktopHoldOff(ticks);
    services.IdleMilliseconds = [&] {
        return holdOff->Apply(platform::IdleMilliseconds(*idle.Source, ticks));
    };
    services.IdleTimeAvailable = idle.Available();
    services.TickCount = [&] { return ticks.Now(); };
    services.IdleNewsDescriptor = idle.Source->NewsDescriptor();
    services.IdleReadingLags = idle.Kind == platform::IdleSourceKind::MutterIdleMonitor;
    services.HoldOff = holdOff.get();
    // The countdown also as a notification, where a notification server runs.
    norvaly::CountdownNotification notification(
        std::make_unique<platform::DBusNotifications>(QDBusConnection::sessionBus(), QStringLiteral("Norvaly"),
                                                      QStringLiteral("norvaly"), QStringLiteral("norvaly")));
    services.Notification = &notification;
    norvaly::TMainForm form(std::move(services));
    form.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    // A sound device whose pipe reader has gone must fail as a device, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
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
    // cannot be made at all still lets the program run.
    platform::NamedMutex oneCopy(platform::SessionLockDirectory(), platform::kOneCopyMutexName,
                                 platform::DisplaySessionKey(displayName));
    if (oneCopy.WaitForSingleObject() == platform::WAIT_TIMEOUT) {
        const std::string exePath = platform::OwnExecutablePath();
        platform::X11TopLevelWindows windows(*display);
        platform::HandOverToRunningInstance(windows, exePath);
        return 0;
    }
    static char fallbackName[] = "norvaly";
    return RunInstance(argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, std::move(display));
}
