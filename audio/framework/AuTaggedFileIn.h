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

    TId3v1Tags& Id3v1Tags() { return *id3v1Tags_; }
    TId3v2Tags& Id3v2Tags() { return *id3v2Tags_; }
    TAPEv2Tags& APEv2Tags() { return *apev2Tags_; }

  protected:
    std::unique_ptr<TId3v1Tags> id3v1Tags_;
    std::unique_ptr<TId3v2Tags> id3v2Tags_;
    std::unique_ptr<TAPEv2Tags> apev2Tags_;
};

}  // namespace norvaly
