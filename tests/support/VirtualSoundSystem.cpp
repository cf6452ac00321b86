/*
 * Simulates sound playback by computing it from a clock instead of running a thread. The system,
 * its devices and its rings share one Core, which holds the injected faults, the stall state and a
 * log for each ring. Ring calls that depend on the position first go through AdvanceLocked, which
 * copies the bytes due since the last catch-up into the ring's log. Between such calls nothing is
 * logged, however far the clock has moved. Devices and rings keep Core alive, so they may outlive
 * the system object.
 */
#include "tests/support/VirtualSoundSystem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/alsa/RingMemory.h"

namespace norvaly::platform {
namespace {

class VirtualRing;

// A failure set for one kind of call: Skip calls pass first, then Code is returned until the fault
// is replaced or cleared.
struct Fault {
    SoundError Code = SoundError::None;
    int Skip = 0;
};

// Shared by a ring and Core::Buffers, so the log can still be read after the ring is gone.
struct BufferState {
    VirtualBufferLog Log;
    VirtualRing* Ring = nullptr;  // cleared when the ring is released
    bool Playing = false;
    std::uint32_t PlayPos = 0;        // byte offset of the play cursor
    // Frames due are computed from this base as a whole, not added up call by call, so rounding
    // does not build up over many small catch-ups.
    std::int64_t BaseNanos = 0;       // clock time from which ConsumedFrames counts
    std::int64_t ConsumedFrames = 0;  // frames played since BaseNanos
    std::uint32_t PendingJump = 0;    // bytes to play at the next catch-up
};

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kCounterFrequency = 10'000'000;  // 100 ns ticks

// Rounds down to whole frames. Seconds and remainder are multiplied apart because nanos * rate
// would overflow 64 bits after about 53 hours at 48000 Hz. For 1.5 s at 44100 Hz this gives 44100
// + 22050 = 66150.
std::int64_t FramesIn(std::int64_t nanos, std::uint32_t rate) {
    if (nanos <= 0)
        return 0;
    return nanos / kNanosPerSecond * rate + nanos % kNanosPerSecond * rate / kNanosPerSecond;
}

}  // namespace

struct VirtualSoundSystem::Core {
    explicit Core(DeviceClock& clock) : Clock(clock) {}

    // Must outlive the rings as well as the system, since a ring reads it even in its destructor.
    DeviceClock& Clock;
    mutable std::mutex Lock;  // guards everything below; taken before any ring's own lock
    std::vector<VirtualDeviceEntry> Devices{{std::nullopt, "Virtual sound device", "virtual"}};
    std::map<VirtualCall, Fault> Faults;
    bool Stalled = false;
    bool VolumeRefused = false;
    std::chrono::microseconds VolumeDelay{0};
    std::uint32_t WriteLeadFrames = 0;  // 0: 10 ms of the ring's rate
    PerformanceCounterSource* Counter = nullptr;
    // Added to the clock by ReadCounter, so that the counter moves along with the bytes JumpAhead
    // skips.
    std::int64_t CounterOffsetNanos = 0;
    VirtualSystemLog SystemLog;
    // Entries are added but not removed, so an index stays valid after its ring is released.
    std::vector<std::shared_ptr<BufferState>> Buffers;

    // The reason a call of this kind must fail with, or None. Needs Lock.
    SoundError CheckLocked(VirtualCall call) {
        auto it = Faults.find(call);
        if (it == Faults.end())
            return SoundError::None;
        if (it->second.Skip > 0) {
            --it->second.Skip;
            return SoundError::None;
        }
        return it->second.Code;
    }
    SoundError Check(VirtualCall call) {
        std::lock_guard lock(Lock);
        return CheckLocked(call);
    }

