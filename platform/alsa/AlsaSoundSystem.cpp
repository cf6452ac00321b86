#include "platform/alsa/AlsaSoundSystem.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/alsa/AlsaRing.h"
#include "platform/alsa/ChannelOrder.h"
#include "platform/alsa/PcmFeeder.h"
#include "platform/alsa/RingMemory.h"
#include "platform/core/WorkerStop.h"

namespace norvaly::platform {
namespace {

// ALSA's library prints its errors to stderr by default; this layer reports them as SoundErrors.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

struct PcmHint {
    std::string Name;
    std::string Description;
};

std::string TakeHint(void* hint, const char* id) {
    char* value = snd_device_name_get_hint(hint, id);
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}

// Playback PCMs as ALSA's name hints give them, without the default (listed first on its own).
std::vector<PcmHint> PlaybackHints() {
    std::vector<PcmHint> result;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
        return result;
    for (void** h = hints; *h != nullptr; ++h) {
        const std::string name = TakeHint(*h, "NAME");
        const std::string io = TakeHint(*h, "IOID");
        if (name.empty() || name == "default" || (!io.empty() && io != "Output"))
            continue;
        std::string desc = TakeHint(*h, "DESC");
        for (char& c : desc)
            if (c == '\n')
                c = ',';
        std::string text;
        for (std::size_t i = 0; i < desc.size(); ++i) {
            text += desc[i];
            if (desc[i] == ',')
                text += ' ';
        }
        result.push_back({name, text.empty() ? name : text});
    }
    snd_device_name_free_hint(hints);
    return result;
}

SoundError OpenFailure(int err) {
    switch (-err) {
        case EBUSY:
            return SoundError::Busy;
        case ENOMEM:
            return SoundError::OutOfMemory;
        default:
            return SoundError::NoDevice;
    }
}

snd_pcm_format_t AlsaFormat(std::uint16_t bits) {
    switch (bits) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return SND_PCM_FORMAT_S16_LE;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        default:
            return SND_PCM_FORMAT_S32_LE;
    }
}

// As snd_pcm_set_params with resampling allowed, but with a buffer long enough for the feeder's lead
// and short periods in it: on a PCM whose room to write grows a period at a time (a sound server's
// requests, a card's interrupts), long periods would eat into the lead.
int SetHardwareParams(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(pcm, hw, format);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(pcm, hw, channels);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    unsigned bufferMicros = kPcmBufferMicros;
    if (err >= 0)
        err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferMicros, nullptr);
    unsigned periodMicros = kPcmPeriodMicros;
    if (err >= 0)
        err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodMicros, nullptr);
    if (err >= 0)
        err = snd_pcm_hw_params(pcm, hw);
    return err;
}

// The feeder starts the PCM itself once the lead is queued (a full buffer starts it too), and the PCM
// reports itself ready (avail_min) once only `refill` frames are left of what was queued.
int SetSoftwareParams(snd_pcm_t* pcm, snd_pcm_uframes_t refill) {
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    if (const int err = snd_pcm_get_params(pcm, &buffer, &period); err < 0)
        return err;
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    int err = snd_pcm_sw_params_current(pcm, sw);
    if (err >= 0 && period > 0)
        err = snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer / period * period);
    if (err >= 0)
        err =
            snd_pcm_sw_params_set_avail_min(pcm, sw, std::max(period, buffer > refill ? buffer - refill : 0));
    if (err >= 0)
        err = snd_pcm_sw_params(pcm, sw);
    return err;
}

int ConfigurePcm(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate,
                 snd_pcm_uframes_t refill) {
    const int err = SetHardwareParams(pcm, format, channels, rate);
    return err < 0 ? err : SetSoftwareParams(pcm, refill);
}

// Closing can block for good: a file PCM flushes into its pipe and waits for the reader to exit. The
// close runs on a thread of its own, and whoever drops the PCM waits for it only this long.
constexpr std::chrono::milliseconds kCloseGrace{250};

void ClosePcm(snd_pcm_t* pcm) {
    // As StopOrLeaveWorker wants it; the close is never asked to stop.
    struct Closing {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable finished;
        bool stopping = false;
        bool done = false;
    };
    auto closing = std::make_shared<Closing>();
    std::thread closer;
    try {
        closer = std::thread([pcm, closing] {
            snd_pcm_close(pcm);
            {
                std::lock_guard lock(closing->mutex);
                closing->done = true;
            }
            closing->finished.notify_all();
        });
    } catch (const std::system_error&) {
        snd_pcm_close(pcm);  // no thread to spare: close here
        return;
    }
    StopOrLeaveWorker(closer, *closing, kCloseGrace);
}

