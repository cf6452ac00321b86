#include "platform/mpg123/Id3Attributes.h"

#include <string_view>

#include "platform/mpg123/Id3Text.h"

namespace norvaly::platform {
namespace {

// Attribute values are at most 65535 bytes; longer tag texts are cut.
constexpr std::size_t kMaxTextUnits = 32767 - 1;

// The first string of an ID3v2 text (frames may hold several, separated by nulls).
std::u16string FirstString(const mpg123_string* s) {
    if (s == nullptr || s->p == nullptr || s->fill == 0) {
        return {};
    }
    const std::string_view all(s->p, s->fill);
    return Utf8ToUtf16(all.substr(0, all.find('\0')));
}

const mpg123_string* FindTextFrame(const mpg123_id3v2& v2, std::string_view id) {
    const mpg123_string* found = nullptr;
    for (std::size_t i = 0; i < v2.texts; ++i) {
        if (std::string_view(v2.text[i].id, 4) == id) {
            found = &v2.text[i].text;  // the last one wins, as for the fields mpg123 picks itself
        }
    }
    return found;
}

std::u16string Pick(std::u16string first, std::u16string second) {
    return first.empty() ? std::move(second) : std::move(first);
}

// Both tags of a file, either of them possibly missing.
class Tags {
  public:
    Tags(const mpg123_id3v1* v1, const mpg123_id3v2* v2) : v1_(v1), v2_(v2) {}

    // The ID3v2 field mpg123 picked, else the text frame of that id; then the ID3v1 field of that size.
    std::u16string Field(mpg123_string* mpg123_id3v2::*v2Field, std::string_view frame,
                         char (mpg123_id3v1::*v1Field)[30]) const {
        return Pick(FromV2(v2Field, frame), v1_ != nullptr ? Latin1FieldToUtf16({v1_->*v1Field, 30}) : u"");
    }
    std::u16string Year() const {
        return Pick(FromV2(&mpg123_id3v2::year, "TYER"),
                    v1_ != nullptr ? Latin1FieldToUtf16({v1_->year, 4}) : u"");
    }
    std::u16string Genre() const {
        std::u16string genre = v2_ != nullptr ? ResolveId3v2Genre(FirstString(v2_->genre)) : u"";
        if (genre.empty() && v1_ != nullptr) {
            const std::string_view name = Id3v1GenreName(v1_->genre);
            genre.assign(name.begin(), name.end());
        }
        return genre;
    }
    // ID3v1.1 keeps the track number in the comment's last byte, after a null.
    std::u16string Track() const {
        std::u16string track = v2_ != nullptr ? FirstString(FindTextFrame(*v2_, "TRCK")) : u"";
        if (track.empty() && v1_ != nullptr && v1_->comment[28] == 0 && v1_->comment[29] != 0) {
            const std::string number = std::to_string(static_cast<unsigned char>(v1_->comment[29]));
            track.assign(number.begin(), number.end());
        }
        return track;
    }
    std::u16string Frame(std::string_view id) const {
        return v2_ != nullptr ? FirstString(FindTextFrame(*v2_, id)) : u"";
    }

  private:
    std::u16string FromV2(mpg123_string* mpg123_id3v2::*field, std::string_view frame) const {
        if (v2_ == nullptr) {
            return {};
        }
        const mpg123_string* picked = v2_->*field;
        return FirstString(picked != nullptr ? picked : FindTextFrame(*v2_, frame));
    }

    const mpg123_id3v1* v1_;
    const mpg123_id3v2* v2_;
};

}  // namespace

TextAttributes ReadId3Attributes(mpg123_handle& h) {
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if ((mpg123_meta_check(&h) & MPG123_ID3) == 0 || mpg123_id3(&h, &v1, &v2) != MPG123_OK) {
        return {};
    }
    const Tags tags(v1, v2);
    TextAttributes all = {
        {u"Title", tags.Field(&mpg123_id3v2::title, "TIT2", &mpg123_id3v1::title)},
        {u"Author", tags.Field(&mpg123_id3v2::artist, "TPE1", &mpg123_id3v1::artist)},
        {u"WM/AlbumTitle", tags.Field(&mpg123_id3v2::album, "TALB", &mpg123_id3v1::album)},
        {u"WM/Year", tags.Year()},
        {u"WM/Genre", tags.Genre()},
        {u"WM/Track", tags.Track()},
        {u"Copyright", tags.Frame("TCOP")},
    };
    TextAttributes present;
    for (auto& [name, text] : all) {
        if (text.empty()) {
            continue;
        }
        if (text.size() > kMaxTextUnits) {
            text.resize(kMaxTextUnits);
        }
        present.emplace_back(std::move(name), std::move(text));
    }
    return present;
}

}  // namespace norvaly::platform