    void AdvanceLocked(BufferState& s, std::int64_t now);
    std::uint32_t WriteLeadBytes(const BufferState& s) const {
        const auto& f = s.Log.Format;
        // At 44100 Hz the default is 441 frames, or 1764 bytes with 4-byte blocks; rates below 100
        // still get one frame.
        const std::uint32_t frames =
            WriteLeadFrames != 0 ? WriteLeadFrames : std::max(1u, f.SampleRate / 100);
        // Stays one block short of the ring, as a full turn would put the write cursor back on the
        // play cursor. A 1024-byte ring with 4-byte blocks allows at most 1020.
        return std::min<std::uint32_t>(frames * f.BlockAlign, s.Log.Bytes - f.BlockAlign);
    }
};

namespace {

class VirtualRing final : public RingMemory {
  public:
    VirtualRing(std::shared_ptr<VirtualSoundSystem::Core> core, std::shared_ptr<BufferState> state,
                const PcmFormat& format, std::uint32_t bytes)
        : RingMemory(format, bytes), core_(std::move(core)), state_(std::move(state)) {
        // Needs no lock: MakeRing adds the state to Core::Buffers only after this constructor has
        // run.
        state_->Ring = this;
    }
    ~VirtualRing() override {
        std::lock_guard lock(core_->Lock);
        // Logs what was due up to the release. This has to come before Playing and Ring are
        // cleared, because AdvanceLocked does nothing without them.
        core_->AdvanceLocked(*state_, core_->Clock.NowNanos());
        state_->Playing = false;
        state_->Ring = nullptr;
        state_->Log.Released = true;
    }

    void Record(std::uint32_t offset, std::span<std::uint8_t> out) { CopyOut(offset, out); }

    SoundError Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                    std::span<std::uint8_t>* second) override {
        {
            std::lock_guard lock(core_->Lock);
            if (const SoundError e = core_->CheckLocked(VirtualCall::Lock); !Ok(e))
                return e;
            // Catches up before the caller can write, so bytes already due are logged with their
            // old content.
            core_->AdvanceLocked(*state_, core_->Clock.NowNanos());
        }
        return RingMemory::Lock(offset, bytes, first, second);
    }

    SoundError Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) override {
        // The ring is let go first: the core's lock is never taken while the ring is held.
        const SoundError e = RingMemory::Unlock(first, second);
        // An injected fault changes only the result: the ring's own Unlock has already run, and
        // its error gives way to the fault.
        if (const SoundError fault = core_->Check(VirtualCall::Unlock); !Ok(fault))
            return fault;
        return e;
    }

    SoundError Cursors(std::uint32_t* play, std::uint32_t* write) override {
        std::lock_guard lock(core_->Lock);
        if (const SoundError e = core_->CheckLocked(VirtualCall::Cursors); !Ok(e))
            return e;
        core_->AdvanceLocked(*state_, core_->Clock.NowNanos());
        // With the cursor at 3000, a lead of 1764 and a ring of 4096 bytes, the write cursor wraps
        // to 668.
        const std::uint32_t pos = state_->PlayPos;
        if (play != nullptr)
            *play = pos;
        // Once a ring has played, the device keeps the lead it fetched, also while stopped.
        if (write != nullptr)
            *write = state_->Log.Plays > 0 ? (pos + core_->WriteLeadBytes(*state_)) % Size() : pos;
        return SoundError::None;
    }

    SoundError Seek(std::uint32_t position) override {
        std::lock_guard lock(core_->Lock);
        if (const SoundError e = core_->CheckLocked(VirtualCall::Seek); !Ok(e))
            return e;
        if (position >= Size())
            return SoundError::InvalidArgument;
        const std::int64_t now = core_->Clock.NowNanos();
        // Frames due before the seek are logged from the old position; after it, time counts
        // afresh from the new one, also while playing.
        core_->AdvanceLocked(*state_, now);
        // Rounded down to a block start: 1003 becomes 1000 with 4-byte blocks.
        state_->PlayPos = position - position % Format().BlockAlign;
        state_->BaseNanos = now;
        state_->ConsumedFrames = 0;
        return SoundError::None;
    }

