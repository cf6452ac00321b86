/*
 * Passes the owner on to TWMIn and adds no behaviour.
 */
#include "audio/readers/MP3In.h"

namespace norvaly {

TMP3In::TMP3In(platform::TComponent* AOwner) : TWMIn(AOwner) {}

TMP3In::~TMP3In() = default;

}  // namespace norvaly