// Gives the PCM the channel map of wave data where it takes one; otherwise the order that places each
// wave channel where the PCM's own map (or ALSA's default map) has it.
ChannelOrder ChooseChannelOrder(snd_pcm_t* pcm, std::uint16_t channels) {
    const auto wave = WaveChannelPositions(channels);
    if (wave.empty())
        return ChannelOrder{channels, {}, true};
    std::vector<unsigned char> storage(sizeof(snd_pcm_chmap_t) + channels * sizeof(unsigned));
    auto* map = reinterpret_cast<snd_pcm_chmap_t*>(storage.data());
    map->channels = channels;
    std::copy(wave.begin(), wave.end(), map->pos);
    if (snd_pcm_set_chmap(pcm, map) == 0)
        return ChannelOrder{channels, {}, true};
    if (snd_pcm_chmap_t* current = snd_pcm_get_chmap(pcm); current != nullptr) {
        const auto order =
            ChannelOrder::ToMap(channels, std::span<const unsigned>(current->pos, current->channels));
        std::free(current);
        if (order)
            return *order;
    }
    return ChannelOrder::ToAlsaDefault(channels);
}

class AlsaPlaybackDevice final : public PlaybackDevice {
  public:
    explicit AlsaPlaybackDevice(std::shared_ptr<snd_pcm_t> pcm) : pcm_(std::move(pcm)) {}

    SoundError MakeRing(const WaveFormatEx& request, std::uint32_t bytes,
                        std::unique_ptr<Ring>& ring) override {
        ring.reset();
        PcmFormat format;
        if (const SoundError e = RingMemory::CheckRequest(request, bytes, format); !Ok(e))
            return e;
        if (busy_->exchange(true))
            return SoundError::Busy;
        const FeedSizes sizes = FeedSizesFor(format.SampleRate, bytes / format.BlockAlign);
        const int err = ConfigurePcm(pcm_.get(), AlsaFormat(format.BitsPerSample), format.Channels,
                                     format.SampleRate, sizes.Refill);
        if (err < 0) {
            busy_->store(false);
            return SoundError::BadFormat;
        }
        const ChannelOrder order = ChooseChannelOrder(pcm_.get(), format.Channels);
        ring = std::make_unique<AlsaRing>(pcm_, busy_, format, bytes, order);
        return SoundError::None;
    }

  private:
    std::shared_ptr<snd_pcm_t> pcm_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

AlsaSoundSystem::AlsaSoundSystem() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
}

Guid AlsaSoundSystem::IdForName(const std::string& name) {
    // Two 64-bit FNV-1a hashes of the name with different starting values.
    auto fnv = [&name](std::uint64_t h) {
        for (unsigned char c : name) {
            h ^= c;
            h *= 0x100000001B3ull;
        }
        return h;
    };
    const std::uint64_t a = fnv(0xCBF29CE484222325ull);
    const std::uint64_t b = fnv(a ^ 0x9E3779B97F4A7C15ull);
    Guid id;
    for (int i = 0; i < 8; ++i) {
        id.Bytes[i] = static_cast<std::uint8_t>(a >> (8 * i));
        id.Bytes[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
    }
    if (id.IsNull())
        id.Bytes[0] = 1;
    return id;
}

SoundError AlsaSoundSystem::Enumerate(const EnumerateCallback& callback) {
    if (!callback(nullptr, kDefaultDescription, "default"))
        return SoundError::None;
    for (const auto& hint : PlaybackHints()) {
        const Guid id = IdForName(hint.Name);
        if (!callback(&id, hint.Description.c_str(), hint.Name.c_str()))
            break;
    }
    return SoundError::None;
}

SoundError AlsaSoundSystem::Open(const Guid* id, std::unique_ptr<PlaybackDevice>& device) {
    device.reset();
    std::string name = "default";
    if (id != nullptr && !id->IsNull()) {
        std::optional<std::string> found;
        for (const auto& hint : PlaybackHints())
            if (IdForName(hint.Name) == *id)
                found = hint.Name;
        if (!found)
            return SoundError::NoDevice;
        name = *found;
    }
    snd_pcm_t* raw = nullptr;
    const int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0 || raw == nullptr)
        return OpenFailure(err);
    device = std::make_unique<AlsaPlaybackDevice>(std::shared_ptr<snd_pcm_t>(raw, ClosePcm));
    return SoundError::None;
}

bool AlsaSoundSystem::CounterFrequency(std::int64_t* frequency) {
    *frequency = 1'000'000'000;
    return true;
}

bool AlsaSoundSystem::ReadCounter(std::int64_t* counter) {
    *counter = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    return true;
}

}  // namespace norvaly::platform
