#include "core/PageArray.h"

#include <sys/mman.h>

namespace harlune::detail {

void* mapZeroedPages(std::size_t bytes) noexcept {
    // Private anonymous pages are zero; populating them now takes every page fault here.
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void unmapPages(void* pages, std::size_t bytes) noexcept {
    (void)::munmap(pages, bytes);
}

} // namespace harlune::detail
