#include "platform/ado/MappedArray.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

    // The mappings let go last: a list's cells, its texts and its row numbers.
    class Spares {
    public:
        // Keeps the mapping, or unmaps it when the spares are full of larger ones.
        void keep(char* data, std::size_t capacity)
        {
            // Marked free, the pages cost nothing while no one needs the memory; the system takes
            // them back when it does, and a later write then finds fresh zero pages.
            madvise(data, capacity, MADV_FREE);
            std::lock_guard lock(m_lock);
            Spare* smallest = &m_spares[0];
            for (Spare& s : m_spares) {
                if (s.capacity < smallest->capacity)
                    smallest = &s;
            }
            if (smallest->capacity < capacity
                && m_bytes - smallest->capacity + capacity <= MappedBytes::kMaxSpareBytes) {
                std::swap(smallest->data, data);
                std::swap(smallest->capacity, capacity);
                m_bytes += smallest->capacity - capacity;
            }
            if (data)
                munmap(data, capacity);
        }

        // The largest spare, none when there is none. An array asks for its first mapping when it
        // has just outgrown the heap and is about to grow on: the largest spare is the one it least
        // often outgrows again, and the arrays of one result ask in the order their sizes have.
        std::pair<char*, std::size_t> take()
        {
            std::lock_guard lock(m_lock);
            Spare* best = &m_spares[0];
            for (Spare& s : m_spares) {
                if (s.capacity > best->capacity)
                    best = &s;
            }
            m_bytes -= best->capacity;
            return { std::exchange(best->data, nullptr), std::exchange(best->capacity, 0) };
        }

        std::size_t bytes()
        {
            std::lock_guard lock(m_lock);
            return m_bytes;
        }

    private:
        struct Spare {
            char* data = nullptr;
            std::size_t capacity = 0;
        };
        std::mutex m_lock;
        std::array<Spare, 3> m_spares;
        std::size_t m_bytes = 0;
    };

    Spares& spares()
    {
        // Never destroyed: arrays of static objects may be let go after it would have been.
        static Spares* kept = new Spares;
        return *kept;
    }

    // A fresh mapping of `capacity` bytes, a spare where there is one.
    char* newMapping(std::size_t& capacity)
    {
        auto [data, kept] = spares().take();
        if (data && kept < capacity) {
            void* p = mremap(data, kept, capacity, MREMAP_MAYMOVE);
            if (p == MAP_FAILED)
                munmap(data, kept);
            data = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
            kept = capacity;
        }
        if (data) {
            capacity = kept;
            return data;
        }
        void* p
            = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // The fill writes the array from start to end: large pages take one page fault where
        // small ones take 512. The system may refuse; the small pages then serve as before.
        madvise(p, capacity, MADV_HUGEPAGE);
        return static_cast<char*>(p);
    }

} // namespace

MappedBytes::~MappedBytes()
{
    if (m_mapped)
        spares().keep(m_data, m_capacity);
    else
        std::free(m_data);
}

std::size_t MappedBytes::spareBytes() { return spares().bytes(); }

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
        p = newMapping(capacity);
        if (used > 0)
            std::memcpy(p, m_data, used);
        std::free(m_data);
    }
    m_data = static_cast<char*>(p);
    m_capacity = capacity;
    m_mapped = true;
}

}
