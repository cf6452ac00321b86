#pragma once
// TWMIn: the file input that decodes through the media reader (MPEG audio files), delivering the
// reader's PCM samples without copying them and filling the ID3v2 tag set from the file's attributes.
// TMP3In (MP3In.h) is the same input under the name the program uses for ".mp3" files.
//
// Threads: OpenSource and CloseSource hold OpenLock (main thread through Valid and the setters, the
// worker through BeginRead and EndRead); ReadBlock and SeekToSample run on the worker under DataLock.
// The setters are called on the main thread, and only change anything outside a run.
#include <cstdint>

#include "audio/framework/AuTaggedFileIn.h"
#include "audio/readers/MediaSession.h"
#include "platform/mpg123/MediaReader.h"

namespace norvaly {

enum class TChannelsNumber : std::uint8_t {
    cnMaxAvailable = 0,
    cnMonoOrStereo = 1,
    cn5dot1 = 2,
    cn7dot1 = 3
};
inline constexpr TChannelsNumber cnMaxAvailable = TChannelsNumber::cnMaxAvailable;
inline constexpr TChannelsNumber cnMonoOrStereo = TChannelsNumber::cnMonoOrStereo;
inline constexpr TChannelsNumber cn5dot1 = TChannelsNumber::cn5dot1;
inline constexpr TChannelsNumber cn7dot1 = TChannelsNumber::cn7dot1;

// The channel code media_open takes: -1, 0, 6 or 8.
std::int32_t ChannelCode(TChannelsNumber Value);

class TWMIn : public TAuTaggedFileIn {
  public:
    // The file stream's mode: read access, others may read and write.
    static constexpr std::uint16_t WMFileMode = 0x40;

    explicit TWMIn(platform::TComponent* AOwner);
    ~TWMIn() override;

    std::uint32_t GetDurationCs() const { return durationCs_; }

    bool GetHighPrecision() const { return highPrecision_; }
    // Ignored during a run or while OutputChannels is not cnMonoOrStereo; reopens an open source.
    void SetHighPrecision(bool Value);
    TChannelsNumber GetOutputChannels() const { return outputChannels_; }
    // Ignored during a run; anything but cnMonoOrStereo turns HighPrecision on; reopens an open source.
    void SetOutputChannels(TChannelsNumber Value);

    // The factory that makes the readers (the system's one by default); set before opening.
    void SetReaderFactory(platform::MediaReaderFactory& Factory) { factory_ = &Factory; }

  protected:
    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
    bool SeekToSample(std::int64_t& Sample) override;
    void OpenSource() override;
    void CloseSource() override;

  private:
    void Reopen();

    media_session reader_;
    std::uint32_t durationCs_ = 0;  // hundredths of a second
    bool highPrecision_ = false;
    TChannelsNumber outputChannels_ = cnMonoOrStereo;
    platform::MediaReaderFactory* factory_;
};

}  // namespace norvaly
