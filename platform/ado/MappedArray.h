#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace platform::ado {

// A growable array of trivially copyable values for the rows of large results. A large array has
// a memory mapping of its own: it grows in place (the kernel moves pages, nothing is copied, so a
// fill never holds the array twice). A list that is filled again lets its old rows go just before
// the new ones come: the last few mappings let go are kept as spares, their pages marked free for
// the system to take back when it needs them, and the next large array starts in one without
// faulting its pages in again. Small arrays live on the heap.
class MappedBytes {
public:
    MappedBytes() = default;
    ~MappedBytes();
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    void swap(MappedBytes& other) noexcept;

    char* data() const { return m_data; }
    std::size_t capacity() const { return m_capacity; }
    // Keeps the first `used` bytes; std::bad_alloc when the system refuses.
    void grow(std::size_t capacity, std::size_t used);

    // The bytes of the mappings kept as spares, at most `kMaxSpareBytes`.
    static std::size_t spareBytes();
    static constexpr std::size_t kMaxSpareBytes = std::size_t(256) << 20;

private:
    char* m_data = nullptr;
    std::size_t m_capacity = 0;
    bool m_mapped = false;
};

template <class T> class MappedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    MappedArray() = default;
    MappedArray(const MappedArray& other) { append(other.data(), other.size()); }
    MappedArray(MappedArray&& other) noexcept
        : m_bytes(std::move(other.m_bytes))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    MappedArray& operator=(MappedArray other) noexcept
    {
        m_bytes.swap(other.m_bytes);
        std::swap(m_size, other.m_size);
        return *this;
    }

    T* data() { return reinterpret_cast<T*>(m_bytes.data()); }
    const T* data() const { return reinterpret_cast<const T*>(m_bytes.data()); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_bytes.capacity() / sizeof(T); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[m_size - 1]; }

    void reserve(std::size_t n)
    {
        if (n > capacity())
            m_bytes.grow(n * sizeof(T), m_size * sizeof(T));
    }
    // New elements are left as the memory holds them; the caller writes them.
    void resize(std::size_t n)
    {
        if (n > capacity())
            reserve(n < 2 * capacity() ? 2 * capacity() : n);
        m_size = n;
    }
    void push_back(const T& value)
    {
        resize(m_size + 1);
        data()[m_size - 1] = value;
    }
    void append(const T* first, std::size_t count)
    {
        if (count == 0)
            return;
        const std::size_t at = m_size;
        resize(m_size + count);
        std::memcpy(data() + at, first, count * sizeof(T));
    }
    void erase(std::size_t first, std::size_t count)
    {
        for (std::size_t i = first; i + count < m_size; ++i)
            data()[i] = data()[i + count];
        m_size -= count;
    }

private:
    MappedBytes m_bytes;
    std::size_t m_size = 0;
};

}
