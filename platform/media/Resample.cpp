/*
 * Converts mono sound between sample rates with libswresample. An empty input or a non-positive
 * rate gives an empty vector, and so does a resampler that cannot be set up. Equal rates return a
 * copy of the input. The 16-bit overload scales its samples to floats first and then takes the
 * same path.
 */
#include "platform/media/Resample.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace sondrift::media {

std::vector<float> resampleMono(const float* samples, std::size_t count, int fromRate, int toRate) {
    std::vector<float> output;
    if (count == 0 || fromRate <= 0 || toRate <= 0) return output;
    if (fromRate == toRate) return std::vector<float>(samples, samples + count);
    SwrContext* resampler = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, toRate, &mono, AV_SAMPLE_FMT_FLT,
                            fromRate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0) {
        swr_free(&resampler);
        return output;
    }
    // swr_get_out_samples estimates the output for `count` input samples. The 64 extra samples are
    // spare room for the first conversion.
    output.resize(static_cast<std::size_t>(
        swr_get_out_samples(resampler, static_cast<int>(count)) + 64));
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    int produced = swr_convert(resampler, &out, static_cast<int>(output.size()), &in,
                               static_cast<int>(count));
    // A negative result from swr_convert is counted as no output.
    std::size_t total = produced > 0 ? static_cast<std::size_t>(produced) : 0;
    // The filter still holds its last samples. Null input flushes them, 4096 at a time, until
    // nothing more comes out.
    while (true) {
        std::size_t room = 4096;
        output.resize(total + room);
        auto* tail = reinterpret_cast<std::uint8_t*>(output.data() + total);
        int flushed = swr_convert(resampler, &tail, static_cast<int>(room), nullptr, 0);
        if (flushed <= 0) break;
        total += static_cast<std::size_t>(flushed);
    }
    output.resize(total);
    swr_free(&resampler);
    return output;
}

std::vector<float> resampleMono(const std::int16_t* samples, std::size_t count, int fromRate,
                                int toRate) {
    std::vector<float> floats(count);
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
    std::transform(samples, samples + count, floats.begin(),
                   [](std::int16_t s) { return s / 32768.0f; });
    return resampleMono(floats.data(), floats.size(), fromRate, toRate);
}

}  // namespace sondrift::media
