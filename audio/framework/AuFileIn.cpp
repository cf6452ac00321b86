#include "audio/framework/AuFileIn.h"

#include "audio/framework/AuException.h"
#include "platform/core/TextConvert.h"

namespace norvaly {

TAuFileIn::TAuFileIn(platform::TComponent* AOwner) : TAuStreamedInput(AOwner) {}

TAuFileIn::~TAuFileIn() = default;

void TAuFileIn::BeforeDestruction() {
    // Notices first: an output playing this input stops before the source goes.
    TAuStreamedInput::BeforeDestruction();
    CloseSource();
}

std::int32_t TAuFileIn::GetBitsPerSample() {
    OpenSource();
    return BitsPerSample;
}

std::int32_t TAuFileIn::GetChannels() {
    OpenSource();
    return Channels;
}

std::int32_t TAuFileIn::GetSampleRate() {
    OpenSource();
    return SampleRate;
}

bool TAuFileIn::Valid() {
    if (!WideFileName.empty()) {
        try {
            OpenSource();
        } catch (...) {
            FileValid = false;
        }
    }
    return FileValid;
}

void TAuFileIn::SetFileName(const std::string& Value) {
    CloseSource();
    WideFileName = platform::AnsiToWide(Value);
    FileName = Value;
}

void TAuFileIn::BeginRead() {
    if (InRun) {
        throw EAuException("The component is Busy");
    }
    // The previous run's pending loop restart must not give data to a run that fails to open.
    FRestartPending = false;
    if (WideFileName.empty()) {
        throw EAuException("The file name is not assigned");
    }
    InRun = true;
    BytesDelivered = 0;
    OpenSource();
    // In 64 bits: a damaged header's channel and bit counts must not overflow before the cut to 16 bits.
    FrameSize = static_cast<std::uint16_t>(static_cast<std::int64_t>(Channels) * BitsPerSample / 8);
    if (FrameSize == 0 || SampleRate == 0) {
        // InRun stays set until EndRead, as for any failure after this point.
        throw EAuException("The input's sample format is not valid (frame size or sample rate is 0)");
    }
    TotalSamples = PcmBytes / FrameSize;
    if (StartSample > 0) {
        if (TotalSamples == 0 || TotalSamples >= StartSample) {
            try {
                std::int64_t start = StartSample;
                SeekToSample(start);
            } catch (...) {
                // A failed start seek plays from where the reader stands.
            }
        }
        BytesDelivered = 0;
    }
    if (StartSample > 0 || EndSample != -1) {
        if (EndSample > TotalSamples) {
            EndSample = -1;
        }
        TotalSamples = (EndSample != -1 ? EndSample : TotalSamples) - StartSample + 1;
        PcmBytes = TotalSamples * FrameSize;
    }
    BlockReadPos = 1;
    BlockFillEnd = 0;
}

void TAuFileIn::EndRead() {
    CloseSource();
    StartSample = 0;
    EndSample = -1;
    InRun = false;
}

}  // namespace norvaly
