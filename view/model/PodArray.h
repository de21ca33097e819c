#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <sys/mman.h>
#include <type_traits>
#include <utility>

// A growable array of plain values backed by its own anonymous mapping. Growing remaps
// instead of copying and shrinking returns the tail pages, so a store of millions of rows
// never holds two copies of itself while it loads. At least 64 bytes past the end are
// always mapped, so vector code may read a little beyond the last element.
template <typename T> class PodArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodArray() = default;
    ~PodArray() { Release(); }
    PodArray(PodArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_bytes(std::exchange(other.m_bytes, 0)) {}
    PodArray& operator=(PodArray&& other) noexcept {
        if (this != &other) {
            Release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_bytes < kSlack ? 0 : (m_bytes - kSlack) / sizeof(T); }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& back() { return m_data[m_size - 1]; }

    void reserve(size_t count) {
        if (count > capacity()) Remap(count);
    }
    void push_back(const T& value) {
        if (m_size == capacity()) Grow(m_size + 1);
        m_data[m_size++] = value;
    }
    void append(const T* values, size_t count) {
        if (m_size + count > capacity()) Grow(m_size + count);
        if (count) std::memcpy(static_cast<void*>(m_data + m_size), values, count * sizeof(T));
        m_size += count;
    }
    // New elements are value-initialised.
    void resize(size_t count) {
        if (count > capacity()) GrowFilled(count);
        for (size_t i = m_size; i < count; ++i) m_data[i] = T{};
        m_size = count;
    }
    // New elements keep whatever the memory holds; for buffers about to be overwritten.
    void resize_uninitialized(size_t count) {
        if (count > capacity()) GrowFilled(count);
        m_size = count;
    }
    void clear() { m_size = 0; }
    void shrink_to_fit() {
        if (m_size == 0) {
            Release();
            return;
        }
        if (PageRound(m_size * sizeof(T) + kSlack) < m_bytes) Remap(m_size);
    }
    void swap(PodArray& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_bytes, other.m_bytes);
    }
    // Bytes of the mapping (the resident part is at most this).
    size_t mappedBytes() const { return m_bytes; }
    // The room past the last element up to the capacity, not written yet.
    std::span<std::byte> Room() {
        return {reinterpret_cast<std::byte*>(m_data + m_size),
                reinterpret_cast<std::byte*>(m_data + capacity())};
    }

private:
    static constexpr size_t kSlack = 64;
    static constexpr size_t kHuge = size_t(2) << 20;
    static constexpr size_t kFaultInBytes = size_t(64) << 10;

    static size_t PageRound(size_t bytes) { return (bytes + 4095) & ~size_t(4095); }

    // Grows for count elements that are written at once: their fresh pages are faulted in
    // with one call. A fault taken page by page costs about 20 us on a virtual machine,
    // 20 ms for the 4 MB of a million row numbers, against about 1 ms for the one call.
    void GrowFilled(size_t count) {
        Grow(count);
        const uintptr_t from = reinterpret_cast<uintptr_t>(m_data + m_size) & ~uintptr_t(4095);
        const uintptr_t to = reinterpret_cast<uintptr_t>(m_data + count);
        // Not worth a call for a few pages; without it (before Linux 5.14) pages fault as before.
        if (to - from >= kFaultInBytes)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }

    void Grow(size_t needed) {
        size_t count = capacity() * 2;
        if (count < 1024) count = 1024;
        if (count < needed) count = needed;
        Remap(count);
    }

    void Remap(size_t count) {
        const size_t bytes = PageRound(count * sizeof(T) + kSlack);
        void* p;
        if (bytes < kHuge) {
            p = m_data ? mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE)
                       : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        } else if (m_data && bytes <= m_bytes) {
            p = mremap(m_data, m_bytes, bytes, 0); // shrinks where it lies
        } else {
            // Large arrays are walked at random by sorting and filtering: on huge pages they
            // spare the TLB. A huge page needs an aligned place, also when the array grows.
            void* place = AlignedPlace(bytes);
            if (!place) throw std::bad_alloc();
            p = m_data ? mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, place) : place;
            if (p == MAP_FAILED) munmap(place, bytes);
        }
        if (p == MAP_FAILED) throw std::bad_alloc();
        // Ignored where the kernel does not offer huge pages.
        if (bytes >= kHuge) madvise(p, bytes, MADV_HUGEPAGE);
        m_data = static_cast<T*>(p);
        m_bytes = bytes;
    }

    // A fresh mapping of bytes that starts on a huge-page boundary, or null.
    static void* AlignedPlace(size_t bytes) {
        void* p = mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(p);
        const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
        if (aligned > start) munmap(p, aligned - start);
        const uintptr_t end = start + bytes + kHuge;
        if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
        return reinterpret_cast<void*>(aligned);
    }

    void Release() {
        if (m_data) munmap(m_data, m_bytes);
        m_data = nullptr;
        m_size = 0;
        m_bytes = 0;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_bytes = 0;
};