    SoundError Play() override {
        std::lock_guard lock(core_->Lock);
        if (const SoundError e = core_->CheckLocked(VirtualCall::Play); !Ok(e))
            return e;
        const std::int64_t now = core_->Clock.NowNanos();
        core_->AdvanceLocked(*state_, now);
        // The base restarts only from a standstill, so idle time is not counted as played. Play on
        // a ring that already plays leaves its timing alone and only adds to the count.
        if (!state_->Playing) {
            state_->Playing = true;
            state_->BaseNanos = now;
            state_->ConsumedFrames = 0;
        }
        ++state_->Log.Plays;
        if (state_->Log.FirstPlayNanos < 0)
            state_->Log.FirstPlayNanos = now;
        return SoundError::None;
    }

    SoundError Stop() override {
        std::lock_guard lock(core_->Lock);
        if (const SoundError e = core_->CheckLocked(VirtualCall::Stop); !Ok(e))
            return e;
        // Has to run while Playing is still true. PlayPos stays where it ends up, so a later Play
        // goes on from there.
        core_->AdvanceLocked(*state_, core_->Clock.NowNanos());
        state_->Playing = false;
        ++state_->Log.Stops;
        return SoundError::None;
    }

    SoundError SetVolume(std::int32_t volume) override {
        const auto core = core_;  // the system's part outlives this ring
        std::chrono::microseconds delay;
        {
            std::lock_guard lock(core->Lock);
            delay = core->VolumeDelay;
        }
        // Sleeps without the core's lock, so a slow volume call does not hold up other rings.
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        std::lock_guard lock(core_->Lock);
        if (const SoundError e = core_->CheckLocked(VirtualCall::SetVolume); !Ok(e))
            return e;
        if (core_->VolumeRefused)
            return SoundError::NoVolumeControl;
        const SoundError e = RingMemory::SetVolume(volume);
        // Only volumes that were accepted are logged.
        if (Ok(e))
            state_->Log.Volumes.push_back(volume);
        return e;
    }

  private:
    std::shared_ptr<VirtualSoundSystem::Core> core_;
    std::shared_ptr<BufferState> state_;
};

class VirtualPlaybackDevice final : public PlaybackDevice {
  public:
    explicit VirtualPlaybackDevice(std::shared_ptr<VirtualSoundSystem::Core> core) : core_(std::move(core)) {}

    SoundError MakeRing(const WaveFormatEx& request, std::uint32_t bytes,
                        std::unique_ptr<Ring>& ring) override {
        // Cleared first, so a failed call leaves the caller with no ring.
        ring.reset();
        if (const SoundError e = core_->Check(VirtualCall::MakeRing); !Ok(e))
            return e;
        PcmFormat format;
        if (const SoundError e = RingMemory::CheckRequest(request, bytes, format); !Ok(e))
            return e;

        auto state = std::make_shared<BufferState>();
        auto& log = state->Log;
        // Copies the plain record and the extra bytes cbSize announces, up to
        // kExtensibleExtraBytes; with cbSize 0 nothing behind the plain record is read.
        const std::size_t rawBytes =
            sizeof(WaveFormatEx) + std::min<std::size_t>(request.cbSize, kExtensibleExtraBytes);
        std::memcpy(static_cast<void*>(&log.RawFormat), &request, rawBytes);
        log.Format = format;
        log.Bytes = bytes;
        ring = std::make_unique<VirtualRing>(core_, state, format, bytes);
        // The state becomes visible to other threads only now, with its log filled in and its ring
        // set.
        std::lock_guard lock(core_->Lock);
        core_->Buffers.push_back(std::move(state));
        return SoundError::None;
    }

  private:
    std::shared_ptr<VirtualSoundSystem::Core> core_;
};

}  // namespace

