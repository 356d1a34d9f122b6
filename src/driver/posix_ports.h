// The ports on real file descriptors, used by the command line.
#pragma once

#include <array>

#include "driver/output_file.h"
#include "state/io_ports.h"

namespace velmorn {

// Positional reads with pread. A pipe or FIFO cannot seek, so there reads
// move forward only: bytes before the current position read as nothing.
// A read that fails (EIO from a bad disk, say) is kept apart from the end
// of the file: its errno is remembered and nothing more is read.
class fd_source final : public byte_source {
public:
    explicit fd_source(int fd) : fd_(fd) {}
    std::size_t read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) override;
    bool read_failed() const override { return error_ != 0; }
    // 0 while every read has succeeded, else the errno of the failed one.
    int error() const { return error_; }

private:
    std::size_t read_stream(std::uint64_t offset, std::uint8_t* destination, std::size_t count);
    int fd_;
    int error_ = 0;
    bool is_stream_ = false;
    std::uint64_t stream_position_ = 0;
};

// Buffered standard output. A failed write is remembered, later text is
// dropped, and the run goes on; the caller reports it at the end.
class stdout_console final : public text_sink {
public:
    void mark_failed(int error) {
        if (error_ == 0) error_ = error;
    }
    void write_text(const char* text, std::size_t length) override;
    void flush();
    // 0 while every write has succeeded, else the errno of the first failure.
    int error() const { return error_; }

private:
    std::array<char, 8192> buffer_{};
    std::size_t used_ = 0;
    int error_ = 0;
};

// The core's warnings as velmorn's lines on standard error, each naming
// the bitmap. Standard output is flushed first, so that with both streams
// in one file a warning follows the console text printed before it.
class warning_lines final : public warning_sink {
public:
    warning_lines(stdout_console& console, const char* bitmap_path) : console_(console), bitmap_path_(bitmap_path) {}
    void take_warning(const warning_record& warning) override;

private:
    stdout_console& console_;
    const char* bitmap_path_;
};

// The rnz file: the page image, when it comes, is written whole and the
// file finished at once (a temporary file renamed onto the path).
class rnz_file_sink final : public page_sink {
public:
    explicit rnz_file_sink(output_file& file) : file_(file) {}
    void write_page_image(const std::uint8_t* bytes, std::size_t length) override;
    // How the writing ended; ok() until a page image has failed.
    const commit_outcome& outcome() const { return outcome_; }

private:
    output_file& file_;
    commit_outcome outcome_;
};

}  // namespace velmorn
