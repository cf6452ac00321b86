#include "platform/alsa/VirtualSoundSystem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/alsa/PrimaryBuffer.h"
#include "platform/alsa/SoundRing.h"

namespace norvaly::platform {
namespace {

class VirtualSoundBuffer;

struct Fault {
    HResult Code = DS_OK;
    int Skip = 0;
};

struct BufferState {
    VirtualBufferLog Log;
    VirtualSoundBuffer* Ring = nullptr;  // cleared when the ring is released
    bool Playing = false;
    std::uint32_t PlayPos = 0;        // byte offset of the play cursor
    std::int64_t BaseNanos = 0;       // clock time from which ConsumedFrames counts
    std::int64_t ConsumedFrames = 0;  // frames played since BaseNanos
    std::uint32_t PendingJump = 0;    // bytes to play at the next catch-up
};

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kCounterFrequency = 10'000'000;  // 100 ns ticks

std::int64_t FramesIn(std::int64_t nanos, std::uint32_t rate) {
    if (nanos <= 0)
        return 0;
    return nanos / kNanosPerSecond * rate + nanos % kNanosPerSecond * rate / kNanosPerSecond;
}

}  // namespace

struct VirtualSoundSystem::Core {
    explicit Core(DeviceClock& clock) : Clock(clock) {}

    DeviceClock& Clock;
    mutable std::mutex Lock;  // guards everything below; taken before any ring's own lock
    std::vector<VirtualDeviceEntry> Devices{{std::nullopt, "Virtual sound device", "virtual"}};
    std::map<VirtualCall, Fault> Faults;
    bool Stalled = false;
    bool VolumeRefused = false;
    std::chrono::microseconds VolumeDelay{0};
    std::uint32_t WriteLeadFrames = 0;  // 0: 10 ms of the ring's rate
    PerformanceCounterSource* Counter = nullptr;
    std::int64_t CounterOffsetNanos = 0;
    VirtualSystemLog SystemLog;
    std::vector<std::shared_ptr<BufferState>> Buffers;

    // The code a call of this kind must fail with, or DS_OK. Needs Lock.
    HResult CheckLocked(VirtualCall call) {
        auto it = Faults.find(call);
        if (it == Faults.end())
            return DS_OK;
        if (it->second.Skip > 0) {
            --it->second.Skip;
            return DS_OK;
        }
        return it->second.Code;
    }
    HResult Check(VirtualCall call) {
        std::lock_guard lock(Lock);
        return CheckLocked(call);
    }

    void AdvanceLocked(BufferState& s, std::int64_t now);
    std::uint32_t WriteLeadBytes(const BufferState& s) const {
        const auto& f = s.Log.Format;
        const std::uint32_t frames =
            WriteLeadFrames != 0 ? WriteLeadFrames : std::max(1u, f.SampleRate / 100);
        return std::min<std::uint32_t>(frames * f.BlockAlign, s.Log.Bytes - f.BlockAlign);
    }
};

namespace {

class VirtualSoundBuffer final : public SoundRing {
  public:
    VirtualSoundBuffer(std::shared_ptr<VirtualSoundSystem::Core> core, std::shared_ptr<BufferState> state,
                       const PcmFormat& format, std::uint32_t bytes, std::uint32_t flags)
        : SoundRing(format, bytes, flags), FCore(std::move(core)), FState(std::move(state)) {
        FState->Ring = this;
    }
    ~VirtualSoundBuffer() override {
        std::lock_guard lock(FCore->Lock);
        FCore->AdvanceLocked(*FState, FCore->Clock.NowNanos());
        FState->Playing = false;
        FState->Ring = nullptr;
        FState->Log.Released = true;
    }

    void Record(std::uint32_t offset, std::span<std::uint8_t> out) { CopyOut(offset, out); }

    HResult Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                 std::span<std::uint8_t>* second, std::uint32_t flags) override {
        {
            std::lock_guard lock(FCore->Lock);
            if (HResult hr = FCore->CheckLocked(VirtualCall::Lock); Failed(hr))
                return hr;
            FCore->AdvanceLocked(*FState, FCore->Clock.NowNanos());
        }
        return SoundRing::Lock(offset, bytes, first, second, flags);
    }

    HResult Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) override {
        // The ring is let go first: the core's lock is never taken while the ring is held.
        const HResult hr = SoundRing::Unlock(first, second);
        if (HResult fault = FCore->Check(VirtualCall::Unlock); Failed(fault))
            return fault;
        return hr;
    }

    HResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
        std::lock_guard lock(FCore->Lock);
        if (HResult hr = FCore->CheckLocked(VirtualCall::GetCurrentPosition); Failed(hr))
            return hr;
        FCore->AdvanceLocked(*FState, FCore->Clock.NowNanos());
        const std::uint32_t pos = FState->PlayPos;
        if (play != nullptr)
            *play = pos;
        // Once a ring has played, the device keeps the lead it fetched, also while stopped.
        if (write != nullptr)
            *write = FState->Log.Plays > 0 ? (pos + FCore->WriteLeadBytes(*FState)) % Size() : pos;
        return DS_OK;
    }

    HResult SetCurrentPosition(std::uint32_t position) override {
        std::lock_guard lock(FCore->Lock);
        if (HResult hr = FCore->CheckLocked(VirtualCall::SetCurrentPosition); Failed(hr))
            return hr;
        if (position >= Size())
            return DSERR_INVALIDPARAM;
        const std::int64_t now = FCore->Clock.NowNanos();
        FCore->AdvanceLocked(*FState, now);
        FState->PlayPos = position - position % Format().BlockAlign;
        FState->BaseNanos = now;
        FState->ConsumedFrames = 0;
        return DS_OK;
    }

    HResult Play(std::uint32_t, std::uint32_t, std::uint32_t flags) override {
        std::lock_guard lock(FCore->Lock);
        if (HResult hr = FCore->CheckLocked(VirtualCall::Play); Failed(hr))
            return hr;
        if ((flags & DSBPLAY_LOOPING) == 0)
            return DSERR_INVALIDPARAM;  // rings only loop here
        const std::int64_t now = FCore->Clock.NowNanos();
        FCore->AdvanceLocked(*FState, now);
        if (!FState->Playing) {
            FState->Playing = true;
            FState->BaseNanos = now;
            FState->ConsumedFrames = 0;
        }
        ++FState->Log.Plays;
        if (FState->Log.FirstPlayNanos < 0)
            FState->Log.FirstPlayNanos = now;
        return DS_OK;
    }

    HResult Stop() override {
        std::lock_guard lock(FCore->Lock);
        if (HResult hr = FCore->CheckLocked(VirtualCall::Stop); Failed(hr))
            return hr;
        FCore->AdvanceLocked(*FState, FCore->Clock.NowNanos());
        FState->Playing = false;
        ++FState->Log.Stops;
        return DS_OK;
    }

    HResult SetVolume(std::int32_t volume) override {
        const auto core = FCore;  // the system's part outlives this ring
        std::chrono::microseconds delay;
        {
            std::lock_guard lock(core->Lock);
            delay = core->VolumeDelay;
        }
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        std::lock_guard lock(FCore->Lock);
        if (HResult hr = FCore->CheckLocked(VirtualCall::SetVolume); Failed(hr))
            return hr;
        if (FCore->VolumeRefused)
            return DSERR_CONTROLUNAVAIL;
        const HResult hr = SoundRing::SetVolume(volume);
        if (Succeeded(hr))
            FState->Log.Volumes.push_back(volume);
        return hr;
    }

  private:
    std::shared_ptr<VirtualSoundSystem::Core> FCore;
    std::shared_ptr<BufferState> FState;
};

class VirtualPrimaryBuffer final : public PrimaryBuffer {
  public:
    explicit VirtualPrimaryBuffer(std::shared_ptr<VirtualSoundSystem::Core> core) : FCore(std::move(core)) {}

    HResult SetFormat(const WaveFormatEx* format) override {
        if (HResult hr = FCore->Check(VirtualCall::SetFormat); Failed(hr))
            return hr;
        const HResult hr = PrimaryBuffer::SetFormat(format);
        if (Succeeded(hr)) {
            std::lock_guard lock(FCore->Lock);
            FCore->SystemLog.PrimaryFormats.push_back(*Format());
        }
        return hr;
    }

  private:
    std::shared_ptr<VirtualSoundSystem::Core> FCore;
};

class VirtualSoundDevice final : public SoundDevice {
  public:
    explicit VirtualSoundDevice(std::shared_ptr<VirtualSoundSystem::Core> core) : FCore(std::move(core)) {}

