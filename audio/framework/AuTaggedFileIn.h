#pragma once
// A file input that owns three tag sets (ID3v1, ID3v2, APEv2) for the reader to fill.
#include "audio/framework/AuFileIn.h"
#include "audio/tags/APEv2Tags.h"
#include "audio/tags/Id3v1Tags.h"
#include "audio/tags/Id3v2Tags.h"

#include <memory>

namespace norvaly {

class TAuTaggedFileIn : public TAuFileIn {
  public:
    explicit TAuTaggedFileIn(platform::TComponent* AOwner);
    ~TAuTaggedFileIn() override;

    TId3v1Tags& Id3v1Tags() { return *FId3v1Tags; }
    TId3v2Tags& Id3v2Tags() { return *FId3v2Tags; }
    TAPEv2Tags& APEv2Tags() { return *FAPEv2Tags; }

  protected:
    std::unique_ptr<TId3v1Tags> FId3v1Tags;
    std::unique_ptr<TId3v2Tags> FId3v2Tags;
    std::unique_ptr<TAPEv2Tags> FAPEv2Tags;
};

}  // namespace norvaly
