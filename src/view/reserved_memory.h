// Memory reserved up front by malloc, which refuses by a null pointer.
// operator new, even its nothrow form, throws inside libstdc++ and catches
// its own std::bad_alloc; the throw needs memory of its own, and where
// none is left it ends the program with std::terminate.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace velmorn::view {

struct free_memory {
    void operator()(void* block) const { std::free(block); }
};

// `count` bytes (T is a byte type), null when malloc refuses them.
template <typename T>
using reserved_bytes = std::unique_ptr<T[], free_memory>;

template <typename T>
reserved_bytes<T> reserve_bytes(std::size_t count) {
    static_assert(sizeof(T) == 1, "a byte type");
    return reserved_bytes<T>(static_cast<T*>(std::malloc(count > 0 ? count : 1)));
}

}  // namespace velmorn::view
