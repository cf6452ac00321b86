/*
 * Decodes an MP3 byte source to PCM with libmpg123, tracking its position in PCM frames, one
 * sample for each channel. Opening probes the stream for its rate and channels; changing the bit
 * depth or range then only records what is wanted. Prepare carries those changes out by reopening
 * the decoder or seeking, so it has to run before Decode for them to take effect. Decode reads
 * bytes and moves the position on by what came out.
 */
#include "platform/mpg123/Mp3Decoding.h"

#include <algorithm>

namespace norvaly::platform {
namespace {

int EncodingForBits(std::uint16_t bits) {
    switch (bits) {
        case 8:
            return MPG123_ENC_UNSIGNED_8;
        case 16:
            return MPG123_ENC_SIGNED_16;
        case 24:
            return MPG123_ENC_SIGNED_24;
        // Any depth other than 8, 16 or 24 is treated as 32 bits.
        default:
            return MPG123_ENC_SIGNED_32;
    }
}

}  // namespace

bool Mp3Decoding::Open(ByteSource& source) {
    bytes_ = std::make_unique<StreamReadAhead>(source);
    long rate = 0;
    int channels = 0;
    // Layer III only: the system plays MP3 files, and a chance sync in other data mostly looks like
    // Layer I or II.
    mpg123_frameinfo info{};
    if (!OpenDecoder(std::nullopt, &rate, &channels) || (channels != 1 && channels != 2) || rate <= 0 ||
        mpg123_info(handle_.get(), &info) != MPG123_OK || info.layer != 3) {
        handle_.reset();
        return false;
    }
    rate_ = static_cast<std::uint32_t>(rate);
    channels_ = static_cast<std::uint16_t>(channels);
    bits_ = 16;
    // The probe left the output format open, so the first Prepare must reopen the stream with the
    // chosen one.
    decoderFormatSet_ = false;
    seekPending_ = false;
    seekFrame_ = 0;
    endFrame_.reset();
    nextFrame_ = 0;
    return true;
}

TextAttributes Mp3Decoding::Tags() const {
    return handle_ ? ReadId3Attributes(*handle_) : TextAttributes{};
}

// Returns the length in PCM frames, or -1 when there is no open decoder or the length cannot be
// found. The scan goes through the whole stream, so its cost grows with the file.
std::int64_t Mp3Decoding::ScanLength() {
    if (!handle_ || mpg123_scan(handle_.get()) != MPG123_OK) {
        return -1;
    }
    const off_t frames = mpg123_length(handle_.get());
    return frames >= 0 ? static_cast<std::int64_t>(frames) : -1;
}

void Mp3Decoding::SetBits(std::uint16_t bits) {
    if (bits == bits_) {
        return;
    }
    bits_ = bits;
    decoderFormatSet_ = false;
    // The new depth needs a fresh decoder, which starts at frame 0; remembering the position lets
    // playback continue where it was.
    seekFrame_ = nextFrame_;
    seekPending_ = true;
}

void Mp3Decoding::SetRange(std::uint64_t start, std::optional<std::uint64_t> end) {
    seekFrame_ = start;
    endFrame_ = end;
    seekPending_ = true;
    // Set before the seek has happened, so that FramesLeft already counts from the new start and a
    // following SetBits keeps it.
    nextFrame_ = start;
}

std::size_t Mp3Decoding::FramesLeft(std::size_t most) const {
    if (!endFrame_) {
        return most;
    }
    // Testing for the end first keeps the unsigned subtraction from wrapping. With the position at
    // 4800 and the end at 5000, a request for 1000 frames yields 200.
    return nextFrame_ >= *endFrame_
               ? 0
               : static_cast<std::size_t>(std::min<std::uint64_t>(most, *endFrame_ - nextFrame_));
}

Mp3Decoding::Outcome Mp3Decoding::Decode(std::uint8_t* buffer, std::size_t capacity, std::size_t& done) {
    done = 0;
    if (!handle_) {
        return Outcome::Failed;
    }
    const Outcome outcome = ReadFrames(buffer, capacity, done);
    // Bytes become frames: 4608 bytes of 16-bit stereo, at 4 bytes a frame, advance the position
    // by 1152.
    nextFrame_ += done / (static_cast<std::size_t>(channels_) * bits_ / 8);
    return outcome;
}

// A few empty turns happen at format and tag changes; more than that is a broken stream.
Mp3Decoding::Outcome Mp3Decoding::ReadFrames(std::uint8_t* buffer, std::size_t capacity, std::size_t& done) {
    for (int turn = 0; turn < 64; ++turn) {
        const int rc = mpg123_read(handle_.get(), buffer, capacity, &done);
        // Looked at before the status, so that data arriving together with an end or error is
        // still delivered.
        if (done > 0) {
            return Outcome::Decoded;
        }
        if (rc == MPG123_DONE) {
            return Outcome::End;
        }
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
            return Outcome::Failed;  // a decoding error ends the data here
        }
        if (rc == MPG123_NEW_FORMAT && !DecodingChosenFormat()) {
            return Outcome::Failed;  // frames of another format end the data here
        }
    }
    return Outcome::Failed;
}

bool Mp3Decoding::DecodingChosenFormat() {
    return DecodesFormat(*handle_, static_cast<long>(rate_), channels_, EncodingForBits(bits_));
}

// Opens the decoder on the stream from its start; with `bits`, only that output format is allowed.
bool Mp3Decoding::OpenDecoder(std::optional<std::uint16_t> bits, long* rate, int* channels) {
    // Stays empty until every step below has succeeded, so a failed opening leaves no
    // half-configured decoder behind.
    handle_.reset();
    bytes_->Rewind();
    Mpg123Handle h = NewMpg123Handle();
    if (!h) {
        return false;
    }
    // Decoding ends the data at any format other than the chosen one.
    if (bits && !AllowOnlyFormat(*h, static_cast<long>(rate_), channels_, EncodingForBits(*bits))) {
        return false;
    }
    if (!bytes_->OpenOn(*h)) {
        return false;
    }
    int encoding = 0;
    if (mpg123_getformat(h.get(), rate, channels, &encoding) != MPG123_OK) {
        return false;
    }
    if (bits && encoding != EncodingForBits(*bits)) {
        return false;
    }
    handle_ = std::move(h);
    return true;
}

Mp3Decoding::Outcome Mp3Decoding::Prepare() {
    if (!decoderFormatSet_) {
        long rate = 0;
        int channels = 0;
        if (!OpenDecoder(bits_, &rate, &channels) || static_cast<std::uint32_t>(rate) != rate_ ||
            channels != channels_) {
            handle_.reset();
            return Outcome::Failed;
        }
        decoderFormatSet_ = true;
        // Replaces whatever seek was pending: a reopened decoder already stands at frame 0 and
        // needs one only for another target.
        seekPending_ = seekFrame_ != 0;
        nextFrame_ = seekFrame_;
    }
    if (!handle_) {
        return Outcome::Failed;
    }
    if (seekPending_) {
        seekPending_ = false;
        const off_t reached = mpg123_seek(handle_.get(), static_cast<off_t>(seekFrame_), SEEK_SET);
        if (reached < 0) {
            // A target that cannot be reached counts as the end of the data, not as a failure.
            return Outcome::End;
        }
        // The position follows where the seek really landed, which keeps later frame counts in
        // step with the decoder.
        nextFrame_ = static_cast<std::uint64_t>(reached);
    }
    return Outcome::Decoded;
}

}  // namespace norvaly::platform
