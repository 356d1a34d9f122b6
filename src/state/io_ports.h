// The four ports through which the pure core meets the outside world, so
// that the command line, the tests and the fuzzer can each supply their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/warning_record.h"

namespace velmorn {

// Reads bytes at an absolute offset. Returns how many arrived: fewer than
// `count` at the end of the input, or when the read failed, which is no end
// of the input. A source remembers a failure, and read_failed() is true
// from then on; why it failed is the source's own business. Offsets are
// never negative.
class byte_source {
public:
    virtual std::size_t read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) = 0;
    virtual bool read_failed() const = 0;

protected:
    ~byte_source() = default;
};

// Receives console text. Failures are the sink's business: the run goes on.
class text_sink {
public:
    virtual void write_text(const char* text, std::size_t length) = 0;

protected:
    ~text_sink() = default;
};

// Receives the finished page image in one call.
class page_sink {
public:
    virtual void write_page_image(const std::uint8_t* bytes, std::size_t length) = 0;

protected:
    ~page_sink() = default;
};

// Receives the core's warnings, one record at a time, in the order the
// run meets them. Like text, a warning changes nothing in the run.
class warning_sink {
public:
    virtual void take_warning(const warning_record& warning) = 0;

protected:
    ~warning_sink() = default;
};

}  // namespace velmorn
