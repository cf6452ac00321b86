#pragma once
// A sound system without hardware, for tests and benchmarks. Its rings "play" at their sample rate by a
// DeviceClock (a driven clock for tests, real time otherwise): the play cursor advances with the clock,
// and every byte it passes is recorded. A test can make the device stall, jump ahead, refuse volume, or
// fail any call, and can replace the counter.
//
// Playback is computed on demand: each call on a ring first moves its cursors to the clock's present,
// recording what was played since. All members may be called from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/alsa/PcmFormat.h"
#include "platform/alsa/SoundSystem.h"
#include "tests/support/DrivenDeviceClock.h"

namespace norvaly::platform {

enum class VirtualCall {
    Enumerate,
    Open,
    MakeRing,
    Lock,
    Unlock,
    Cursors,
    Seek,
    Play,
    Stop,
    SetVolume,
};

struct VirtualDeviceEntry {
    std::optional<Guid> Id;  // none: reported without an id (the default device)
    std::string Description;
    std::string Module;
};

// What one secondary ring went through.
struct VirtualBufferLog {
    WaveFormatExtensible RawFormat{};  // the record as passed (cbSize decides how much was copied)
    PcmFormat Format;
    std::uint32_t Bytes = 0;
    std::vector<std::uint8_t> Played;   // every byte the play cursor passed, in order
    std::vector<std::int32_t> Volumes;  // every volume accepted
    int Plays = 0;
    int Stops = 0;
    std::int64_t FirstPlayNanos = -1;  // clock time of the first Play
    bool Released = false;
};

struct VirtualSystemLog {
    std::vector<Guid> CreatedDevices;  // ids asked for (all zero for the default)
};

class VirtualSoundSystem final : public SoundSystem {
  public:
    // One default device, "Virtual sound device". The clock must outlive the system and its objects.
    explicit VirtualSoundSystem(DeviceClock& clock);
    ~VirtualSoundSystem() override;

    SoundError Enumerate(const EnumerateCallback& callback) override;
    SoundError Open(const Guid* id, std::unique_ptr<PlaybackDevice>& device) override;
    bool CounterFrequency(std::int64_t* frequency) override;
    bool ReadCounter(std::int64_t* counter) override;

    // The devices Enumerate reports and Open finds; the first entry without an id is the default.
    void SetDevices(std::vector<VirtualDeviceEntry> devices);

    // From the (skip + 1)-th call of that kind on, the call returns code and does nothing.
    void FailCall(VirtualCall call, SoundError code, int skip = 0);
    void ClearFailures();

    // While stalled, the cursors of every ring stand still although the clock goes on.
    void Stall(bool stalled);
    // The playing rings' cursors move bytes ahead at once, and the counter moves on by the
    // time those bytes take, as if the device had played them while the caller was held up.
    void JumpAhead(std::uint32_t bytes);
    // Every SetVolume answers NoVolumeControl.
    void RefuseVolume(bool refuse);
    // Every SetVolume waits this long (holding nothing) before it touches its ring, as a slow driver
    // would; a caller that lets the ring go meanwhile is caught by the sanitizers.
    void SetVolumeDelay(std::chrono::microseconds delay);
    // How far the write cursor stands ahead of the play cursor once a ring has played (default 10 ms);
    // before its first Play the two are equal.
    void SetWriteLeadFrames(std::uint32_t frames);
    // Replaces the counter derived from the clock (nullptr restores it). Not owned.
    void SetPerformanceCounter(PerformanceCounterSource* source);

    std::size_t BufferCount() const;
    VirtualBufferLog Buffer(std::size_t index) const;
    VirtualSystemLog Log() const;
    // Total bytes played by all rings so far (without moving any cursor).
    std::size_t PlayedBytes() const;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace norvaly::platform
