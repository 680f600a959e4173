#include "platform/ado/MappedArray.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::ado {

namespace {

    // From this size on an array has a mapping of its own.
    constexpr std::size_t kMapFrom = std::size_t(1) << 20;

    std::size_t wholePages(std::size_t bytes)
    {
        static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page;
    }

} // namespace

MappedBytes::~MappedBytes()
{
    if (m_mapped)
        munmap(m_data, m_capacity);
    else
        std::free(m_data);
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_mapped(std::exchange(other.m_mapped, false))
{
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept
{
    MappedBytes moved(std::move(other));
    swap(moved);
    return *this;
}

void MappedBytes::swap(MappedBytes& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_mapped, other.m_mapped);
}

void MappedBytes::grow(std::size_t capacity, std::size_t used)
{
    if (capacity <= m_capacity)
        return;
    if (capacity < kMapFrom) {
        void* p = std::realloc(m_data, capacity);
        if (!p)
            throw std::bad_alloc();
        m_data = static_cast<char*>(p);
        m_capacity = capacity;
        return;
    }
    capacity = wholePages(capacity);
    void* p = nullptr;
    if (m_mapped) {
        p = mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
    } else {
        p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // The fill writes the array from start to end: large pages take one page fault where
        // small ones take 512. The system may refuse; the small pages then serve as before.
        madvise(p, capacity, MADV_HUGEPAGE);
        if (used > 0)
            std::memcpy(p, m_data, used);
        std::free(m_data);
    }
    m_data = static_cast<char*>(p);
    m_capacity = capacity;
    m_mapped = true;
}

}
