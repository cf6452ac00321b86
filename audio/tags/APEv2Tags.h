#pragma once
// The APEv2 tag set of a tagged file input.
#include "audio/tags/AuTags.h"

namespace norvaly {

class TAPEv2Tags final : public TAuTags {
  public:
    std::string_view FormatName() const override { return "APEv2"; }
};

}  // namespace norvaly
