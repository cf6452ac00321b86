#include "audio/output/DXAudioOut.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "audio/framework/AuException.h"
#include "platform/alsa/AlsaSoundSystem.h"
#include "platform/alsa/PcmFormat.h"

namespace norvaly {

using namespace platform;

namespace {

// The reason a ring could not be made, as the message shows it.
std::string Hex8(SoundError e) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(e));
    return text;
}

#if defined(__GLIBC__)
// Blocks from this size up get a mapping of their own (glibc's initial threshold, kept fixed).
constexpr int kOwnMappingBytes = 128 * 1024;
#endif

std::uint32_t ChannelMask(std::int32_t channels) {
    switch (channels) {
        case 2:
            return 0x3;
        case 6:
            return 0x3F;
        case 8:
            return 0xFF;
        default:
            return 0;
    }
}

// The ring's format record: extensible for more than two channels or 24-bit samples, else plain.
WaveFormatExtensible RingFormat(std::int32_t channels, std::int32_t rate, std::int32_t bits) {
    WaveFormatExtensible format{};
    WaveFormatEx& head = format.Format;
    if (channels >= 3 || bits == 24) {
        head.wFormatTag = kExtensibleFormatTag;
        head.cbSize = kExtensibleExtraBytes;
        format.SubFormat = kPcmSubFormat;
        format.dwChannelMask = ChannelMask(channels);
    } else {
        head.wFormatTag = WAVE_FORMAT_PCM;
        head.cbSize = 0;
    }
    head.nChannels = static_cast<std::uint16_t>(channels);
    head.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    head.wBitsPerSample = static_cast<std::uint16_t>(bits);
    head.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    head.nAvgBytesPerSec = static_cast<std::uint32_t>(head.nBlockAlign) * static_cast<std::uint32_t>(rate);
    return format;
}

}  // namespace

TDXAudioOut::TDXAudioOut(TComponent* AOwner, SoundSystem* System)
    : TAuOutput(AOwner),
      ownedSystem_(System == nullptr ? std::make_unique<AlsaSoundSystem>() : nullptr),
      system_(System != nullptr ? *System : *ownedSystem_) {
    bufferFrames_ = 65536;
#if defined(__GLIBC__)
    // The ring and the transfer block of a run are large, made on the worker and freed at its end. With
    // glibc's sliding mmap threshold the second run's blocks would come from the worker's arena, whose
    // top malloc_trim does not give back; a fixed threshold keeps every such block mapped on its own,
    // so that freeing it returns it to the system.
    static std::once_flag fixThreshold;
    std::call_once(fixThreshold, [] { mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes); });
#endif
    EnumerateDevices(system_, devices_);
    deviceCount_ = devices_.Count;
}

TDXAudioOut::~TDXAudioOut() = default;

void TDXAudioOut::SetOnUnderrun(TUnderrunEvent Value) {
    std::lock_guard lock(PropertyLock);
    onUnderrun_ = std::move(Value);
}

void TDXAudioOut::SetVolume(std::int32_t Volume) {
    SetBufferVolume(wrapper_, Volume);
}

bool TDXAudioOut::Pause(std::uint32_t Milliseconds) {
    if (sleep_) {
        sleep_(Milliseconds);
        return StopPending();
    }
    return WaitUnlessStopped(Milliseconds);
}

std::uint32_t TDXAudioOut::DrainMilliseconds(std::int64_t RingBytes, std::int32_t Bits, std::int32_t Channels,
                                             std::int32_t SampleRate) {
    const std::int64_t bytesPerSecond = static_cast<std::int64_t>(Bits / 8) * Channels * SampleRate;
    if (bytesPerSecond <= 0 || RingBytes <= 0)
        return 0;
    // The whole ring may still hold unplayed data when the drain begins: wait until one full turn has
    // been heard, rounded up to the millisecond.
    return static_cast<std::uint32_t>((RingBytes * 1000 + bytesPerSecond - 1) / bytesPerSecond);
}

