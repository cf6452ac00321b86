#include "audio/readers/WMIn.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/framework/AuException.h"
#include "audio/framework/AuFileStream.h"
#include "platform/core/TextConvert.h"

namespace norvaly {

std::int32_t ChannelCode(TChannelsNumber Value) {
    switch (Value) {
        case cnMaxAvailable:
            return -1;
        case cnMonoOrStereo:
            return 0;
        case cn5dot1:
            return 6;
        case cn7dot1:
            return 8;
    }
    return 0;
}

TWMIn::TWMIn(platform::TComponent* AOwner)
    : TAuTaggedFileIn(AOwner),
      outputChannels_(cnMonoOrStereo),
      factory_(&platform::DefaultMediaReaderFactory()) {}

TWMIn::~TWMIn() = default;

void TWMIn::OpenSource() {
    std::lock_guard lock(OpenLock);
    if (OpenCount != 0) {
        return;
    }
    if (WideFileName.empty()) {
        throw EAuException("File name is not assigned");
    }
    SourceStream = std::make_unique<TAuFileStream>(WideFileName, WMFileMode);
    media_open(reader_, *SourceStream, highPrecision_, ChannelCode(outputChannels_), *factory_);
    FileValid = reader_.has_output;
    if (!reader_.media_reader || !reader_.has_output) {
        // Not opened: the file stream goes at once rather than waiting for the next opening.
        media_close(reader_);
        SourceStream.reset();
        return;
    }
    if (reader_.is_protected) {
        media_close(reader_);
        SourceStream.reset();
        throw EAuException("File is protected");
    }
    durationCs_ = media_duration_cs(reader_);
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t rate = 0;
    media_format(reader_, channels, bits, rate);
    Channels = channels;
    BitsPerSample = bits;
    SampleRate = static_cast<std::int32_t>(rate);
    // From the exact length, not from the hundredths: a loop must play every frame of every pass.
    TotalSamples = media_length_frames(reader_);
    PcmBytes = TotalSamples * Channels * (BitsPerSample / 8);

    TId3v2Tags& tags = *id3v2Tags_;
    tags.SetArtist(media_attribute_text(reader_, u"Author"));
    tags.SetTitle(media_attribute_text(reader_, u"Title"));
    tags.SetAlbum(media_attribute_text(reader_, u"WM/AlbumTitle"));
    tags.SetGenre(media_attribute_text(reader_, u"WM/Genre"));
    tags.SetTrack(platform::WideToAnsi(media_attribute_text(reader_, u"WM/Track")));
    tags.SetYear(platform::WideToAnsi(media_attribute_text(reader_, u"WM/Year")));
    tags.SetComment(media_attribute_text(reader_, u"Copyright"));
    OpenCount += 1;
}

void TWMIn::CloseSource() {
    std::lock_guard lock(OpenLock);
    if (OpenCount <= 0) {
        return;
    }
    media_close(reader_);
    OpenCount = 0;
    SourceStream.reset();
}

void TWMIn::ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
    const std::int64_t pcm = PcmBytes;
    if (pcm > 0) {
        const std::int64_t left = std::max<std::int64_t>(pcm - BytesDelivered, 0);
        Bytes = static_cast<std::uint32_t>(std::min<std::int64_t>(Bytes, left));
    }
    media_read(reader_, Buffer, Bytes);
}

bool TWMIn::SeekToSample(std::int64_t& Sample) {
    if (!InRun) {
        return false;
    }
    std::int64_t hundredths = 0;
    if (TotalSamples > 0) {
        hundredths = static_cast<std::int64_t>(
            std::nearbyint(static_cast<long double>(Sample) / TotalSamples * durationCs_));
    } else if (SampleRate > 0) {
        // Unknown length: the time of the frame at the stream's own rate.
        hundredths =
            static_cast<std::int64_t>(std::nearbyint(static_cast<long double>(Sample) * 100 / SampleRate));
    }
    media_seek(reader_, hundredths);
    // The rest of the sample that was being delivered lies beyond the end of the pass (the run was cut
    // at PcmBytes inside it); a restarted pass begins with the new position's data, so that every pass
    // is the decoded file exactly. Nothing handed out points into it any more: the framework restarts
    // at the call after the one that delivered the pass's last block.
    media_drop_current(reader_);
    return true;
}

void TWMIn::Reopen() {
    if (OpenCount > 0) {
        CloseSource();
        OpenSource();
    }
}

void TWMIn::SetHighPrecision(bool Value) {
    if (InRun || outputChannels_ != cnMonoOrStereo) {
        return;
    }
    highPrecision_ = Value;
    Reopen();
}

void TWMIn::SetOutputChannels(TChannelsNumber Value) {
    if (InRun) {
        return;
    }
    if (Value != cnMonoOrStereo) {
        highPrecision_ = true;
    }
    outputChannels_ = Value;
    Reopen();
}

}  // namespace norvaly
