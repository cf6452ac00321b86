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

}  // namespace

TDXAudioOut::TDXAudioOut(TComponent* AOwner, SoundSystem* System)
    : TAuOutput(AOwner),
      FOwnedSystem(System == nullptr ? std::make_unique<AlsaSoundSystem>() : nullptr),
      FSystem(System != nullptr ? *System : *FOwnedSystem) {
    BufferFrames = 65536;
#if defined(__GLIBC__)
    // The ring and the transfer block of a run are large, made on the worker and freed at its end. With
    // glibc's sliding mmap threshold the second run's blocks would come from the worker's arena, whose
    // top malloc_trim does not give back; a fixed threshold keeps every such block mapped on its own,
    // so that freeing it returns it to the system.
    static std::once_flag fixThreshold;
    std::call_once(fixThreshold, [] { mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes); });
#endif
    EnumerateDevices(FSystem, Devices);
    DeviceCount = Devices.Count;
}

TDXAudioOut::~TDXAudioOut() = default;

void TDXAudioOut::SetOnUnderrun(TUnderrunEvent Value) {
    std::lock_guard lock(PropertyLock);
    OnUnderrun = std::move(Value);
}

void TDXAudioOut::SetVolume(std::int32_t Volume) {
    SetBufferVolume(Wrapper, Volume);
}

bool TDXAudioOut::Pause(std::uint32_t Milliseconds) {
    if (FSleep) {
        FSleep(Milliseconds);
        return StopPending();
    }
    return WaitUnlessStopped(Milliseconds);
}

std::uint32_t TDXAudioOut::DrainMilliseconds(std::int64_t BufferBytes, std::int32_t Bits,
                                             std::int32_t Channels, std::int32_t SampleRate) {
    const std::int64_t bytesPerSecond = static_cast<std::int64_t>(Bits / 8) * Channels * SampleRate;
    if (bytesPerSecond <= 0 || BufferBytes <= 0)
        return 0;
    // The whole ring may still hold unplayed data when the drain begins: wait until one full turn has
    // been heard, rounded up to the millisecond.
    return static_cast<std::uint32_t>((BufferBytes * 1000 + bytesPerSecond - 1) / bytesPerSecond);
}

void TDXAudioOut::StartOutput() {
    WrapperClosed = false;
    const std::int32_t device = FDeviceNumber;
    if (device < 0 || device >= DeviceCount)
        throw EAuException("Invalid device number");
    Input->StartInput();
    RunChannels = Input->GetChannels();
    RunSampleRate = Input->GetSampleRate();
    RunBits = Input->GetBitsPerSample();

    ResetWrapper(Wrapper);
    if (!Ok(OpenDevice(Wrapper, FSystem, &Devices.Entries[device].DeviceGuid)))
        throw EAuException("Failed to create DirectSound device");

    // A format no ring can hold must not size the transfer block: it fails as the device would.
    const std::int64_t bytes = static_cast<std::int64_t>(RunBits / 8) * BufferFrames * RunChannels;
    if (bytes < kMinRingBytes || bytes > kMaxRingBytes)
        throw EAuException("Failed to create DirectSound buffer" + Hex8(SoundError::InvalidArgument));
    // Nor may one the device cannot play: refused before anything is allocated for it.
    if (const SoundError e = CheckPlayableFormat(RunChannels, RunSampleRate, RunBits); !Ok(e))
        throw EAuException("Failed to create DirectSound buffer" + Hex8(e));
    BufferBytes = static_cast<std::int32_t>(bytes);
    TransferBuffer.assign(static_cast<std::size_t>(BufferBytes), 0);
    SilenceByte = RunBits == 8 ? 128 : 0;

    WaveFormatExtensible format{};
    WaveFormatEx& head = format.Format;
    if (RunChannels >= 3 || RunBits == 24) {
        head.wFormatTag = kExtensibleFormatTag;
        head.cbSize = kExtensibleExtraBytes;
        format.SubFormat = kPcmSubFormat;
        format.dwChannelMask = ChannelMask(RunChannels);
    } else {
        head.wFormatTag = WAVE_FORMAT_PCM;
        head.cbSize = 0;
    }
    head.nChannels = static_cast<std::uint16_t>(RunChannels);
    head.nSamplesPerSec = static_cast<std::uint32_t>(RunSampleRate);
    head.wBitsPerSample = static_cast<std::uint16_t>(RunBits);
    head.nBlockAlign = static_cast<std::uint16_t>(RunChannels * RunBits / 8);
    head.nAvgBytesPerSec =
        static_cast<std::uint32_t>(head.nBlockAlign) * static_cast<std::uint32_t>(RunSampleRate);

    if (const SoundError e = CreateBuffer(Wrapper, head, static_cast<std::uint32_t>(BufferBytes)); !Ok(e))
        throw EAuException("Failed to create DirectSound buffer" + Hex8(e));
    FirstBlock = true;
    InputEnded = false;
    SeenUnderruns = 0;
}