    HResult SetCooperativeLevel(WindowHandle window, std::uint32_t level) override {
        std::lock_guard lock(FCore->Lock);
        if (HResult hr = FCore->CheckLocked(VirtualCall::SetCooperativeLevel); Failed(hr))
            return hr;
        if (window == 0 || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        FCore->SystemLog.CooperativeLevels.emplace_back(window, level);
        return DS_OK;
    }

    HResult CreateSoundBuffer(const SoundBufferDesc& desc, std::unique_ptr<SoundBuffer>& buffer) override {
        buffer.reset();
        if ((desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
            if (HResult hr = FCore->Check(VirtualCall::CreatePrimaryBuffer); Failed(hr))
                return hr;
            if (desc.dwSize != sizeof(SoundBufferDesc) || desc.dwBufferBytes != 0 ||
                desc.lpwfxFormat != nullptr)
                return DSERR_INVALIDPARAM;
            buffer = std::make_unique<VirtualPrimaryBuffer>(FCore);
            return DS_OK;
        }
        if (HResult hr = FCore->Check(VirtualCall::CreateSoundBuffer); Failed(hr))
            return hr;
        PcmFormat format;
        if (HResult hr = SoundRing::CheckRequest(desc, format); Failed(hr))
            return hr;

        auto state = std::make_shared<BufferState>();
        auto& log = state->Log;
        const std::size_t rawBytes =
            sizeof(WaveFormatEx) + std::min<std::size_t>(desc.lpwfxFormat->cbSize, kExtensibleExtraBytes);
        std::memcpy(static_cast<void*>(&log.RawFormat), desc.lpwfxFormat, rawBytes);
        log.Format = format;
        log.Flags = desc.dwFlags;
        log.Bytes = desc.dwBufferBytes;
        buffer = std::make_unique<VirtualSoundBuffer>(FCore, state, format, desc.dwBufferBytes, desc.dwFlags);
        std::lock_guard lock(FCore->Lock);
        FCore->Buffers.push_back(std::move(state));
        return DS_OK;
    }

  private:
    std::shared_ptr<VirtualSoundSystem::Core> FCore;
};

}  // namespace

void VirtualSoundSystem::Core::AdvanceLocked(BufferState& s, std::int64_t now) {
    if (!s.Playing || s.Ring == nullptr || Stalled)
        return;
    const auto& f = s.Log.Format;
    const std::uint32_t size = s.Log.Bytes;
    auto play = [&](std::uint64_t bytes) {
        auto& out = s.Log.Played;
        const std::size_t old = out.size();
        out.resize(old + bytes);
        s.Ring->Record(s.PlayPos, std::span<std::uint8_t>(out.data() + old, bytes));
        s.PlayPos = static_cast<std::uint32_t>((s.PlayPos + bytes) % size);
    };
    const std::int64_t target = FramesIn(now - s.BaseNanos, f.SampleRate);
    if (target > s.ConsumedFrames) {
        play(static_cast<std::uint64_t>(target - s.ConsumedFrames) * f.BlockAlign);
        s.ConsumedFrames = target;
    }
    if (s.PendingJump != 0) {
        play(s.PendingJump);
        s.PendingJump = 0;
    }
}

VirtualSoundSystem::VirtualSoundSystem(DeviceClock& clock) : FCore(std::make_shared<Core>(clock)) {}

VirtualSoundSystem::~VirtualSoundSystem() = default;

HResult VirtualSoundSystem::Enumerate(const EnumerateCallback& callback) {
    std::vector<VirtualDeviceEntry> devices;
    {
        std::lock_guard lock(FCore->Lock);
        if (HResult hr = FCore->CheckLocked(VirtualCall::Enumerate); Failed(hr))
            return hr;
        devices = FCore->Devices;
    }
    for (const auto& d : devices) {
        const Guid* id = d.Id ? &*d.Id : nullptr;
        if (!callback(id, d.Description.c_str(), d.Module.c_str()))
            break;
    }
    return DS_OK;
}

HResult VirtualSoundSystem::Create(const Guid* id, std::unique_ptr<SoundDevice>& device) {
    device.reset();
    std::lock_guard lock(FCore->Lock);
    if (HResult hr = FCore->CheckLocked(VirtualCall::Create); Failed(hr))
        return hr;
    const bool wantDefault = id == nullptr || id->IsNull();
    auto found = std::find_if(FCore->Devices.begin(), FCore->Devices.end(), [&](const VirtualDeviceEntry& d) {
        return wantDefault ? !d.Id.has_value() : (d.Id && *d.Id == *id);
    });
    if (found == FCore->Devices.end())
        return DSERR_NODRIVER;
    FCore->SystemLog.CreatedDevices.push_back(wantDefault ? Guid{} : *id);
    device = std::make_unique<VirtualSoundDevice>(FCore);
    return DS_OK;
}

bool VirtualSoundSystem::QueryPerformanceFrequency(std::int64_t* frequency) {
    std::lock_guard lock(FCore->Lock);
    if (FCore->Counter != nullptr)
        return FCore->Counter->Frequency(frequency);
    *frequency = kCounterFrequency;
    return true;
}

bool VirtualSoundSystem::QueryPerformanceCounter(std::int64_t* counter) {
    std::lock_guard lock(FCore->Lock);
    if (FCore->Counter != nullptr)
        return FCore->Counter->Counter(counter);
    *counter = (FCore->Clock.NowNanos() + FCore->CounterOffsetNanos) / (kNanosPerSecond / kCounterFrequency);
    return true;
}

void VirtualSoundSystem::SetDevices(std::vector<VirtualDeviceEntry> devices) {
    std::lock_guard lock(FCore->Lock);
    FCore->Devices = std::move(devices);
}

void VirtualSoundSystem::FailCall(VirtualCall call, HResult code, int skip) {
    std::lock_guard lock(FCore->Lock);
    FCore->Faults[call] = Fault{code, skip};
}

void VirtualSoundSystem::ClearFailures() {
    std::lock_guard lock(FCore->Lock);
    FCore->Faults.clear();
}

void VirtualSoundSystem::Stall(bool stalled) {
    std::lock_guard lock(FCore->Lock);
    if (stalled == FCore->Stalled)
        return;
    const std::int64_t now = FCore->Clock.NowNanos();
    if (stalled) {
        for (auto& s : FCore->Buffers)
            FCore->AdvanceLocked(*s, now);
    } else {
        for (auto& s : FCore->Buffers) {
            s->BaseNanos = now;
            s->ConsumedFrames = 0;
        }
    }
    FCore->Stalled = stalled;
}

void VirtualSoundSystem::JumpAhead(std::uint32_t bytes) {
    std::lock_guard lock(FCore->Lock);
    bool counted = false;
    for (auto& s : FCore->Buffers) {
        if (!s->Playing || s->Ring == nullptr)
            continue;
        const auto& f = s->Log.Format;
        const std::uint32_t whole = bytes - bytes % f.BlockAlign;
        s->PendingJump += whole;
        if (!counted) {
            FCore->CounterOffsetNanos += static_cast<std::int64_t>(whole / f.BlockAlign) * kNanosPerSecond /
                                         static_cast<std::int64_t>(f.SampleRate);
            counted = true;
        }
    }
}

void VirtualSoundSystem::RefuseVolume(bool refuse) {
    std::lock_guard lock(FCore->Lock);
    FCore->VolumeRefused = refuse;
}

void VirtualSoundSystem::SetVolumeDelay(std::chrono::microseconds delay) {
    std::lock_guard lock(FCore->Lock);
    FCore->VolumeDelay = delay;
}

void VirtualSoundSystem::SetWriteLeadFrames(std::uint32_t frames) {
    std::lock_guard lock(FCore->Lock);
    FCore->WriteLeadFrames = frames;
}

void VirtualSoundSystem::SetPerformanceCounter(PerformanceCounterSource* source) {
    std::lock_guard lock(FCore->Lock);
    FCore->Counter = source;
}

std::size_t VirtualSoundSystem::BufferCount() const {
    std::lock_guard lock(FCore->Lock);
    return FCore->Buffers.size();
}

VirtualBufferLog VirtualSoundSystem::Buffer(std::size_t index) const {
    std::lock_guard lock(FCore->Lock);
    return FCore->Buffers.at(index)->Log;
}

VirtualSystemLog VirtualSoundSystem::Log() const {
    std::lock_guard lock(FCore->Lock);
    return FCore->SystemLog;
}

std::size_t VirtualSoundSystem::PlayedBytes() const {
    std::lock_guard lock(FCore->Lock);
    std::size_t total = 0;
    for (const auto& s : FCore->Buffers)
        total += s->Log.Played.size();
    return total;
}

}  // namespace norvaly::platform
