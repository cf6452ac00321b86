// How long the alarm holds up the main thread: the real settings window (SettingsWindow, with its own
// idle tick, countdown window and sound output on ALSA) driven by an idle time that the bench sets.
// Each tick of the window is timed from its timer event to the end of its handlers, the gaps
// between ticks are taken, and a 10 ms probe timer on the same thread shows how long the thread
// could run nothing else (its longest gap around a tick). Run by bench/alarm_stall.sh, which gives it a
// display, a null ALSA device and the sound files.
//
//   alarm_stall_bench DIR SOUND-FILE PLAY-SECONDS
//
// The period is 2 minutes and the idle time starts 2 s before the last minute; the alarm plays for
// PLAY-SECONDS, then the user comes back (stop); 2 s later the user leaves again and the same
// happens once more (a second start of the same file). Prints one line of "name value" pairs, in ms:
// per phase (start, restart, repeat, stop) the longest gap between ticks, stall and tick, and the
// yardsticks: the ordinary gap between ticks while the alarm plays, the probe's own gap on an idle
// thread.
// The power-off service is a counter (the program's power-off code is not even linked in).
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/SettingsWindow.h"
#include "audio/output/DXAudioOut.h"
#include "platform/core/Synchronize.h"
#include "platform/settings/IniFile.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvaly::rsPlaying;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

enum class Phase { Baseline, Start, Restart, Repeat, Stop, Other };

struct Tick {
    Clock::time_point begin, end;
    Phase phase;
};

