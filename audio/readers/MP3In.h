#pragma once
// TMP3In: the input for files whose name ends in ".mp3"; a TWMIn that changes nothing.
#include "audio/readers/WMIn.h"

namespace norvaly {

class TMP3In : public TWMIn {
  public:
    explicit TMP3In(platform::TComponent* AOwner);
    ~TMP3In() override;
};

}  // namespace norvaly
