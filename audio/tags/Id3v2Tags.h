#pragma once
// The ID3v2 tag set of a tagged file input.
#include "audio/tags/AuTags.h"

namespace norvaly {

class TId3v2Tags final : public TAuTags {
  public:
    std::string_view FormatName() const override { return "ID3v2"; }
};

}  // namespace norvaly