// Times the window's tick: from the timer event reaching the timer to the end of the handlers
// connected to its timeout (ours is connected after the window's own).
class TickTimer : public QObject {
  public:
    explicit TickTimer(std::function<void()> before) : before_(std::move(before)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            before_();
        }
        return false;
    }

  private:
    std::function<void()> before_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: alarm_stall_bench DIR SOUND-FILE PLAY-SECONDS\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string sound = argv[2];
    const auto play = std::chrono::milliseconds(static_cast<int>(std::atof(argv[3]) * 1000));
    constexpr auto kLead = std::chrono::seconds(2);  // before the last minute, and after a stop
    constexpr auto kLastMinute = std::chrono::minutes(1);
    constexpr auto kGiveUp = std::chrono::seconds(20);  // an alarm that does not start or stop

    {
        norvaly::platform::TIniFile ini(dir + "/config.ini");
        ini.WriteInteger("General", "time", 2);
        ini.WriteBool("General", "showhint", true);
        ini.WriteBool("General", "showicon", false);
        ini.WriteBool("sound", "enablesound", true);
        ini.WriteBool("sound", "loop", false);
        ini.WriteString("sound", "filepath", sound);
        ini.WriteInteger("sound", "volumelevel", 0);
    }

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    norvaly::platform::SetWakeMainThread([] {
        QMetaObject::invokeMethod(
            qApp, [] { norvaly::platform::CheckSynchronize(); }, Qt::QueuedConnection);
    });
    struct WakeHookReset {
        ~WakeHookReset() { norvaly::platform::SetWakeMainThread({}); }
    } wakeHookReset;

    // The idle time: since the last input the bench pretends.
    Clock::time_point lastInput = Clock::now() - (kLastMinute - kLead);
    int powerOffs = 0;
    norvaly::AppServices services;
    services.ExePath = dir + "/norvaly";
    services.IdleMilliseconds = [&] {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastInput).count());
    };
    services.PowerOff = [&] { ++powerOffs; };
    services.WithdrawPowerOff = [] {};
    services.ShellOpen = [](const std::string&) {};

    norvaly::SettingsWindow form(std::move(services));
    form.show();
    form.close();  // as the user leaves it

    const auto playing = [&] { return form.DXAudioOut1->RunState() == rsPlaying; };

    // The state of the run, moved on by the probe.
    enum class Step { WaitStart, Playing, WaitStop, After } step = Step::WaitStart;
    int cycle = 0;
    Clock::time_point stepSince = Clock::now();
    bool userBack = false;

    std::vector<Clock::time_point> probes;
    std::vector<Tick> ticks;
    probes.reserve(4096);
    ticks.reserve(4096);
    bool tickWasPlaying = false;
    Clock::time_point tickBegin;
    TickTimer tickTimer([&] {
        tickBegin = Clock::now();
        tickWasPlaying = playing();
    });
    int namedCycle = -1;     // the last cycle whose start has been named
    bool endedPlaying = false;  // the alarm was playing when the last tick ended
    // A start of this cycle's alarm is its start (the first cycle) or its restart; any later one a
    // repeat of a sound that ended by itself.
    const auto startPhase = [&] {
        if (namedCycle == cycle) {
            return Phase::Repeat;
        }
        namedCycle = cycle;
        return cycle == 0 ? Phase::Start : Phase::Restart;
    };
    if (auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer"))) {
        timer->installEventFilter(&tickTimer);
        QObject::connect(timer, &QTimer::timeout, &form, [&] {
            const bool now = playing();
            // The alarm plays from the output's worker, which may begin only after the tick that
            // started it has returned: then it is the tick before the first one that begins with
            // the alarm playing.
            if (tickWasPlaying && !endedPlaying && !ticks.empty() && ticks.back().phase != Phase::Stop) {
                ticks.back().phase = startPhase();
            }
            endedPlaying = now;
            Phase phase = Phase::Other;
            if (!tickWasPlaying && now) {
                phase = startPhase();
            } else if (tickWasPlaying && !now && userBack) {
                phase = Phase::Stop;
            } else if (namedCycle < 0) {
                phase = Phase::Baseline;
            }
            ticks.push_back({tickBegin, Clock::now(), phase});
        });
    } else {
        std::fputs("alarm_stall_bench: the window has no timer named Timer; only the probe is measured\n",
                   stderr);
    }

    int failures = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);  // fine enough to see a stall to within 10 ms
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        probes.push_back(now);
        const auto since = now - stepSince;
        const auto next = [&](Step s) {
            step = s;
            stepSince = now;
        };
        switch (step) {
            case Step::WaitStart:
                if (playing()) {
                    next(Step::Playing);
                } else if (since > kGiveUp) {
                    std::fprintf(stderr, "alarm_stall_bench: the alarm did not start for %s\n",
                                 sound.c_str());
                    ++failures;
                    QCoreApplication::exit(1);
                }
                break;
            case Step::Playing:
                if (since >= play) {
                    lastInput = now;  // the user is back
                    userBack = true;
                    next(Step::WaitStop);
                }
                break;
            case Step::WaitStop:
                if (!playing() && since > std::chrono::milliseconds(500)) {
                    next(Step::After);
                } else if (since > kGiveUp) {
                    std::fputs("alarm_stall_bench: the alarm did not stop\n", stderr);
                    ++failures;
                    QCoreApplication::exit(1);
                }
                break;
            case Step::After:
                if (since >= kLead) {
                    if (++cycle == 2) {
                        QCoreApplication::exit(0);
                    } else {
                        userBack = false;
                        lastInput = now - (kLastMinute - kLead);  // left again, as long ago as at first
                        next(Step::WaitStart);
                    }
                }
                break;
        }
    });
    probe.start();
    const int rc = QApplication::exec();
    probe.stop();
    if (rc != 0 || failures != 0) {
        return 1;
    }
    if (powerOffs != 0) {
        std::fprintf(stderr, "alarm_stall_bench: the window asked for power-off %d times\n", powerOffs);
        return 1;
    }

    // Per phase, the worst of each tick of that phase: its own run time; the gap between two ticks
    // around it (to the next tick, or for a stop, from the tick before it: after a stop the tick
    // may rightly sleep long); and the longest probe gap spanning it, the main thread's stall.
    const auto spanningGap = [&](const Tick& t) {
        const auto after = std::lower_bound(probes.begin(), probes.end(), t.end);
        if (after == probes.end() || after == probes.begin()) {
            return 0.0;
        }
        return Ms(*after - *(after - 1));
    };
    struct Worst {
        double tick = 0, gap = 0, stall = 0;
        int count = 0;
    };
    Worst worst[6];
    std::vector<double> playingGaps;  // the yardstick: gaps between ordinary ticks while the alarm plays
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const Tick& t = ticks[i];
        Worst& w = worst[static_cast<int>(t.phase)];
        double gap = 0;
        if (t.phase == Phase::Stop) {
            gap = i > 0 ? Ms(t.end - ticks[i - 1].begin) : 0;
        } else if (i + 1 < ticks.size()) {
            gap = Ms(ticks[i + 1].begin - t.begin);
        }
        if (t.phase == Phase::Other && i + 1 < ticks.size() && ticks[i + 1].phase == Phase::Other) {
            playingGaps.push_back(gap);
        }
        w.tick = std::max(w.tick, Ms(t.end - t.begin));
        w.gap = std::max(w.gap, gap);
        w.stall = std::max(w.stall, spanningGap(t));
        ++w.count;
    }
    std::sort(playingGaps.begin(), playingGaps.end());
    const double ordinaryGap = playingGaps.empty() ? 0 : playingGaps[playingGaps.size() / 2];
    // The probe alone on an idle main thread, before the first alarm.
    const auto firstStart =
        std::find_if(ticks.begin(), ticks.end(), [](const Tick& t) { return t.phase == Phase::Start; });
    double idleProbeGap = 0;
    double longest = 0;
    for (std::size_t i = 1; i < probes.size(); ++i) {
        const double gap = Ms(probes[i] - probes[i - 1]);
        longest = std::max(longest, gap);
        if (firstStart != ticks.end() && probes[i] < firstStart->begin) {
            idleProbeGap = std::max(idleProbeGap, gap);
        }
    }
    std::printf("ordinary_gap %.1f idle_stall %.1f longest_stall %.1f repeats %d", ordinaryGap, idleProbeGap,
                longest, worst[static_cast<int>(Phase::Repeat)].count);
    const std::pair<const char*, Phase> phases[] = {{"start", Phase::Start},
                                                    {"restart", Phase::Restart},
                                                    {"repeat", Phase::Repeat},
                                                    {"stop", Phase::Stop}};
    for (const auto& [name, phase] : phases) {
        const Worst& w = worst[static_cast<int>(phase)];
        std::printf(" %s_gap %.1f %s_stall %.1f %s_tick %.1f", name, w.gap, name, w.stall, name, w.tick);
    }
    std::printf("\n");
    return 0;
}
