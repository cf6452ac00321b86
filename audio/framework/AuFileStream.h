#pragma once
// The file stream through which readers open their file by its UTF-16 name.
//
// Mode: access in bits 0-1 (0 read, 1 write, 2 read and write); sharing in bits 4-7 (0/1 none, 2 others
// may read, 3 others may write, 4 both), which Linux has no mandatory form of and is accepted as is. The
// file must exist and be a regular file. On failure: EAuException "Cannot open file NAME".
#include "platform/core/HandleStream.h"

#include <cstdint>
#include <string>

namespace norvaly {

class TAuFileStream : public platform::THandleStream {
  public:
    TAuFileStream(const std::u16string& FileName, std::uint16_t Mode);
    ~TAuFileStream() override;

    TAuFileStream(const TAuFileStream&) = delete;
    TAuFileStream& operator=(const TAuFileStream&) = delete;

    // open(2) flags for a mode (without O_CLOEXEC/O_NONBLOCK); exposed for tests.
    static int OpenFlags(std::uint16_t Mode);
};

}  // namespace norvaly
