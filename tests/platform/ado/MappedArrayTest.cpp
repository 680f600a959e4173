#include "platform/ado/MappedArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

using platform::ado::MappedArray;
using platform::ado::MappedBytes;

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Fills the array with values that tell its owner and their position.
void fill(MappedArray<std::uint64_t>& a, std::size_t count, std::uint64_t owner)
{
    for (std::size_t i = 0; i < count; ++i)
        a.push_back(owner << 40 | i);
}

::testing::AssertionResult holds(
    const MappedArray<std::uint64_t>& a, std::size_t count, std::uint64_t owner)
{
    if (a.size() != count)
        return ::testing::AssertionFailure() << "size " << a.size() << ", not " << count;
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != (owner << 40 | i))
            return ::testing::AssertionFailure() << "element " << i << " of owner " << owner;
    }
    return ::testing::AssertionSuccess();
}

}

// A list filled again starts in the memory its old rows held: whatever spare it starts in, smaller
// or larger than it needs, it holds what was written into it and nothing of the old rows.
TEST(MappedArray, ArraysStartedInSparesHoldWhatWasWritten)
{
    const struct {
        const char* name;
        std::size_t before, after; // elements of the array let go and of the next one
    } cases[] = {
        { "same size", 2 * kMiB, 2 * kMiB },
        { "the next one larger", kMiB, 5 * kMiB },
        { "the next one smaller", 5 * kMiB, kMiB / 2 },
        { "the next one on the heap", 3 * kMiB, 1000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            MappedArray<std::uint64_t> old;
            fill(old, c.before, 1);
            ASSERT_TRUE(holds(old, c.before, 1));
        }
        MappedArray<std::uint64_t> next;
        fill(next, c.after, 2);
        EXPECT_TRUE(holds(next, c.after, 2));
        MappedArray<std::uint64_t> copy = next;
        EXPECT_TRUE(holds(copy, c.after, 2));
    }
}

TEST(MappedArray, SparesNeverHoldMoreThanTheirBound)
{
    {
        std::vector<MappedArray<char>> many(8);
        for (auto& a : many)
            a.resize(MappedBytes::kMaxSpareBytes / 3);
    }
    EXPECT_LE(MappedBytes::spareBytes(), MappedBytes::kMaxSpareBytes);
    // An array past the bound may start in a spare, but is not kept itself.
    const std::size_t kept = MappedBytes::spareBytes();
    {
        MappedArray<char> huge;
        huge.resize(MappedBytes::kMaxSpareBytes + kMiB);
    }
    EXPECT_LE(MappedBytes::spareBytes(), kept);
}

// Threads that fill and let go of large arrays at once never share a spare.
TEST(MappedArray, ThreadsNeverShareASpare)
{
    std::vector<std::thread> threads;
    std::vector<int> faults(6, 0);
    for (int t = 0; t < int(faults.size()); ++t) {
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < 20; ++round) {
                MappedArray<std::uint64_t> a;
                const std::size_t count = kMiB / 4 * std::size_t(1 + (t + round) % 3);
                fill(a, count, std::uint64_t(t + 1));
                if (!holds(a, count, std::uint64_t(t + 1)))
                    ++faults[std::size_t(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(faults, std::vector<int>(faults.size(), 0));
}
