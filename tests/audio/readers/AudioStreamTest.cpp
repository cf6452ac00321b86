/*
 * Puts an adapter over a ten-byte memory stream and checks through both objects that reads, seeks
 * and size reach the stream, and that it outlives the adapter.
 */
#include "audio/readers/AudioStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/MemoryStream.h"

namespace norvaly {
namespace {

using namespace platform;

struct AudioStreamTest : ::testing::Test {
    TMemoryStream memory;
    std::unique_ptr<TAudioStream> adapter;
    void SetUp() override {
        const std::uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        memory.WriteBuffer(bytes, sizeof bytes);
        memory.SetPosition(0);
        adapter = std::make_unique<TAudioStream>(memory);
    }
};

TEST_F(AudioStreamTest, ReadReportsWhatMoved) {
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(adapter->Read(buffer, 8), 8u);
    EXPECT_EQ(adapter->Read(buffer, 8), 2u);
    // The second read overwrites only the first two bytes, with 8 and 9.
    EXPECT_EQ(buffer[1], 9);
    EXPECT_EQ(adapter->Read(buffer, 8), 0u);  // nothing left
}

TEST_F(AudioStreamTest, SeekUsesTheLow32Bits) {
    adapter->Seek(4);
    EXPECT_EQ(memory.Position(), 4);
    // 2^32 + 5 loses its upper half and lands on 5.
    adapter->Seek((std::uint64_t{1} << 32) + 5);
    EXPECT_EQ(memory.Position(), 5);
}

TEST_F(AudioStreamTest, SizeIsTheStreamsAndTheStreamIsNotOwned) {
    EXPECT_EQ(adapter->Size(), 10u);
    adapter.reset();
    // The stream still works: the adapter did not own it.
    memory.SetPosition(0);
    // Starts at 7 so that the 0 checked below can only come from the stream.
    std::uint8_t b = 7;
    EXPECT_EQ(memory.Read(&b, 1), 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(memory.Size(), 10);
}

}  // namespace
}  // namespace norvaly
