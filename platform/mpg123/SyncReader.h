#pragma once
// The synchronous media reader: opened over an IStream, it lists its outputs and the PCM formats each
// can deliver, takes output settings and a chosen format, hands out decoded samples as buffers, seeks by
// time and reports file attributes by name. Created by a SyncReaderFactory; WMCreateSyncReader uses the
// system's one (MPEG audio over libmpg123).
#include <cstdint>

#include "platform/mpg123/Com.h"
#include "platform/mpg123/Stream.h"
#include "platform/mpg123/WaveFormat.h"

namespace norvaly::platform {

constexpr HRESULT NS_E_PROTECTED_CONTENT = static_cast<HRESULT>(0xC00D0BBDu);
constexpr HRESULT NS_E_NO_MORE_SAMPLES = static_cast<HRESULT>(0xC00D0BCFu);
constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = static_cast<HRESULT>(0xC00D0BC0u);
constexpr HRESULT NS_E_UNRECOGNIZED_STREAM_TYPE = static_cast<HRESULT>(0xC00D0BC4u);
constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);
constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07F4u);

inline constexpr GUID WMMEDIATYPE_Audio{
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIASUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMFORMAT_WaveFormatEx{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Attribute and setting value types.
enum WMT_ATTR_DATATYPE : std::uint32_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,  // UTF-16, with its terminating null
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,  // 4 bytes
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// A media type. GetMediaType writes it at the start of the caller's block and the format block
// (cbFormat bytes, a WAVEFORMATEX for WMFORMAT_WaveFormatEx) after it, with pbFormat pointing there.
struct WM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    std::int32_t bFixedSizeSamples;
    std::int32_t bTemporalCompression;
    std::uint32_t lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    std::uint32_t cbFormat;
    std::uint8_t* pbFormat;
};

// The properties of one output or one of its offered formats.
class IWMOutputMediaProps : public IUnknown {
  public:
    static constexpr GUID IID{0x96406BD7, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};

    // With `type` null, stores in *size the bytes the media type needs; otherwise *size must be at least
    // that much and the media type is written into the block at `type`.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, std::uint32_t* size) = 0;

  protected:
    ~IWMOutputMediaProps() = default;
};

// A decoded sample.
class INSSBuffer : public IUnknown {
  public:
    static constexpr GUID IID{0xE1CD3524, 0x03D7, 0x11D2, {0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF}};

    virtual HRESULT GetLength(std::uint32_t* length) = 0;
    virtual HRESULT GetMaxLength(std::uint32_t* length) = 0;
    virtual HRESULT GetBuffer(std::uint8_t** buffer) = 0;
    virtual HRESULT GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) = 0;

  protected:
    ~INSSBuffer() = default;
};

// File attributes by name ("Duration", "Title", ...). Stream 0 means the file.
class IWMHeaderInfo : public IUnknown {
  public:
    static constexpr GUID IID{0x96406BDA, 0x2B2B, 0x11D3, {0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF}};

    // With `value` null, stores the value's byte length in *length; otherwise *length must be at least
    // that and receives the bytes written.
    virtual HRESULT GetAttributeByName(std::uint16_t* stream, const char16_t* name, WMT_ATTR_DATATYPE* type,
                                       std::uint8_t* value, std::uint16_t* length) = 0;

  protected:
    ~IWMHeaderInfo() = default;
};

class IWMSyncReader : public IUnknown {
  public:
    static constexpr GUID IID{0x9397F121, 0x7705, 0x4DC9, {0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14}};

    virtual HRESULT OpenStream(IStream* stream) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetOutputCount(std::uint32_t* count) = 0;
    virtual HRESULT GetOutputProps(std::uint32_t output, ComPtr<IWMOutputMediaProps>* props) = 0;
    virtual HRESULT SetOutputProps(std::uint32_t output, IWMOutputMediaProps* props) = 0;
    virtual HRESULT GetOutputFormatCount(std::uint32_t output, std::uint32_t* count) = 0;
    virtual HRESULT GetOutputFormat(std::uint32_t output, std::uint32_t format,
                                    ComPtr<IWMOutputMediaProps>* props) = 0;
    virtual HRESULT SetOutputSetting(std::uint32_t output, const char16_t* name, WMT_ATTR_DATATYPE type,
                                     const std::uint8_t* value, std::uint16_t length) = 0;
    virtual HRESULT GetStreamNumberForOutput(std::uint32_t output, std::uint16_t* stream) = 0;
    // compressed false: deliver decoded samples.
    virtual HRESULT SetReadStreamSamples(std::uint16_t stream, bool compressed) = 0;
    // Every out pointer but `sample` may be null. NS_E_NO_MORE_SAMPLES at the end.
    virtual HRESULT GetNextSample(std::uint16_t stream, ComPtr<INSSBuffer>* sample, std::uint64_t* sampleTime,
                                  std::uint64_t* sampleDuration, std::uint32_t* flags, std::uint32_t* output,
                                  std::uint16_t* streamOut) = 0;
    // Times in 100-nanosecond units; a duration of 0 reads to the end.
    virtual HRESULT SetRange(std::uint64_t start, std::int64_t duration) = 0;

  protected:
    ~IWMSyncReader() = default;
};

// Makes readers; handed to the code that opens media so that tests can supply their own.
class SyncReaderFactory {
  public:
    virtual ~SyncReaderFactory() = default;
    virtual HRESULT CreateSyncReader(ComPtr<IWMSyncReader>* reader) = 0;
};

// The system's factory: MPEG Layer III audio (with ID3 tags) decoded by libmpg123.
SyncReaderFactory& DefaultSyncReaderFactory();

// Creates a reader from the system's factory. The certificate and rights arguments of the original
// call have no meaning here.
HRESULT WMCreateSyncReader(ComPtr<IWMSyncReader>* reader);

}  // namespace norvaly::platform
