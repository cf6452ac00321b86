#include "audio/readers/AudioStream.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/MemoryStream.h"
#include "platform/mpg123/SyncReader.h"

namespace norvaly {
namespace {

using namespace platform;

struct AudioStreamTest : ::testing::Test {
    TMemoryStream memory;
    ComPtr<TAudioStream> adapter;
    void SetUp() override {
        const std::uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        memory.WriteBuffer(bytes, sizeof bytes);
        memory.SetPosition(0);
        adapter = MakeCom<TAudioStream>(memory);
    }
};

TEST_F(AudioStreamTest, ReadAndWriteReportWhatMoved) {
    std::uint8_t buffer[8] = {};
    std::uint32_t n = 99;
    EXPECT_EQ(adapter->Read(buffer, 8, &n), S_OK);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(adapter->Read(buffer, 8, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buffer[1], 9);
    EXPECT_EQ(adapter->Read(buffer, 8, &n), TAudioStream::FailureCode);  // nothing left
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(adapter->Read(buffer, 8, nullptr), TAudioStream::FailureCode);
    EXPECT_EQ(adapter->Write(buffer, 3, &n), S_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(memory.Size(), 13);
    EXPECT_EQ(adapter->Write(buffer, 0, &n), TAudioStream::FailureCode);
}

TEST_F(AudioStreamTest, SeekUsesTheLow32BitsAndNeverReportsThePosition) {
    std::uint64_t reported = 12345;
    EXPECT_EQ(adapter->Seek(4, STREAM_SEEK_SET, &reported), S_OK);
    EXPECT_EQ(reported, 12345u);
    EXPECT_EQ(memory.Position(), 4);
    EXPECT_EQ(adapter->Seek(-1, STREAM_SEEK_CUR, nullptr), S_OK);
    EXPECT_EQ(memory.Position(), 3);
    EXPECT_EQ(adapter->Seek(-2, STREAM_SEEK_END, nullptr), S_OK);
    EXPECT_EQ(memory.Position(), 8);
    EXPECT_EQ(adapter->Seek((std::int64_t{1} << 32) + 5, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(memory.Position(), 5);
    // SetSize moves the position and leaves the size.
    EXPECT_EQ(adapter->SetSize((std::uint64_t{7} << 32) + 2), S_OK);
    EXPECT_EQ(memory.Position(), 2);
    EXPECT_EQ(memory.Size(), 10);
}

TEST_F(AudioStreamTest, StatFillsSizeAndLocksOnly) {
    STATSTG stat{};
    stat.grfMode = 77;
    stat.grfLocksSupported = 5;
    EXPECT_EQ(adapter->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.cbSize, 10u);
    EXPECT_EQ(stat.grfLocksSupported, 0u);
    EXPECT_EQ(stat.grfMode, 77u);
}

TEST_F(AudioStreamTest, TheRestIsRefused) {
    ComPtr<IStream> clone(adapter.Get());
    EXPECT_EQ(adapter->Clone(&clone), TAudioStream::FailureCode);
    EXPECT_FALSE(clone);
    EXPECT_EQ(adapter->Clone(nullptr), TAudioStream::FailureCode);
    EXPECT_EQ(adapter->CopyTo(adapter.Get(), 1, nullptr, nullptr), TAudioStream::FailureCode);
    EXPECT_EQ(adapter->Commit(0), TAudioStream::FailureCode);
    EXPECT_EQ(adapter->Revert(), TAudioStream::FailureCode);
    EXPECT_EQ(adapter->LockRegion(0, 1, 0), TAudioStream::FailureCode);
    EXPECT_EQ(adapter->UnlockRegion(0, 1, 0), TAudioStream::FailureCode);
}

TEST_F(AudioStreamTest, IsAnIStreamAndLivesByItsReferences) {
    ComPtr<IStream> stream;
    ASSERT_EQ(QueryInterfaceAs(adapter.Get(), &stream), S_OK);
    EXPECT_EQ(static_cast<IStream*>(adapter.Get()), stream.Get());
    void* other = nullptr;
    EXPECT_EQ(adapter->QueryInterface(IWMSyncReader::IID, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(adapter->AddRef(), 3u);
    EXPECT_EQ(adapter->Release(), 2u);
    adapter.Reset();
    // The stream still works: the adapter did not own it.
    std::uint8_t b = 0;
    EXPECT_EQ(stream->Read(&b, 1, nullptr), S_OK);
    stream.Reset();
    EXPECT_EQ(memory.Size(), 10);
}

}  // namespace
}  // namespace norvaly
