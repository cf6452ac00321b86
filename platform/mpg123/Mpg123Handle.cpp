/*
 * Creates libmpg123 handles, sets which output formats they may produce, and checks which one they
 * are using. A handle from NewMpg123Handle is narrowed by AllowOnlyFormat before decoding, and
 * DecodesFormat later tells whether the current format is still the wanted one.
 */
#include "platform/mpg123/Mpg123Handle.h"

#include <mutex>

namespace norvaly::platform {

void Mpg123HandleDeleter::operator()(mpg123_handle* h) const {
    mpg123_close(h);  // nothing to close on a handle never opened
    mpg123_delete(h);
}

Mpg123Handle NewMpg123Handle() {
    static std::once_flag init;
    // Several threads may ask for their first handle at once; call_once makes the others wait
    // until the library is initialised.
    std::call_once(init, [] { mpg123_init(); });
    int err = MPG123_OK;
    Mpg123Handle h(mpg123_new(nullptr, &err));
    if (h) {
        mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    }
    return h;
}

bool AllowOnlyFormat(mpg123_handle& h, long rate, int channels, int encoding) {
    mpg123_format_none(&h);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
        // The wanted rate is left out here and allowed last, with the caller's channel count
        // alone.
        if (rates[i] != rate) {
            mpg123_format(&h, rates[i], MPG123_MONO | MPG123_STEREO, encoding);
        }
    }
    return mpg123_format(&h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, encoding) == MPG123_OK;
}

bool DecodesFormat(mpg123_handle& h, long rate, int channels, int encoding) {
    long r = 0;
    int c = 0;
    int e = 0;
    return mpg123_getformat(&h, &r, &c, &e) == MPG123_OK && r == rate && c == channels && e == encoding;
}

}  // namespace norvaly::platform
