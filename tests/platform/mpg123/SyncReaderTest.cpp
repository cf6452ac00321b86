/*
 * Runs the synchronous reader on MP3 fixtures held in memory and compares its PCM output, format
 * lists and attributes with known results. OpenReader ties the steps together: it creates the
 * reader, opens it on a MemoryIStream and wraps the COM calls, so a test builds one, picks a
 * format if it needs to and then drains samples. Output settings come before the choice of a
 * format, because they decide which formats are offered. The parameterized suite repeats its
 * checks over several rates and channel counts, while the single tests cover seeking, tags,
 * refused input, truncated input and closing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/mpg123/SyncReader.h"
#include "tests/platform/mpg123/Mp3Fixtures.h"

namespace norvaly::platform {
namespace {

using test::Fixture;
using test::MemoryIStream;
using test::Reference;

struct MediaType {
    GUID major{};
    GUID formatType{};
    WAVEFORMATEX format{};
};

// The first call, with no buffer, only reports the size, and the second fills a block of that
// size. The fields are copied into a plain MediaType because the block is freed on return.
MediaType ReadMediaType(IWMOutputMediaProps& props) {
    std::uint32_t size = 0;
    EXPECT_EQ(props.GetMediaType(nullptr, &size), S_OK);
    auto block = std::make_unique<std::byte[]>(size);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(block.get());
    EXPECT_EQ(props.GetMediaType(type, &size), S_OK);
    MediaType result;
    result.major = type->majortype;
    result.formatType = type->formattype;
    EXPECT_GE(type->cbFormat, sizeof(WAVEFORMATEX));
    // Only the leading WAVEFORMATEX is copied, so extra format bytes behind it are left out.
    std::memcpy(&result.format, type->pbFormat, sizeof result.format);
    return result;
}

// Keeps its own reference to the stream so that a test can watch the Reads counter. The reader is
// declared after the stream and is therefore released before it.
struct OpenReader {
    ComPtr<MemoryIStream> stream;
    ComPtr<IWMSyncReader> reader;
    // The result of OpenStream is stored and not asserted, so that the refusal test can build this
    // object on bad input and inspect the failure.
    HRESULT opened = E_FAIL;

    explicit OpenReader(std::vector<std::uint8_t> bytes) : stream(MakeCom<MemoryIStream>(std::move(bytes))) {
        EXPECT_EQ(WMCreateSyncReader(&reader), S_OK);
        opened = reader->OpenStream(stream.Get());
    }

    // The setting travels as a four-byte value, with all bits set for true and 0 for false. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void SetBool(const char16_t* name, bool on) {
        const std::int32_t v = on ? -1 : 0;
        ASSERT_EQ(
            reader->SetOutputSetting(0, name, WMT_TYPE_BOOL, reinterpret_cast<const std::uint8_t*>(&v), 4),
            S_OK);
    }

    // Chooses the offered format with this bit depth; false when none is offered.
    bool Choose(std::uint16_t bits) {
        // The list is queried on each call because it follows the current settings: two formats by
        // default, and 8, 16, 24 and 32 bits once EnableDiscreteOutput is on. Set that option
        // before asking for 24 or 32 bits.
        std::uint32_t count = 0;
        EXPECT_EQ(reader->GetOutputFormatCount(0, &count), S_OK);
        for (std::uint32_t f = 0; f < count; ++f) {
            ComPtr<IWMOutputMediaProps> props;
            EXPECT_EQ(reader->GetOutputFormat(0, f, &props), S_OK);
            if (ReadMediaType(*props).format.wBitsPerSample == bits) {
                // The search ends at the first match, so false can also mean that the reader
                // refused the format it had offered.
                return reader->SetOutputProps(0, props.Get()) == S_OK;
            }
        }
        return false;
    }

    // The limit is checked between samples, so the result may run past it by part of a sample. Any
    // status other than S_OK ends the loop, which is why callers compare the amount of data they
    // got.
    std::vector<std::uint8_t> ReadAll(std::size_t limit = SIZE_MAX) {
        std::vector<std::uint8_t> out;
        while (out.size() < limit) {
            ComPtr<INSSBuffer> sample;
            if (reader->GetNextSample(1, &sample, nullptr, nullptr, nullptr, nullptr, nullptr) != S_OK) {
                break;
            }
            std::uint8_t* data = nullptr;
            std::uint32_t length = 0;
            EXPECT_EQ(sample->GetBufferAndLength(&data, &length), S_OK);
            // The bytes are copied now because the sample is released at the end of this pass.
            out.insert(out.end(), data, data + length);
        }
        return out;
    }

    // The attribute's bytes through the two-call protocol; empty when it is missing.
    std::vector<std::uint8_t> Attribute(const char16_t* name, WMT_ATTR_DATATYPE* type = nullptr) {
        ComPtr<IWMHeaderInfo> info;
        EXPECT_EQ(QueryInterfaceAs(reader.Get(), &info), S_OK);
        // Stream number 0 selects the attributes of the file as a whole. The call takes the number
        // by pointer, hence the local variable.
        std::uint16_t stream0 = 0;
        std::uint16_t length = 0;
        WMT_ATTR_DATATYPE t{};
        if (info->GetAttributeByName(&stream0, name, &t, nullptr, &length) != S_OK) {
            return {};
        }
        std::vector<std::uint8_t> value(length);
        EXPECT_EQ(info->GetAttributeByName(&stream0, name, &t, value.data(), &length), S_OK);
        // The caller's type is written only when the attribute was found, and otherwise keeps its
        // earlier value.
        if (type != nullptr) {
            *type = t;
        }
        return value;
    }

    // Copies the bytes into UTF-16 units and cuts at the first null. "Wake Up" arrives as 16
    // bytes, becomes 8 units and ends as 7 characters. Without a null the whole value is returned,
    // and a missing attribute gives an empty string.
    std::u16string Text(const char16_t* name) {
        const std::vector<std::uint8_t> bytes = Attribute(name);
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text.substr(0, text.find(u'\0'));
    }
};

struct FileCase {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
};
// GoogleTest finds this overload through the namespace of FileCase and prints the fixture name in
// failure messages, not the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class SyncReaderFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(SyncReaderFiles, OffersOneAudioOutputAtTheFilesRateAndChannels) {
    const FileCase c = GetParam();
    OpenReader r(Fixture(c.name));
    ASSERT_EQ(r.opened, S_OK);
    std::uint32_t outputs = 0;
    ASSERT_EQ(r.reader->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 1u);
    ComPtr<IWMOutputMediaProps> current;
    ASSERT_EQ(r.reader->GetOutputProps(0, &current), S_OK);
    const MediaType mt = ReadMediaType(*current);
    EXPECT_TRUE(mt.major == WMMEDIATYPE_Audio);
    EXPECT_TRUE(mt.formatType == WMFORMAT_WaveFormatEx);
    EXPECT_EQ(mt.format.nSamplesPerSec, c.rate);
    EXPECT_EQ(mt.format.nChannels, c.channels);
    // No format has been chosen yet, so this is the default: 16 bits, which makes a block 2 bytes
    // for mono and 4 for stereo.
    EXPECT_EQ(mt.format.wBitsPerSample, 16);
    EXPECT_EQ(mt.format.nBlockAlign, c.channels * 2);

    std::uint32_t formats = 0;
    ASSERT_EQ(r.reader->GetOutputFormatCount(0, &formats), S_OK);
    EXPECT_EQ(formats, 2u);
    r.SetBool(u"EnableDiscreteOutput", true);
    ASSERT_EQ(r.reader->GetOutputFormatCount(0, &formats), S_OK);
    // This must stop the test on a mismatch, because the loop below uses the format index to read
    // the four-entry bits array. The order of the offered formats is checked along with their
    // depths.
    ASSERT_EQ(formats, 4u);
    const std::uint16_t bits[] = {8, 16, 24, 32};
    for (std::uint32_t f = 0; f < formats; ++f) {
        ComPtr<IWMOutputMediaProps> props;
        ASSERT_EQ(r.reader->GetOutputFormat(0, f, &props), S_OK);
        const MediaType offered = ReadMediaType(*props);
        EXPECT_EQ(offered.format.wBitsPerSample, bits[f]);
        EXPECT_EQ(offered.format.nSamplesPerSec, c.rate);
        EXPECT_EQ(offered.format.nChannels, c.channels);
    }
    std::uint16_t stream = 0;
    ASSERT_EQ(r.reader->GetStreamNumberForOutput(0, &stream), S_OK);
    EXPECT_EQ(stream, 1);
    // False asks for decoded samples and not for the compressed stream data.
    EXPECT_EQ(r.reader->SetReadStreamSamples(stream, false), S_OK);
}

TEST_P(SyncReaderFiles, DecodesExactlyWhatMpg123DecodesAndReportsThatDuration) {
    const FileCase c = GetParam();
    OpenReader r(Fixture(c.name));
    ASSERT_EQ(r.opened, S_OK);
    ASSERT_TRUE(r.Choose(16));
    const std::vector<std::int16_t> decoded = test::AsSamples16(r.ReadAll());
    const std::vector<std::int16_t> reference = Reference(c.name);
    // Guards the comparison below, which would also pass if both sides were empty.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(decoded, reference);

    WMT_ATTR_DATATYPE type{};
    const std::vector<std::uint8_t> value = r.Attribute(u"Duration", &type);
    ASSERT_EQ(value.size(), 8u);
    EXPECT_EQ(type, WMT_TYPE_QWORD);
    std::uint64_t duration = 0;
    std::memcpy(&duration, value.data(), 8);
    // The reference holds interleaved samples, so dividing by the channel count gives sample
    // frames. Durations count units of 100 ns, 1e7 to the second: 88200 stereo samples at 44100 Hz
    // are 44100 frames, or 10,000,000 units. The result is rounded to the nearest unit.
    const double frames = static_cast<double>(reference.size() / c.channels);
    EXPECT_EQ(duration, static_cast<std::uint64_t>(std::llround(frames * 1e7 / c.rate)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SyncReaderFiles,
                         ::testing::Values(FileCase{"st44.mp3", 44100, 2}, FileCase{"mo22_v2.mp3", 22050, 1},
                                           FileCase{"st22_v1.mp3", 22050, 2},
                                           FileCase{"mo44_ff.mp3", 44100, 1}),
                         [](const auto& info) {
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // the name is cut at the dot and "st44.mp3" becomes "st44".
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

TEST(SyncReader, WiderFormatsCarryTheSameSignal) {
    const std::vector<std::int16_t> reference = Reference("st44.mp3");
    for (std::uint16_t bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        // Each depth gets a fresh reader, so each decode starts at the beginning of the file.
        OpenReader r(Fixture("st44.mp3"));
        r.SetBool(u"EnableDiscreteOutput", true);
        ASSERT_TRUE(r.Choose(bits));
        const std::vector<std::uint8_t> bytes = r.ReadAll();
        const std::size_t width = bits / 8;
        ASSERT_EQ(bytes.size() / width, reference.size());
        int worst = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            std::int32_t v = 0;
            if (bits == 8) {
                // 8-bit PCM is unsigned with silence at 128. Removing that offset and scaling by
                // 256 brings it to the 16-bit range, so a byte of 200 becomes 72 * 256 = 18432.
                v = (bytes[i] - 128) * 256;
            } else {
                std::int32_t wide = 0;
                // Puts the little-endian sample into the top bytes of the 32-bit value, which
                // keeps its sign. For 24 bits the copy starts at offset 1 and the lowest byte
                // stays 0, so bytes 56 34 12 (hex) give 0x12345600, and the shift leaves 0x1234.
                std::memcpy(reinterpret_cast<std::uint8_t*>(&wide) + (4 - width), &bytes[i * width], width);
                v = wide >> 16;
            }
            worst = std::max(worst, std::abs(v - reference[i]));
        }
        // Within one step of the narrower format.
        EXPECT_LE(worst, bits == 8 ? 256 : 1);
    }
}

TEST(SyncReader, WideFormatsNeedDiscreteOutput) {
    OpenReader r(Fixture("st44.mp3"));
    r.SetBool(u"EnableDiscreteOutput", true);
    ComPtr<IWMOutputMediaProps> wide;
    // Index 3 is the 32-bit format. The object is fetched while the option is on and outlives the
    // switch, which shows that SetOutputProps checks the setting in force when it is called.
    ASSERT_EQ(r.reader->GetOutputFormat(0, 3, &wide), S_OK);
    r.SetBool(u"EnableDiscreteOutput", false);
    EXPECT_EQ(r.reader->SetOutputProps(0, wide.Get()), NS_E_INVALID_OUTPUT_FORMAT);
    ComPtr<IWMOutputMediaProps> none;
    // With the option off the list has two entries, so index 2 is the first one past its end.
    EXPECT_EQ(r.reader->GetOutputFormat(0, 2, &none), E_INVALIDARG);
}

TEST(SyncReader, RangeRestartsByTimeAndKeepsSamplesAlreadyHandedOut) {
    const std::vector<std::int16_t> reference = Reference("st44.mp3");
    OpenReader r(Fixture("st44.mp3"));
    ComPtr<INSSBuffer> first;
    ASSERT_EQ(r.reader->GetNextSample(1, &first, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    ASSERT_EQ(first->GetBufferAndLength(&data, &length), S_OK);
    const std::vector<std::uint8_t> before(data, data + length);

    // A duration of 0 sets no end, so the read below returns the whole file again.
    ASSERT_EQ(r.reader->SetRange(0, 0), S_OK);
    // The sample handed out before the seek is untouched by it.
    ASSERT_EQ(first->GetBufferAndLength(&data, &length), S_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), before);
    EXPECT_EQ(test::AsSamples16(r.ReadAll()), reference);

    // Half a second in: the data continues at sample frame 22050.
    ASSERT_EQ(r.reader->SetRange(5'000'000, 0), S_OK);
    std::uint64_t time = 0;
    ComPtr<INSSBuffer> sample;
    ASSERT_EQ(r.reader->GetNextSample(1, &sample, &time, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(time, 5'000'000u);
    ASSERT_EQ(sample->GetBufferAndLength(&data, &length), S_OK);
    const std::vector<std::int16_t> tail = test::AsSamples16(std::vector<std::uint8_t>(data, data + length));
    ASSERT_FALSE(tail.empty());
    int worst = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // The frame number is doubled for the two interleaved channels, so the comparison starts
        // at element 44100 of the reference. One step of difference is accepted here, while the
        // restart at 0 has to match exactly.
        worst = std::max(worst, std::abs(tail[i] - reference[22050 * 2 + i]));
    }
    EXPECT_LE(worst, 1);

    // A range with a duration ends there.
    ASSERT_EQ(r.reader->SetRange(0, 1'000'000), S_OK);
    // 1,000,000 units are 0.1 s, which is 4410 frames at 44100 Hz. With 4 bytes per stereo frame
    // that makes 17640 bytes, and the last sample has to be cut to fit.
    EXPECT_EQ(r.ReadAll().size(), 4410u * 4);
}

TEST(SyncReader, ReadsOnlyThroughTheGivenStream) {
    OpenReader r(Fixture("mo22_v2.mp3"));
    ASSERT_EQ(r.opened, S_OK);
    const int readsAtOpen = r.stream->Reads;
    EXPECT_GT(readsAtOpen, 0);
    EXPECT_FALSE(r.ReadAll().empty());
    // The counter must rise again while decoding, so opening may not have drained the stream in
    // advance.
    EXPECT_GT(r.stream->Reads, readsAtOpen);
}

TEST(SyncReader, TagAttributesComeFromId3v2) {
    OpenReader r(Fixture("mo22_v2.mp3"));
    ASSERT_EQ(r.opened, S_OK);
    EXPECT_EQ(r.Text(u"Title"), u"Wake Up");
    EXPECT_EQ(r.Text(u"Author"), u"The Testers");
    EXPECT_EQ(r.Text(u"WM/AlbumTitle"), u"Alarms");
    EXPECT_EQ(r.Text(u"WM/Genre"), u"Rock");
    EXPECT_EQ(r.Text(u"WM/Track"), u"7");
    EXPECT_EQ(r.Text(u"WM/Year"), u"2021");
    EXPECT_EQ(r.Text(u"Copyright"), u"2021 Norvaly");

    OpenReader ff(Fixture("mo44_ff.mp3"));
    EXPECT_EQ(ff.Text(u"Title"), u"\u00DCn\u00EFcode Title");
    EXPECT_EQ(ff.Text(u"Author"), u"FF Artist");
    // Checks the raw bytes, since Text would give the same empty string for a value that holds
    // only its null.
    EXPECT_TRUE(ff.Attribute(u"WM/AlbumTitle").empty());
}

TEST(SyncReader, TagAttributesFallBackToId3v1) {
    OpenReader r(Fixture("st22_v1.mp3"));
    ASSERT_EQ(r.opened, S_OK);
    EXPECT_EQ(r.Text(u"Title"), u"Old Title");
    EXPECT_EQ(r.Text(u"Author"), u"Old Artist");
    EXPECT_EQ(r.Text(u"WM/AlbumTitle"), u"Old Album");
    // Blues is genre number 0 in ID3v1, so a zero genre byte has to count as a value.
    EXPECT_EQ(r.Text(u"WM/Genre"), u"Blues");
    EXPECT_EQ(r.Text(u"WM/Track"), u"3");
    EXPECT_EQ(r.Text(u"WM/Year"), u"1999");
    EXPECT_TRUE(r.Attribute(u"Copyright").empty());
}

TEST(SyncReader, AttributeBufferProtocol) {
    OpenReader r(Fixture("mo22_v2.mp3"));
    ComPtr<IWMHeaderInfo> info;
    ASSERT_EQ(QueryInterfaceAs(r.reader.Get(), &info), S_OK);
    std::uint16_t stream0 = 0;
    WMT_ATTR_DATATYPE type{};
    std::uint16_t length = 0;
    ASSERT_EQ(info->GetAttributeByName(&stream0, u"Title", &type, nullptr, &length), S_OK);
    EXPECT_EQ(type, WMT_TYPE_STRING);
    EXPECT_EQ(length, (7 + 1) * 2);  // "Wake Up" and its null
    // One byte less than the 16 needed, the closest size that has to be refused.
    std::vector<std::uint8_t> small(length - 1);
    std::uint16_t smallLength = static_cast<std::uint16_t>(small.size());
    EXPECT_EQ(info->GetAttributeByName(&stream0, u"Title", &type, small.data(), &smallLength),
              ASF_E_BUFFERTOOSMALL);
    EXPECT_EQ(info->GetAttributeByName(&stream0, u"No Such Thing", &type, nullptr, &length), ASF_E_NOTFOUND);
    // The title belongs to the file as a whole, so asking for it on stream 1 must not find it.
    std::uint16_t stream1 = 1;
    EXPECT_EQ(info->GetAttributeByName(&stream1, u"Title", &type, nullptr, &length), ASF_E_NOTFOUND);
}

TEST(SyncReader, RefusesWhatIsNotMpegAudio) {
    std::vector<std::uint8_t> text(5000);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The phrase is 27 characters long, so the modulo repeats it without ever reaching its
        // terminating null.
        text[i] = static_cast<std::uint8_t>("lorem ipsum dolor sit amet "[i % 27]);
    }
    std::vector<std::uint8_t> pcmWav = Fixture("st44.mp3.ref.raw");
    pcmWav.resize(20000);
    for (const auto& bytes :
         {std::vector<std::uint8_t>{}, text, std::vector<std::uint8_t>(4096, 0), pcmWav}) {
        OpenReader r(bytes);
        EXPECT_NE(r.opened, S_OK);
        std::uint32_t outputs = 0;
        // A failed open must leave the reader closed: neither its outputs nor its samples may be
        // reachable afterwards.
        EXPECT_NE(r.reader->GetOutputCount(&outputs), S_OK);
        ComPtr<INSSBuffer> sample;
        EXPECT_NE(r.reader->GetNextSample(1, &sample, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    }
}

TEST(SyncReader, TruncatedFileDecodesUpToWhereItEnds) {
    std::vector<std::uint8_t> bytes = Fixture("st44.mp3");
    bytes.resize(bytes.size() / 2 + 77);  // ends inside a frame
    OpenReader r(bytes);
    ASSERT_EQ(r.opened, S_OK);
    const std::vector<std::int16_t> decoded = test::AsSamples16(r.ReadAll());
    const std::vector<std::int16_t> reference = Reference("st44.mp3");
    // The cut is near the middle of the file, so about half of the samples are expected. The
    // bounds of one third and two thirds leave room for the lost frame and for bytes that are not
    // audio.
    EXPECT_GT(decoded.size(), reference.size() / 3);
    EXPECT_LT(decoded.size(), reference.size() * 2 / 3);
}

TEST(SyncReader, CloseEndsReading) {
    OpenReader r(Fixture("st44.mp3"));
    ASSERT_EQ(r.reader->Close(), S_OK);
    ComPtr<INSSBuffer> sample;
    EXPECT_EQ(r.reader->GetNextSample(1, &sample, nullptr, nullptr, nullptr, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_FALSE(sample);
    // Open again on a new stream.
    auto stream = MakeCom<MemoryIStream>(Fixture("mo22_v2.mp3"));
    // Close returns the same reader to a state where it can be opened. The second OpenStream,
    // without a Close in between, has to be refused.
    EXPECT_EQ(r.reader->OpenStream(stream.Get()), S_OK);
    EXPECT_EQ(r.reader->OpenStream(stream.Get()), E_UNEXPECTED);
}

}  // namespace
}  // namespace norvaly::platform
