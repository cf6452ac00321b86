// The audio file stream (opening by UTF-16 name, the mode table, refusals) and a file input over it.
#include "audio/framework/AuException.h"
#include "audio/framework/AuFileIn.h"
#include "audio/framework/AuFileStream.h"
#include "audio/framework/AuTaggedFileIn.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace norvaly {
namespace {

namespace fs = std::filesystem;

// The test's files, each written whole with File.
class TestFiles : public test::TempDir {
  public:
    TestFiles() : TempDir("norvaly-fs-") {}
    fs::path File(const std::string& name, const std::string& content) const {
        const fs::path p = Path() / name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

// A reader of headerless 8-bit mono files, enough to drive TAuFileIn over a real file.
class TRawIn : public TAuTaggedFileIn {
  public:
    using TAuTaggedFileIn::TAuTaggedFileIn;

  protected:
    void OpenSource() override {
        std::lock_guard lock(OpenLock);
        // A source that is already open is kept, so a repeated call neither reopens the file nor
        // loses the read position.
        if (OpenCount != 0) {
            return;
        }
        // If the open throws, OpenCount is still 0 and a later call tries again.
        SourceStream = std::make_unique<TAuFileStream>(WideFileName, 0x20);
        BitsPerSample = 8;
        Channels = 1;
        SampleRate = 8000;
        PcmBytes = SourceStream->Size();
        FileValid = PcmBytes > 0;
        OpenCount = 1;
    }
    void CloseSource() override {
        std::lock_guard lock(OpenLock);
        if (OpenCount != 0) {
            SourceStream.reset();
            OpenCount = 0;
        }
    }
    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        // Bytes carries the request in and the count read out, at most the 64 bytes of Block. The
        // caller gets a pointer into this object, and the next read overwrites what it points to.
        Bytes = static_cast<std::uint32_t>(
            SourceStream->Read(Block, std::min<std::uint32_t>(Bytes, sizeof Block)));
        Buffer = Block;
    }
    bool SeekToSample(std::int64_t& Sample) override {
        // At 8 bits mono a frame is one byte, so the sample number serves as the byte offset
        // unscaled.
        return SourceStream->Seek(Sample, platform::soFromBeginning) == Sample;
    }

  private:
    std::uint8_t Block[64]{};
};

TEST(AuFileStream, ModeSelectsTheAccess) {
    struct Case {
        std::uint16_t Mode;
        int Flags;
    };
    // The low digit picks the access, and adding 0x20 or 0x40 leaves it alone: 0x42 gives O_RDWR
    // just as 0x02 does.
    for (const Case c :
         {Case{0x00, O_RDONLY}, Case{0x20, O_RDONLY}, Case{0x40, O_RDONLY}, Case{0x01, O_WRONLY},
          Case{0x21, O_WRONLY}, Case{0x02, O_RDWR}, Case{0x42, O_RDWR}}) {
        EXPECT_EQ(TAuFileStream::OpenFlags(c.Mode), c.Flags) << std::hex << c.Mode;
    }
}

TEST(AuFileStream, OpensByUtf16NameAndReadsSeeksAndSizes) {
    TestFiles dir;
    dir.File("\xc3\xa4lar\xe2\x82\xac.raw", "0123456789");
    // The file was created under UTF-8 bytes, so this opens only if the UTF-16 name converts to
    // the same ones: U+00E4 to c3 a4, U+20AC to e2 82 ac.
    TAuFileStream s(dir.Path().u16string() + u"/\u00e4lar\u20ac.raw", 0x20);
    EXPECT_EQ(s.Size(), 10);
    char buf[4] = {};
    EXPECT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s.Seek(-2, platform::soFromEnd), 8);
    // Only bytes 8 and 9 are left, so a request for 4 returns a short count instead of failing.
    EXPECT_EQ(s.Read(buf, 4), 2);
    EXPECT_EQ(s.Position(), 10);
}

TEST(AuFileStream, WriteModeWritesAnExistingFileButNeverCreatesOne) {
    TestFiles dir;
    const fs::path p = dir.File("w.raw", "abc");
    {
        TAuFileStream s(p.u16string(), 0x02);
        // A fresh stream stands at 0; without this seek "de" would overwrite "ab" and the size
        // would stay 3.
        s.Seek(0, platform::soFromEnd);
        EXPECT_EQ(s.Write("de", 2), 2);
    }
    EXPECT_EQ(fs::file_size(p), 5u);
    EXPECT_THROW(TAuFileStream((dir.Path() / "new.raw").u16string(), 0x01), EAuException);
    EXPECT_FALSE(fs::exists(dir.Path() / "new.raw"));
}

TEST(AuFileStream, FailureNamesTheFile) {
    TestFiles dir;
    const std::string missing = (dir.Path() / "missing.wav").string();
    ::mkfifo((dir.Path() / "fifo").c_str(), 0600);
    // A missing file, a directory and a FIFO (which must not block the open) are all refused.
    for (const std::string& name : {missing, dir.Path().string(), (dir.Path() / "fifo").string()}) {
        try {
            TAuFileStream s(fs::path(name).u16string(), 0x20);
            // FAIL returns from the test without throwing, so the handler below sees only what the
            // open threw.
            FAIL() << name << " opened";
        } catch (const EAuException& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + name);
        }
    }
}

TEST(AuFileIn, ValidForRealFiles) {
    TestFiles dir;
    TRawIn in(nullptr);
    in.SetFileName((dir.Path() / "missing.raw").string());
    EXPECT_FALSE(in.Valid());
    // The same input object is reused, so the failed open before must not keep it invalid.
    in.SetFileName(dir.File("tone.raw", "\x80\x90\xa0").string());
    EXPECT_TRUE(in.Valid());
    EXPECT_EQ(in.GetSampleRate(), 8000);
    in.StartInput();
    std::uint8_t buf[8];
    bool ended = false;
    // The file holds 3 bytes for a request of 8, so this one call both delivers the data and
    // reports the end.
    EXPECT_EQ(in.ReadFully(buf, sizeof buf, ended), 3u);
    EXPECT_TRUE(ended);
    EXPECT_EQ(buf[2], 0xa0);
    in.FinishInput();
    // The tagged input owns its three sets.
    in.Id3v2Tags().SetArtist(u"Someone");
    EXPECT_EQ(in.Id3v2Tags().Artist(), u"Someone");
    EXPECT_TRUE(in.Id3v1Tags().Empty());
    EXPECT_EQ(in.APEv2Tags().FormatName(), "APEv2");
}

}  // namespace
}  // namespace norvaly
