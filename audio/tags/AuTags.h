#pragma once
// A set of named tag values (artist, title, ...), kept as UTF-16 text in the order first set. The common
// fields have typed accessors; Track and Year are 8-bit text. Subclasses name the tag format.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvaly {

class TAuTags {
  public:
    virtual ~TAuTags() = default;

    // The tag format's name ("ID3v1", "ID3v2", "APEv2").
    virtual std::string_view FormatName() const = 0;

    // Named values: an empty value removes the name.
    std::u16string Value(std::string_view Name) const;
    void SetValue(std::string_view Name, std::u16string Value);
    bool Empty() const { return values_.empty(); }
    void Clear() { values_.clear(); }
    const std::vector<std::pair<std::string, std::u16string>>& Values() const { return values_; }

    std::u16string Artist() const { return Value("Artist"); }
    void SetArtist(std::u16string V) { SetValue("Artist", std::move(V)); }
    std::u16string Title() const { return Value("Title"); }
    void SetTitle(std::u16string V) { SetValue("Title", std::move(V)); }
    std::u16string Album() const { return Value("Album"); }
    void SetAlbum(std::u16string V) { SetValue("Album", std::move(V)); }
    std::u16string Genre() const { return Value("Genre"); }
    void SetGenre(std::u16string V) { SetValue("Genre", std::move(V)); }
    std::u16string Comment() const { return Value("Comment"); }
    void SetComment(std::u16string V) { SetValue("Comment", std::move(V)); }
    std::u16string Copyright() const { return Value("Copyright"); }
    void SetCopyright(std::u16string V) { SetValue("Copyright", std::move(V)); }
    std::string Track() const;
    void SetTrack(std::string_view V);
    std::string Year() const;
    void SetYear(std::string_view V);

  protected:
    TAuTags() = default;

  private:
    std::vector<std::pair<std::string, std::u16string>> values_;
};

}  // namespace norvaly
