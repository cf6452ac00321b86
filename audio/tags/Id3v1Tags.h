#pragma once
// The ID3v1 tag set of a tagged file input.
#include "audio/tags/AuTags.h"

namespace norvaly {

class TId3v1Tags final : public TAuTags {
  public:
    std::string_view FormatName() const override { return "ID3v1"; }
};

}  // namespace norvaly