// Brings a ring up to `now`; needs Core's lock. At 48000 Hz with 4-byte blocks, 10 ms after the
// base 480 frames are due; if 300 were consumed, the other 180 are logged as 720 bytes. A ring
// that is stopped, released or stalled is left as it is.
void VirtualSoundSystem::Core::AdvanceLocked(BufferState& s, std::int64_t now) {
    if (!s.Playing || s.Ring == nullptr || Stalled)
        return;
    const auto& f = s.Log.Format;
    const std::uint32_t size = s.Log.Bytes;
    auto play = [&](std::uint64_t bytes) {
        auto& out = s.Log.Played;
        const std::size_t old = out.size();
        out.resize(old + bytes);
        // The span is taken after the resize, which may move the log's storage.
        s.Ring->Record(s.PlayPos, std::span<std::uint8_t>(out.data() + old, bytes));
        s.PlayPos = static_cast<std::uint32_t>((s.PlayPos + bytes) % size);
    };
    const std::int64_t target = FramesIn(now - s.BaseNanos, f.SampleRate);
    // A clock that stood still or went back plays nothing.
    if (target > s.ConsumedFrames) {
        play(static_cast<std::uint64_t>(target - s.ConsumedFrames) * f.BlockAlign);
        s.ConsumedFrames = target;
    }
    // Jumped bytes follow the timed ones and are left out of ConsumedFrames, so later frames stay
    // due at their usual times.
    if (s.PendingJump != 0) {
        play(s.PendingJump);
        s.PendingJump = 0;
    }
}

VirtualSoundSystem::VirtualSoundSystem(DeviceClock& clock) : core_(std::make_shared<Core>(clock)) {}

VirtualSoundSystem::~VirtualSoundSystem() = default;

SoundError VirtualSoundSystem::Enumerate(const EnumerateCallback& callback) {
    // The callback gets entries from a copy, with the lock released, so it may call back into this
    // system.
    std::vector<VirtualDeviceEntry> devices;
    {
        std::lock_guard lock(core_->Lock);
        if (const SoundError e = core_->CheckLocked(VirtualCall::Enumerate); !Ok(e))
            return e;
        devices = core_->Devices;
    }
    for (const auto& d : devices) {
        const Guid* id = d.Id ? &*d.Id : nullptr;
        // A callback that returns false ends the list early, which still counts as success.
        if (!callback(id, d.Description.c_str(), d.Module.c_str()))
            break;
    }
    return SoundError::None;
}

SoundError VirtualSoundSystem::Open(const Guid* id, std::unique_ptr<PlaybackDevice>& device) {
    device.reset();
    std::lock_guard lock(core_->Lock);
    if (const SoundError e = core_->CheckLocked(VirtualCall::Open); !Ok(e))
        return e;
    // A null pointer or a null Guid asks for the default device, which is the entry without an Id.
    // If the list has none, the result is NoDevice.
    const bool wantDefault = id == nullptr || id->IsNull();
    auto found = std::find_if(core_->Devices.begin(), core_->Devices.end(), [&](const VirtualDeviceEntry& d) {
        return wantDefault ? !d.Id.has_value() : (d.Id && *d.Id == *id);
    });
    if (found == core_->Devices.end())
        return SoundError::NoDevice;
    // Reached only when a device was found, so failed opens are not logged; the default is
    // recorded as an empty Guid.
    core_->SystemLog.CreatedDevices.push_back(wantDefault ? Guid{} : *id);
    device = std::make_unique<VirtualPlaybackDevice>(core_);
    return SoundError::None;
}

bool VirtualSoundSystem::CounterFrequency(std::int64_t* frequency) {
    std::lock_guard lock(core_->Lock);
    // The source is called with the lock held and must not call back into this system, or it would
    // deadlock.
    if (core_->Counter != nullptr)
        return core_->Counter->Frequency(frequency);
    *frequency = kCounterFrequency;
    return true;
}

// Without a source of the test's own, the clock is divided by 100, so one second is 10,000,000
// counts.
bool VirtualSoundSystem::ReadCounter(std::int64_t* counter) {
    std::lock_guard lock(core_->Lock);
    if (core_->Counter != nullptr)
        return core_->Counter->Counter(counter);
    *counter = (core_->Clock.NowNanos() + core_->CounterOffsetNanos) / (kNanosPerSecond / kCounterFrequency);
    return true;
}

void VirtualSoundSystem::SetDevices(std::vector<VirtualDeviceEntry> devices) {
    std::lock_guard lock(core_->Lock);
    core_->Devices = std::move(devices);
}

