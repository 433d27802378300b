#pragma once
// A fixed-size, zero-filled array whose memory is mapped straight from the system instead of
// coming from malloc. Every page is touched when it is made, so writing into it never takes a
// page fault, and destroying it hands the pages back to the system at once. A large block from
// malloc may instead stay with the process after it is freed (glibc raises its mapping threshold
// after the first such block is freed, so the next one comes from the heap and is kept), which a
// long-running program holds as resident memory for nothing.
//
// Meant for large buffers made and released now and then; any thread, one owner at a time.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace harlune {

namespace detail {
// Null when the system refuses the mapping.
void* mapZeroedPages(std::size_t bytes) noexcept;
void unmapPages(void* pages, std::size_t bytes) noexcept;
} // namespace detail

template <class T> class PageArray final {
    static_assert(std::is_trivial_v<T>, "the pages are zero-filled, never constructed");

public:
    PageArray() = default;
    // Nothing when the memory cannot be had.
    static std::optional<PageArray> make(std::size_t count) {
        if (count == 0 || count > static_cast<std::size_t>(-1) / sizeof(T)) {
            return std::nullopt;
        }
        void* pages = detail::mapZeroedPages(count * sizeof(T));
        if (pages == nullptr) {
            return std::nullopt;
        }
        PageArray array;
        array.data_ = static_cast<T*>(pages);
        array.size_ = count;
        return array;
    }

    PageArray(PageArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    PageArray& operator=(PageArray&& other) noexcept {
        PageArray(std::move(other)).swap(*this);
        return *this;
    }
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;
    ~PageArray() {
        if (data_ != nullptr) {
            detail::unmapPages(data_, size_ * sizeof(T));
        }
    }

    void swap(PageArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace harlune
