// Text written into a buffer that the caller holds and that never grows:
// console lines, error lines, the words of warnings, velmorn-view's texts
// and the web module's lines are all built by it, so that nothing is
// allocated while they are made.
//
// No text is ever cut without a word. A writer given a sink hands it the
// buffer whenever it fills and goes on, so that a text of any length gets
// out whole, in parts. A writer without one keeps what fits and says that
// more did not (overflowed()); its callers size the buffer by the longest
// text they can write, so that it never happens, and their tests write
// that longest text whole.
//
// A text made only of string literals, integers, hex8 values and
// bounded_text can take
// at most longest_text<its pieces> characters, known when it is compiled:
// a caller that static_asserts it against its buffer cannot write one that
// does not fit. write_pieces() writes such a text.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "state/io_ports.h"

namespace velmorn {

// A value written as eight lower-case hexadecimal digits, leading zeros
// included.
struct hex8 {
    std::uint32_t value;
};

// The most characters a value of `integer` takes in decimal, its sign
// included.
template <std::integral integer>
inline constexpr std::size_t widest_decimal =
    std::numeric_limits<integer>::digits10 + 1 + (std::numeric_limits<integer>::is_signed ? 1 : 0);

// A text of at most `most` bytes chosen at run time from literals, such as
// one of a few names: it counts for `most` characters, as a literal
// counts for its length.
template <std::size_t most>
struct bounded_text {
    template <std::size_t size>
        requires(size - 1 <= most)
    constexpr bounded_text(const char (&literal)[size]) : text(literal, size - 1) {}
    std::string_view text;
};

class text_writer {
public:
    // Writes into the `room` bytes at `buffer`; with `overflow`, hands it
    // the buffer whenever it fills.
    text_writer(char* buffer, std::size_t room, text_sink* overflow = nullptr)
        : buffer_(buffer), room_(room), overflow_(overflow) {}
    template <std::size_t size>
    explicit text_writer(std::array<char, size>& buffer, text_sink* overflow = nullptr)
        : text_writer(buffer.data(), size, overflow) {}
    text_writer(const text_writer&) = delete;
    text_writer& operator=(const text_writer&) = delete;

    text_writer& text(std::string_view words) {
        if (words.size() <= room_ - used_) {
            std::copy_n(words.data(), words.size(), buffer_ + used_);
            used_ += words.size();
            return *this;
        }
        return text_in_parts(words);
    }

    // In decimal.
    template <std::integral integer>
    text_writer& number(integer value) {
        if (widest_decimal<integer> <= room_ - used_) {
            used_ = static_cast<std::size_t>(std::to_chars(buffer_ + used_, buffer_ + room_, value).ptr - buffer_);
            return *this;
        }
        std::array<char, widest_decimal<integer>> digits;
        const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        return text({digits.data(), static_cast<std::size_t>(end - digits.data())});
    }

    // Eight lower-case hexadecimal digits, as printf's "%08lx" writes them.
    text_writer& hex(hex8 number);
    // As printf's "0x%02x" writes it.
    text_writer& hex_byte(std::uint8_t byte);

    // What is in the buffer: the whole text, or for a writer with a sink
    // what it has not yet handed on.
    std::string_view written() const { return {buffer_, used_}; }
    // Whether text was left out for want of room; never, with a sink.
    bool overflowed() const { return overflowed_; }
    // Hands what is in the buffer to the sink, and empties the buffer.
    void flush();

private:
    text_writer& text_in_parts(std::string_view words);

    char* buffer_;
    std::size_t room_;
    text_sink* overflow_;
    std::size_t used_ = 0;
    bool overflowed_ = false;
};

namespace text_pieces {

// The most characters each kind of piece can write.
template <typename piece>
struct widest;
template <std::size_t size>
struct widest<char[size]> {
    static constexpr std::size_t characters = size - 1;  // the literal without its terminating zero
};
template <std::integral integer>
struct widest<integer> {
    static constexpr std::size_t characters = widest_decimal<integer>;
};
template <>
struct widest<hex8> {
    static constexpr std::size_t characters = 8;
};
template <std::size_t most>
struct widest<bounded_text<most>> {
    static constexpr std::size_t characters = most;
};

template <std::size_t size>
void put(text_writer& out, const char (&literal)[size]) {
    out.text({literal, size - 1});
}
template <std::integral integer>
void put(text_writer& out, integer value) {
    out.number(value);
}
inline void put(text_writer& out, hex8 number) { out.hex(number); }
template <std::size_t most>
void put(text_writer& out, bounded_text<most> piece) {
    out.text(piece.text);
}

}  // namespace text_pieces

// The most characters that pieces of these kinds can write together.
template <typename... pieces>
inline constexpr std::size_t longest_text = (text_pieces::widest<pieces>::characters + ... + 0);

template <typename... pieces>
void write_pieces(text_writer& out, const pieces&... each) {
    (text_pieces::put(out, each), ...);
}

}  // namespace velmorn