// With skip 2, the first two calls of this kind pass and the third and later ones fail. Setting
// the same kind again replaces both code and count.
void VirtualSoundSystem::FailCall(VirtualCall call, SoundError code, int skip) {
    std::lock_guard lock(core_->Lock);
    core_->Faults[call] = Fault{code, skip};
}

void VirtualSoundSystem::ClearFailures() {
    std::lock_guard lock(core_->Lock);
    core_->Faults.clear();
}

void VirtualSoundSystem::Stall(bool stalled) {
    std::lock_guard lock(core_->Lock);
    // A repeated Stall(false) would otherwise restart the bases and lose the frames due since the
    // last catch-up.
    if (stalled == core_->Stalled)
        return;
    const std::int64_t now = core_->Clock.NowNanos();
    if (stalled) {
        // Must run before Stalled is set, since AdvanceLocked ignores a stalled system.
        for (auto& s : core_->Buffers)
            core_->AdvanceLocked(*s, now);
    } else {
        // Time spent stalled is dropped, so playback goes on from the old position without a
        // burst. A jump requested meanwhile is still pending.
        for (auto& s : core_->Buffers) {
            s->BaseNanos = now;
            s->ConsumedFrames = 0;
        }
    }
    core_->Stalled = stalled;
}

// Makes each playing ring skip ahead at its next catch-up; with none playing, nothing changes.
void VirtualSoundSystem::JumpAhead(std::uint32_t bytes) {
    std::lock_guard lock(core_->Lock);
    bool counted = false;
    for (auto& s : core_->Buffers) {
        if (!s->Playing || s->Ring == nullptr)
            continue;
        const auto& f = s->Log.Format;
        const std::uint32_t whole = bytes - bytes % f.BlockAlign;
        s->PendingJump += whole;
        // All rings share one counter, so only the first playing one moves it. 1920 bytes in
        // 4-byte blocks at 48000 Hz are 480 frames, or 10,000,000 ns.
        if (!counted) {
            core_->CounterOffsetNanos += static_cast<std::int64_t>(whole / f.BlockAlign) * kNanosPerSecond /
                                         static_cast<std::int64_t>(f.SampleRate);
            counted = true;
        }
    }
}

void VirtualSoundSystem::RefuseVolume(bool refuse) {
    std::lock_guard lock(core_->Lock);
    core_->VolumeRefused = refuse;
}

void VirtualSoundSystem::SetVolumeDelay(std::chrono::microseconds delay) {
    std::lock_guard lock(core_->Lock);
    core_->VolumeDelay = delay;
}

void VirtualSoundSystem::SetWriteLeadFrames(std::uint32_t frames) {
    std::lock_guard lock(core_->Lock);
    core_->WriteLeadFrames = frames;
}

// The source is not owned and must stay alive until it is replaced; null goes back to the clock.
void VirtualSoundSystem::SetPerformanceCounter(PerformanceCounterSource* source) {
    std::lock_guard lock(core_->Lock);
    core_->Counter = source;
}

std::size_t VirtualSoundSystem::BufferCount() const {
    std::lock_guard lock(core_->Lock);
    return core_->Buffers.size();
}

// Returns a copy that reaches only to the ring's last catch-up; moving the clock alone adds
// nothing. An index out of range throws std::out_of_range.
VirtualBufferLog VirtualSoundSystem::Buffer(std::size_t index) const {
    std::lock_guard lock(core_->Lock);
    return core_->Buffers.at(index)->Log;
}

VirtualSystemLog VirtualSoundSystem::Log() const {
    std::lock_guard lock(core_->Lock);
    return core_->SystemLog;
}

// Counts released rings too, each up to its last catch-up.
std::size_t VirtualSoundSystem::PlayedBytes() const {
    std::lock_guard lock(core_->Lock);
    std::size_t total = 0;
    for (const auto& s : core_->Buffers)
        total += s->Log.Played.size();
    return total;
}

}  // namespace norvaly::platform
