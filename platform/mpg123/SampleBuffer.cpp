#include "platform/mpg123/SampleBuffer.h"

namespace norvaly::platform {

HRESULT SampleBuffer::GetLength(std::uint32_t* length) {
    if (length == nullptr) {
        return E_POINTER;
    }
    *length = length_;
    return S_OK;
}

HRESULT SampleBuffer::GetMaxLength(std::uint32_t* length) {
    if (length == nullptr) {
        return E_POINTER;
    }
    *length = static_cast<std::uint32_t>(data_.size());
    return S_OK;
}

HRESULT SampleBuffer::GetBuffer(std::uint8_t** buffer) {
    if (buffer == nullptr) {
        return E_POINTER;
    }
    *buffer = data_.data();
    return S_OK;
}

HRESULT SampleBuffer::GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) {
    if (buffer == nullptr || length == nullptr) {
        return E_POINTER;
    }
    *buffer = data_.data();
    *length = length_;
    return S_OK;
}

}  // namespace norvaly::platform
