/*
 * Allocates the three tag sets together with the input, so the accessors can dereference them
 * before any reading starts.
 */
#include "audio/framework/AuTaggedFileIn.h"

namespace norvaly {

TAuTaggedFileIn::TAuTaggedFileIn(platform::TComponent* AOwner)
    : TAuFileIn(AOwner),
      id3v1Tags_(std::make_unique<TId3v1Tags>()),
      id3v2Tags_(std::make_unique<TId3v2Tags>()),
      apev2Tags_(std::make_unique<TAPEv2Tags>()) {}

TAuTaggedFileIn::~TAuTaggedFileIn() = default;

}  // namespace norvaly
