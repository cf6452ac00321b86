// Memory, handle and file streams at their edges.
#include "platform/core/HandleStream.h"
#include "platform/core/MemoryStream.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace norvaly::platform {
namespace {

// The length is passed explicitly, so zero bytes inside the stream are kept.
std::string Contents(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

TEST(MemoryStream, ReadWriteAndSeekAtTheEdges) {
    TMemoryStream s;
    EXPECT_EQ(s.Memory(), nullptr);
    EXPECT_EQ(s.Write("hello", 5), 5);
    EXPECT_EQ(s.Position(), 5);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 0);  // at the end
    // Three back from the end of 5 is position 2, which leaves "llo" to read.
    EXPECT_EQ(s.Seek(-3, soFromEnd), 2);
    EXPECT_EQ(s.Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "llo");
    EXPECT_EQ(s.Seek(-10, soFromCurrent), -1);  // before the start: refused, position kept
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Read(buf, -1), 0);
    // Beyond the end: reads give nothing, a write fills the gap with zeros.
    EXPECT_EQ(s.Seek(8, soFromBeginning), 8);
    EXPECT_EQ(s.Read(buf, 1), 0);
    EXPECT_EQ(s.Write("!", 1), 1);
    // 5 letters, 3 zeros for positions 5 to 7 and the mark at 8 make 9 bytes. Without the length
    // the literal would end at its first zero.
    EXPECT_EQ(Contents(s), std::string("hello\0\0\0!", 9));
}

TEST(MemoryStream, SetSizeSaveLoadAndClear) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    s.SetSize(3);
    EXPECT_EQ(Contents(s), "abc");
    EXPECT_EQ(s.Position(), 6);  // kept beyond the end
    // Growing fills with zeros: the old "de" does not come back.
    s.SetSize(5);
    EXPECT_EQ(Contents(s), std::string("abc\0\0", 5));
    TMemoryStream copy;
    copy.WriteBuffer("XY", 2);
    // All 5 bytes are saved although the position of s is 6, beyond its end.
    s.SaveToStream(copy);  // at copy's position
    EXPECT_EQ(Contents(copy), std::string("XYabc\0\0", 7));
    TMemoryStream loaded;
    // The position of copy is at its end after the writes, yet everything is loaded, so the source
    // is read from its start.
    loaded.LoadFromStream(copy);
    EXPECT_EQ(Contents(loaded), Contents(copy));
    EXPECT_EQ(loaded.Position(), 0);
    loaded.Clear();
    EXPECT_EQ(loaded.Size(), 0);
    EXPECT_EQ(loaded.Position(), 0);
    EXPECT_THROW(loaded.SetSize(-1), EStreamError);
}

TEST(MemoryStream, ReadBufferAndCopyFromRefuseShortTransfers) {
    TMemoryStream s;
    s.WriteBuffer("1234", 4);
    s.SetPosition(0);
    char buf[8];
    EXPECT_THROW(s.ReadBuffer(buf, 5), EStreamError);
    TMemoryStream d;
    EXPECT_EQ(d.CopyFrom(s, 0), 4);  // 0: all of it from the start
    EXPECT_EQ(Contents(d), "1234");
    s.SetPosition(2);
    // From position 2 only two bytes remain, so a copy of three throws instead of coming up short.
    EXPECT_THROW(d.CopyFrom(s, 3), EStreamError);
}

class FileStreamTest : public ::testing::Test {
  protected:
    FileStreamTest() {
        // mkstemp writes the chosen name into this array, so it must be modifiable. Only the name
        // is kept; the tests open the file themselves.
        char pattern[] = "/tmp/norvaly-stream-XXXXXX";
        const int fd = mkstemp(pattern);
        ::close(fd);
        Name = pattern;
    }
    ~FileStreamTest() override { std::remove(Name.c_str()); }
    std::string Name;
};

TEST_F(FileStreamTest, HandleStreamReadsWritesSeeksAndResizes) {
    {
        TFileStream s(Name, TFileStream::fmCreate);
        EXPECT_EQ(s.Write("0123456789", 10), 10);
        EXPECT_EQ(s.Size(), 10);
        s.SetSize(4);
        EXPECT_EQ(s.Size(), 4);
        // A memory stream keeps its position when it shrinks; this one went from 10 to 4.
        EXPECT_EQ(s.Position(), 4);  // moved back to the new end
        EXPECT_EQ(s.Seek(-1, soFromBeginning), -1);
    }
    // The writing stream is closed by now, so the deny-write share mode meets no open writer.
    TFileStream r(Name, TFileStream::fmOpenRead | TFileStream::fmShareDenyWrite);
    char buf[16] = {};
    EXPECT_EQ(r.Read(buf, 16), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(r.Read(buf, 16), 0);
    EXPECT_EQ(r.Seek(1, soFromBeginning), 1);
    // Write reports the failure as a count of 0 and does not throw.
    EXPECT_EQ(r.Write("x", 1), 0);   // opened for reading only
    // Declared after r and so gone before r closes the descriptor they share.
    THandleStream over(r.Handle());  // does not own the descriptor
    EXPECT_EQ(over.Size(), 4);
}

TEST_F(FileStreamTest, OpeningAMissingFileFails) {
    std::remove(Name.c_str());
    // Caught by hand because the message is checked too; FAIL covers the case where nothing is
    // thrown.
    try {
        TFileStream s(Name, TFileStream::fmOpenRead);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Name + "\"");
    }
}

}  // namespace
}  // namespace norvaly::platform
