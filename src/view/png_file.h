// Encodes an 8-bit gray PNG with libpng, in memory reserved before: once
// the memory for a picture's size is had, encoding allocates nothing, so
// that a memory limit can only refuse the reservation, which is said as
// an error, never fail a run half-way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "view/reserved_memory.h"
#include "view/rnz_view.h"

namespace velmorn::view {

class png_memory {
public:
    // Reserves libpng's working memory and room for the PNG of a picture
    // of `size`, at most, whatever the pixels. Returns false when the
    // memory is not to be had.
    bool reserve(picture_size size);

    // For libpng's callbacks: a block of its working memory, null when the
    // reservation is spent; and the PNG's next bytes, false when they do
    // not fit.
    void* take(std::size_t length);
    bool put(const std::uint8_t* bytes, std::size_t length);

    // Starts an encoding: the working memory and the PNG's room empty.
    void restart();
    std::span<const std::uint8_t> written() const { return {output_.get(), output_used_}; }
    bool spent() const { return spent_; }

private:
    reserved_bytes<std::uint8_t> work_;
    std::size_t work_room_ = 0;
    std::size_t work_used_ = 0;
    reserved_bytes<std::uint8_t> output_;
    std::size_t output_room_ = 0;
    std::size_t output_used_ = 0;
    bool spent_ = false;
};

// How an encoding went: the PNG's bytes, in `memory`, or why there are
// none: the reservation spent (which means out of memory), or libpng's own
// message.
struct png_result {
    std::span<const std::uint8_t> bytes;
    bool out_of_memory = false;
    const char* failure = nullptr;
    bool ok() const { return !out_of_memory && failure == nullptr; }
};

// The PNG of the `size` pixels at `pixels`, rows top first, with an sRGB
// chunk; `memory` reserved for that size.
png_result encode_png(const std::uint8_t* pixels, picture_size size, png_memory& memory);

}  // namespace velmorn::view
