#pragma once
// The sound output component: plays its Input's PCM through one playback device of a sound system,
// keeping a ring of 65536 frames nearly full. Each WriteBlock sleeps 400 ms, asks the ring how much has
// been played and refills exactly that much from the input; end of input, underruns and a stalled
// device are handled inside WriteBlock. The ring holds 1.49 s at 44.1 kHz, so a pass that long still
// leaves it more than a second ahead, and the worker wakes half as often as at 200 ms.
//
// The sound system is handed in (by default the output makes and owns an ALSA one). The devices are
// listed once, when the output is constructed; DeviceNumber picks one of them for the next run.
//
// Threads: StartOutput, WriteBlock and FinishOutput run on the output's worker; the constructor, the
// property setters and SetVolume on the main thread. SetVolume meets the end of a run only inside the
// device layer, which keeps a released ring out of its reach.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/framework/AuOutput.h"
#include "audio/output/DSoundWrapper.h"
#include "platform/alsa/SoundSystem.h"

namespace norvaly {

using TUnderrunEvent = TAuNotifyEvent;

class TDXAudioOut : public TAuOutput {
  public:
    // System: the sound system to play through, not owned; nullptr makes an ALSA system owned by the
    // output. It must outlive the output.
    explicit TDXAudioOut(platform::TComponent* AOwner, platform::SoundSystem* System = nullptr);
    ~TDXAudioOut() override;

    std::int32_t GetDeviceNumber() const { return deviceNumber_; }
    // Stored without a check; StartOutput checks it.
    void SetDeviceNumber(std::int32_t Value) { deviceNumber_ = Value; }

    TUnderrunEvent GetOnUnderrun() const { return ReadEvent(onUnderrun_); }
    void SetOnUnderrun(TUnderrunEvent Value);

    // Volume in hundredths of a decibel (0 = full): applied to the ring of the current run, and kept for
    // the rings of later runs, which start at it before their first sample is played. Raises Exception
    // "Control not available" when the current ring has no volume control.
    void SetVolume(std::int32_t Volume);

    // The devices found at construction.
    const DeviceList& GetDevices() const { return devices_; }
    std::int32_t GetDeviceCount() const { return deviceCount_; }

    // How the worker waits between passes and drain steps. Unless replaced (tests drive a clock with it)
    // the wait ends early when a stop is requested; with a replacement the stop is looked at after each
    // wait. Set it while no run is under way.
    using TSleepFunction = std::function<void(std::uint32_t Milliseconds)>;
    void SetSleepFunction(TSleepFunction Sleep) { sleep_ = std::move(Sleep); }

    // Milliseconds the drain of a run at this format waits before it stops the ring.
    static std::uint32_t DrainMilliseconds(std::int64_t RingBytes, std::int32_t Bits, std::int32_t Channels,
                                           std::int32_t SampleRate);

    static constexpr std::uint32_t kPassMilliseconds = 400;
    static constexpr std::uint32_t kDrainStepMilliseconds = 100;
    // A ring that has had no room for 3.2 s has stalled: the run ends on the pass after that.
    static constexpr int kMaxPasses = 3200 / kPassMilliseconds + 1;

  protected:
    bool WriteBlock(bool Abandon) override;
    void FinishOutput() override;
    void StartOutput() override;

  private:
    // Worker: waits one pass or drain step; true when a stop has been requested.
    bool Pause(std::uint32_t Milliseconds);
    // Worker, the parts of WriteBlock: the whole ring written and started; the end of the input played
    // out; passes until the ring has room (false: stopped, or the device stalled); that room filled;
    // the ring stopped, silenced and played again after an underrun.
    void WriteFirstBlock();
    void Drain();
    bool WaitForFreeSpace(std::uint32_t& free);
    void Refill(std::uint32_t free);
    void RestartAfterUnderrun();

    std::unique_ptr<platform::SoundSystem> ownedSystem_;
    platform::SoundSystem& system_;
    TSleepFunction sleep_;

    bool wrapperClosed_ = true;
    DSoundWrapper wrapper_;
    DeviceList devices_;
    std::int32_t runChannels_ = 0;
    std::int32_t runSampleRate_ = 0;
    std::int32_t runBits_ = 0;
    bool inputEnded_ = false;
    bool firstBlock_ = false;
    std::vector<std::uint8_t> transferBuffer_;
    std::atomic<std::int32_t> deviceNumber_{0};
    std::int32_t deviceCount_ = 0;
    std::int32_t bufferBytes_ = 0;
    std::int32_t bufferFrames_ = 0;
    std::uint8_t silenceByte_ = 0;
    std::uint32_t seenUnderruns_ = 0;
    TUnderrunEvent onUnderrun_;  // under PropertyLock
};

}  // namespace norvaly
