// In-memory ports for tests, the fuzzer and the benchmark.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "state/io_ports.h"

namespace velmorn {

class memory_source final : public byte_source {
public:
    memory_source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit memory_source(const std::vector<std::uint8_t>& bytes) : memory_source(bytes.data(), bytes.size()) {}

    std::size_t read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) override {
        if (offset >= size_) return 0;
        const std::size_t available = size_ - static_cast<std::size_t>(offset);
        const std::size_t delivered = count < available ? count : available;
        if (delivered > 0) std::memcpy(destination, data_ + offset, delivered);
        return delivered;
    }
    bool read_failed() const override { return false; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Bytes in memory of which every one from `failing_from` on cannot be read,
// as on a disk with a bad sector: a read that reaches it delivers the bytes
// before it and fails, and every read after that fails too.
class failing_source final : public byte_source {
public:
    failing_source(const std::uint8_t* data, std::size_t size, std::uint64_t failing_from)
        : inner_(data, size), failing_from_(failing_from) {}
    failing_source(const std::vector<std::uint8_t>& bytes, std::uint64_t failing_from)
        : failing_source(bytes.data(), bytes.size(), failing_from) {}

    std::size_t read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) override {
        if (failed_) return 0;
        if (count == 0 || offset + count <= failing_from_) return inner_.read_at(offset, destination, count);
        failed_ = true;
        return offset < failing_from_
                   ? inner_.read_at(offset, destination, static_cast<std::size_t>(failing_from_ - offset))
                   : 0;
    }
    bool read_failed() const override { return failed_; }

private:
    memory_source inner_;
    std::uint64_t failing_from_;
    bool failed_ = false;
};

// Keeps the text written to it, and counts the writes that brought it.
class string_sink final : public text_sink {
public:
    void write_text(const char* text, std::size_t length) override {
        text_.append(text, length);
        ++writes_;
    }
    const std::string& text() const { return text_; }
    int writes() const { return writes_; }

private:
    std::string text_;
    int writes_ = 0;
};

// A warning as the core gave it, its words copied.
struct kept_warning {
    warning_code code;
    std::string what;
    std::string fix;
};

// Keeps every warning, and their words as "WHAT; HOW TO FIX\n" lines.
class warning_list final : public warning_sink {
public:
    void take_warning(const warning_record& warning) override {
        kept_.push_back({warning.code, std::string(warning.what), std::string(warning.fix)});
        text_.append(warning.what).append("; ").append(warning.fix).append("\n");
    }
    const std::vector<kept_warning>& kept() const { return kept_; }
    const std::string& text() const { return text_; }

private:
    std::vector<kept_warning> kept_;
    std::string text_;
};

class vector_page_sink final : public page_sink {
public:
    void write_page_image(const std::uint8_t* bytes, std::size_t length) override {
        bytes_.assign(bytes, bytes + length);
        written_ = true;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool written() const { return written_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool written_ = false;
};

}  // namespace velmorn