bool TDXAudioOut::WriteBlock(bool Abandon) {
    if (!KeepWriting)
        return false;
    const auto bufferBytes = static_cast<std::uint32_t>(BufferBytes);
    if (FirstBlock) {
        bool ended = false;
        const std::uint32_t n = Input->ReadFully(TransferBuffer.data(), bufferBytes, ended);
        if (ended)
            InputEnded = true;
        // The whole ring is written: what the input did not fill is silence of this format (128 for
        // 8-bit data), never the zero bytes the ring was made with.
        std::memset(TransferBuffer.data() + n, SilenceByte, bufferBytes - n);
        CopyToBuffer(Wrapper, TransferBuffer.data(), bufferBytes);
        StartBuffer(Wrapper);
        FirstBlock = false;
    }
    if (Abandon) {
        StopBuffer(Wrapper);
        KeepWriting = false;
        return false;
    }
    if (InputEnded) {
        KeepWriting = false;
        const std::uint32_t wait = DrainMilliseconds(BufferBytes, RunBits, RunChannels, RunSampleRate);
        // A stop is seen at every step, so it takes effect within one step at any rate.
        for (std::uint32_t elapsed = 0; elapsed < wait; elapsed += kDrainStepMilliseconds) {
            if (Pause(kDrainStepMilliseconds))
                break;
            FillSilence(Wrapper, SilenceByte);
        }
        StopBuffer(Wrapper);
        return false;
    }

    std::uint32_t free = 0;
    for (int pass = 1;; ++pass) {
        if (Pause(kPassMilliseconds)) {
            StopBuffer(Wrapper);
            KeepWriting = false;
            return false;
        }
        if (!Ok(QueryFreeSpace(Wrapper, free)))
            free = 0;
        if (Wrapper.BlockAlign != 0)
            free -= free % Wrapper.BlockAlign;
        if (pass == kMaxPasses) {
            SetExceptionMessage("Audio output error");
            PostNotify(*this, ReadEvent(OnThreadException));
            return false;
        }
        if (free != 0)
            break;
    }

    bool ended = false;
    const std::uint32_t n = Input->ReadFully(TransferBuffer.data(), std::min(free, bufferBytes), ended);
    if (ended)
        InputEnded = true;
    CopyToBuffer(Wrapper, TransferBuffer.data(), n);
    if (InputEnded)
        FillSilence(Wrapper, SilenceByte);

    if (Wrapper.UnderrunCount != SeenUnderruns) {
        SeenUnderruns = Wrapper.UnderrunCount;
        StopBuffer(Wrapper);
        FillSilence(Wrapper, SilenceByte);
        PostNotify(*this, ReadEvent(OnUnderrun));
        ResumeBuffer(Wrapper);
    }
    return true;
}

void TDXAudioOut::FinishOutput() {
    if (!WrapperClosed) {
        CloseWrapper(Wrapper);
        TransferBuffer.clear();
        TransferBuffer.shrink_to_fit();
#if defined(__GLIBC__)
        // The ring and the transfer block are unmapped by now; hand back what else the run freed, so
        // that a finished alarm leaves the idle memory where it was.
        malloc_trim(0);
#endif
    }
    Input->FinishInput();
    WrapperClosed = true;
}

}  // namespace norvaly