void TDXAudioOut::StartOutput() {
    wrapperClosed_ = false;
    const std::int32_t device = deviceNumber_;
    if (device < 0 || device >= deviceCount_)
        throw EAuException("Invalid device number");
    Input->StartInput();
    runChannels_ = Input->GetChannels();
    runSampleRate_ = Input->GetSampleRate();
    runBits_ = Input->GetBitsPerSample();

    ResetWrapper(wrapper_);
    if (!Ok(OpenDevice(wrapper_, system_, &devices_.Entries[device].DeviceGuid)))
        throw EAuException("Failed to create DirectSound device");

    // A format no ring can hold must not size the transfer block: it fails as the device would.
    const std::int64_t bytes = static_cast<std::int64_t>(runBits_ / 8) * bufferFrames_ * runChannels_;
    if (bytes < kMinRingBytes || bytes > kMaxRingBytes)
        throw EAuException("Failed to create DirectSound buffer" + Hex8(SoundError::InvalidArgument));
    // Nor may one the device cannot play: refused before anything is allocated for it.
    if (const SoundError e = CheckPlayableFormat(runChannels_, runSampleRate_, runBits_); !Ok(e))
        throw EAuException("Failed to create DirectSound buffer" + Hex8(e));
    bufferBytes_ = static_cast<std::int32_t>(bytes);
    transferBuffer_.assign(static_cast<std::size_t>(bufferBytes_), 0);
    silenceByte_ = runBits_ == 8 ? 128 : 0;

    const WaveFormatExtensible format = RingFormat(runChannels_, runSampleRate_, runBits_);
    const WaveFormatEx& head = format.Format;
    if (const SoundError e = CreateBuffer(wrapper_, head, static_cast<std::uint32_t>(bufferBytes_)); !Ok(e))
        throw EAuException("Failed to create DirectSound buffer" + Hex8(e));
    firstBlock_ = true;
    inputEnded_ = false;
    seenUnderruns_ = 0;
}

bool TDXAudioOut::WriteBlock(bool Abandon) {
    if (!KeepWriting)
        return false;
    if (firstBlock_)
        WriteFirstBlock();
    if (Abandon) {
        StopBuffer(wrapper_);
        KeepWriting = false;
        return false;
    }
    if (inputEnded_) {
        KeepWriting = false;
        Drain();
        return false;
    }
    std::uint32_t free = 0;
    if (!WaitForFreeSpace(free))
        return false;
    Refill(free);
    if (wrapper_.UnderrunCount != seenUnderruns_)
        RestartAfterUnderrun();
    return true;
}

void TDXAudioOut::WriteFirstBlock() {
    const auto bufferBytes = static_cast<std::uint32_t>(bufferBytes_);
    bool ended = false;
    const std::uint32_t n = Input->ReadFully(transferBuffer_.data(), bufferBytes, ended);
    if (ended)
        inputEnded_ = true;
    // The whole ring is written: what the input did not fill is silence of this format (128 for
    // 8-bit data), never the zero bytes the ring was made with.
    std::memset(transferBuffer_.data() + n, silenceByte_, bufferBytes - n);
    CopyToBuffer(wrapper_, transferBuffer_.data(), bufferBytes);
    StartBuffer(wrapper_);
    firstBlock_ = false;
}

void TDXAudioOut::Drain() {
    const std::uint32_t wait = DrainMilliseconds(bufferBytes_, runBits_, runChannels_, runSampleRate_);
    // A stop is seen at every step, so it takes effect within one step at any rate.
    for (std::uint32_t elapsed = 0; elapsed < wait; elapsed += kDrainStepMilliseconds) {
        if (Pause(kDrainStepMilliseconds))
            break;
        FillSilence(wrapper_, silenceByte_);
    }
    StopBuffer(wrapper_);
}

bool TDXAudioOut::WaitForFreeSpace(std::uint32_t& free) {
    for (int pass = 1;; ++pass) {
        if (Pause(kPassMilliseconds)) {
            StopBuffer(wrapper_);
            KeepWriting = false;
            return false;
        }
        if (!Ok(QueryFreeSpace(wrapper_, free)))
            free = 0;
        if (wrapper_.BlockAlign != 0)
            free -= free % wrapper_.BlockAlign;
        if (pass == kMaxPasses) {
            SetExceptionMessage("Audio output error");
            PostNotify(*this, ReadEvent(OnThreadException));
            return false;
        }
        if (free != 0)
            return true;
    }
}

void TDXAudioOut::Refill(std::uint32_t free) {
    bool ended = false;
    const std::uint32_t n = Input->ReadFully(transferBuffer_.data(),
                                             std::min(free, static_cast<std::uint32_t>(bufferBytes_)), ended);
    if (ended)
        inputEnded_ = true;
    CopyToBuffer(wrapper_, transferBuffer_.data(), n);
    if (inputEnded_)
        FillSilence(wrapper_, silenceByte_);
}

void TDXAudioOut::RestartAfterUnderrun() {
    seenUnderruns_ = wrapper_.UnderrunCount;
    StopBuffer(wrapper_);
    FillSilence(wrapper_, silenceByte_);
    PostNotify(*this, ReadEvent(onUnderrun_));
    ResumeBuffer(wrapper_);
}

void TDXAudioOut::FinishOutput() {
    if (!wrapperClosed_) {
        CloseWrapper(wrapper_);
        transferBuffer_.clear();
        transferBuffer_.shrink_to_fit();
#if defined(__GLIBC__)
        // The ring and the transfer block are unmapped by now; hand back what else the run freed, so
        // that a finished alarm leaves the idle memory where it was.
        malloc_trim(0);
#endif
    }
    Input->FinishInput();
    wrapperClosed_ = true;
}

}  // namespace norvaly
