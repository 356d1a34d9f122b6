#include "view/png_file.h"

#include <png.h>

#include <cstring>

namespace velmorn::view {
namespace {

// libpng's own working memory for a picture `width` pixels wide: zlib's
// deflate state at its default window and memory level (256 KiB and a
// few), libpng's structures and output buffer, and its rows (the row, the
// previous one and those it tries filters on) with room to spare.
std::size_t work_room_for(std::uint32_t width) { return (std::size_t{640} << 10) + 8 * (std::size_t{width} + 1); }

// The largest PNG of a picture of `size`, whatever its pixels: the
// signature, IHDR, sRGB and IEND, and the zlib stream of its rows (a
// filter byte each) split into IDAT chunks of 8 KiB. Deflate never
// expands data by more than a few bytes in 16 KiB.
std::size_t output_room_for(picture_size size) {
    const std::size_t raw = (std::size_t{size.width} + 1) * size.height;
    const std::size_t stream = raw + raw / 256 + 64;
    const std::size_t chunk_overhead = 12 * (stream / 8192 + 2);
    return 8 + 25 + 13 + 12 + stream + chunk_overhead;
}

constexpr std::size_t work_alignment = alignof(std::max_align_t);

png_memory& memory_of(png_structp png) { return *static_cast<png_memory*>(png_get_mem_ptr(png)); }

extern "C" png_voidp take_work_memory(png_structp png, png_alloc_size_t length) {
    return memory_of(png).take(length);
}

// The working memory is given back all at once, at the next encoding.
extern "C" void keep_work_memory(png_structp, png_voidp) {}

// libpng's error: its message kept for the caller, then back to encode_png.
extern "C" void stop_encoding(png_structp png, png_const_charp message) {
    *static_cast<const char**>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

extern "C" void ignore_warning(png_structp, png_const_charp) {}

extern "C" void put_bytes(png_structp png, png_bytep bytes, size_t length) {
    if (!static_cast<png_memory*>(png_get_io_ptr(png))->put(bytes, length))
        png_error(png, "the PNG outgrew the room reserved for it");
}

extern "C" void flush_nothing(png_structp) {}

}  // namespace

bool png_memory::reserve(picture_size size) {
    work_room_ = work_room_for(size.width);
    output_room_ = output_room_for(size);
    work_ = reserve_bytes<std::uint8_t>(work_room_);
    output_ = reserve_bytes<std::uint8_t>(output_room_);
    restart();
    return work_ != nullptr && output_ != nullptr;
}

void png_memory::restart() {
    work_used_ = 0;
    output_used_ = 0;
    spent_ = false;
}

void* png_memory::take(std::size_t length) {
    const std::size_t start = (work_used_ + work_alignment - 1) / work_alignment * work_alignment;
    if (work_ == nullptr || start > work_room_ || length > work_room_ - start) {
        spent_ = true;
        return nullptr;
    }
    work_used_ = start + length;
    return work_.get() + start;
}

bool png_memory::put(const std::uint8_t* bytes, std::size_t length) {
    if (output_ == nullptr || length > output_room_ - output_used_) return false;
    std::memcpy(output_.get() + output_used_, bytes, length);
    output_used_ += length;
    return true;
}

png_result encode_png(const std::uint8_t* pixels, picture_size size, png_memory& memory) {
    memory.restart();
    const char* failure = nullptr;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &failure, stop_encoding, ignore_warning,
                                                &memory, take_work_memory, keep_work_memory);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return {{}, memory.spent(), memory.spent() ? nullptr : "libpng cannot start"};
    }
    // Only plain values live across the jump back, set before it.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {{}, memory.spent(), memory.spent() ? nullptr : failure};
    }
    png_set_write_fn(png, &memory, put_bytes, flush_nothing);
    png_set_IHDR(png, info, size.width, size.height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < size.height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * size.width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {memory.written()};
}

}  // namespace velmorn::view
