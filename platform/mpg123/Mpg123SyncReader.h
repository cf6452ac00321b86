#pragma once
// The system's media reader: MPEG Layer III audio (MP3) decoded by libmpg123, which reads only through the
// IStream the reader is opened on. One audio output (stream 1) at the file's rate and channels, offered at 8
// and 16 bits, and at 24 and 32 bits as well once "EnableDiscreteOutput" is on. Attributes: "Duration"
// (100-ns units, from the exact decoded length) and "Author", "Title", "WM/AlbumTitle", "WM/Genre",
// "WM/Track", "WM/Year", "Copyright" from the ID3v2 tag, each falling back to the ID3v1 tag.
#include "platform/mpg123/SyncReader.h"

namespace norvaly::platform {

ComPtr<IWMSyncReader> CreateMpg123SyncReader();

}  // namespace norvaly::platform
