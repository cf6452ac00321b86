#pragma once
// An input that plays a named file: the file name (8-bit, opened by its UTF-16 form), opening and closing
// the source on demand, the format fields, the validity check, and the opening and closing of a run.
// A reader implements OpenSource, CloseSource, ReadBlock and SeekToSample.
//
// The source is closed by BeforeDestruction (after the removal notices have stopped any output playing
// this input); a reader's destructor need only free what it owns.
#include "audio/framework/AuStreamedInput.h"

#include <string>

namespace norvaly {

class TAuFileIn : public TAuStreamedInput {
  public:
    explicit TAuFileIn(platform::TComponent* AOwner);
    ~TAuFileIn() override;

    void BeforeDestruction() override;

    // OpenSource, then the field: asking for the format opens the file.
    std::int32_t GetBitsPerSample() override;
    std::int32_t GetChannels() override;
    std::int32_t GetSampleRate() override;

    // Opens the source (catching every failure, which makes it false) and returns FileValid. With an empty
    // name nothing is opened. A successful check leaves the source open for the next run.
    bool Valid();

    const std::string& GetFileName() const { return FileName; }
    // Closes the source, then takes the new name and its UTF-16 form.
    void SetFileName(const std::string& Value);
    const std::u16string& GetWideFileName() const { return WideFileName; }

  protected:
    void BeginRead() override;
    void EndRead() override;

    // Under OpenLock and only while OpenCount is 0: create SourceStream (a TAuFileStream on WideFileName),
    // read the header, fill BitsPerSample, Channels, SampleRate, PcmBytes and FileValid, and make OpenCount
    // non-zero. Raises on errors.
    virtual void OpenSource() = 0;
    // Under OpenLock and only while OpenCount is non-zero: release SourceStream and the rest of the
    // source; OpenCount = 0.
    virtual void CloseSource() = 0;

    std::string FileName;         // the file to play
    std::u16string WideFileName;  // FileName in UTF-16; the name the file is opened by
    platform::TCriticalSection OpenLock;
    std::int32_t OpenCount = 0;  // 0 while the source is closed
    bool FileValid = false;      // the last opening found audio this reader can deliver
    std::int32_t BitsPerSample = 0;
    std::int32_t Channels = 0;
    std::int32_t SampleRate = 0;
};

}  // namespace norvaly
