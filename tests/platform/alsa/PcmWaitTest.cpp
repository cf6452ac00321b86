// Where the feeder sleeps, against ALSA's null PCM (always ready to take data) with a private
// configuration.
#include "platform/alsa/PcmWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/PrivateAlsa.h"
#include "tests/support/TempDir.h"

namespace norvaly::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Woken = PcmWait::Woken;

class FeederWait : public ::testing::Test {
  protected:
    void SetUp() override {
        // The configuration has to be in place before the open below, because "default" is looked
        // up in it.
        test::UseAlsaConfig(Dir.Path() / "asound.conf", "pcm.!default { type null }\n");
        snd_pcm_t* raw = nullptr;
        ASSERT_EQ(snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), 0);
        // Ownership passes on before the next assertion, so a failure there still closes the
        // handle.
        Pcm.reset(raw);
        ASSERT_EQ(snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 1,
                                     500'000),
                  0);
        ASSERT_EQ(snd_pcm_prepare(raw), 0);
    }

    struct Close {
        void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
    };
    test::TempDir Dir;
    // Declared after Dir and so destroyed first: the PCM closes while its configuration folder
    // still exists.
    std::unique_ptr<snd_pcm_t, Close> Pcm;
};

TEST_F(FeederWait, EndsOnTheTimeoutOnTheReadyPcmOnlyWhenWatchedAndOnAStop) {
    PcmWait wait(Pcm.get());
    auto start = Clock::now();
    EXPECT_EQ(wait.Wait(30'000'000, false), Woken::Timeout);
    // The wait is 30 ms in nanoseconds; the check leaves one millisecond of slack.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));

    start = Clock::now();
    EXPECT_EQ(wait.Wait(10'000'000'000, true), Woken::Pcm);  // the null PCM always has room
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    // Nobody is waiting yet, so the stop has to be remembered for the next Wait.
    wait.notify_all();
    EXPECT_EQ(wait.Wait(10'000'000'000, true), Woken::Stop);   // a stop comes before the PCM
    EXPECT_EQ(wait.Wait(10'000'000'000, false), Woken::Stop);  // and holds until Reset
    wait.Reset();
    EXPECT_EQ(wait.Wait(1'000'000, false), Woken::Timeout);
}

TEST_F(FeederWait, AStopFromAnotherThreadEndsALongWait) {
    PcmWait wait(Pcm.get());
    // The notice may come before or after Wait begins. Both orders end in Stop because a stop is
    // kept until Reset; otherwise an early one would leave the wait running for 60 seconds.
    std::thread stopper([&wait] { wait.notify_all(); });
    EXPECT_EQ(wait.Wait(60'000'000'000, false), Woken::Stop);
    stopper.join();
}

}  // namespace
}  // namespace norvaly::platform
