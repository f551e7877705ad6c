#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

namespace corvella {

// A bounded single-producer/single-consumer ring of trivially copyable values. Exactly one
// thread writes and one thread reads at a time; neither ever waits, allocates or frees. A full
// ring refuses what does not fit, and says how much it took.
template <typename T> class SpscRing {
public:
    explicit SpscRing(size_t capacity)
        : m_capacity(capacity + 1), m_data(std::make_unique<T[]>(capacity + 1))
    {
    }

    size_t capacity() const { return m_capacity - 1; }

    // Values the consumer may read now. Either thread.
    size_t readable() const
    {
        const size_t w = m_write.load(std::memory_order_acquire);
        const size_t r = m_read.load(std::memory_order_acquire);
        return w >= r ? w - r : w + m_capacity - r;
    }

    // Room the producer may fill now. Either thread.
    size_t writable() const { return capacity() - readable(); }

    // Copies up to `values.size()` values in; returns how many fit. Producer only.
    size_t write(std::span<const T> values)
    {
        const size_t w = m_write.load(std::memory_order_relaxed);
        const size_t r = m_read.load(std::memory_order_acquire);
        const size_t free = (r > w ? r - w : r + m_capacity - w) - 1;
        const size_t n = std::min(free, values.size());
        const size_t first = std::min(n, m_capacity - w);
        std::copy_n(values.data(), first, m_data.get() + w);
        std::copy_n(values.data() + first, n - first, m_data.get());
        m_write.store((w + n) % m_capacity, std::memory_order_release);
        return n;
    }

    bool push(const T &value) { return write(std::span<const T>(&value, 1)) == 1; }

    // Copies up to `out.size()` values out; returns how many there were. Consumer only.
    size_t read(std::span<T> out)
    {
        const size_t r = m_read.load(std::memory_order_relaxed);
        const size_t w = m_write.load(std::memory_order_acquire);
        const size_t available = w >= r ? w - r : w + m_capacity - r;
        const size_t n = std::min(available, out.size());
        const size_t first = std::min(n, m_capacity - r);
        std::copy_n(m_data.get() + r, first, out.data());
        std::copy_n(m_data.get(), n - first, out.data() + first);
        m_read.store((r + n) % m_capacity, std::memory_order_release);
        return n;
    }

    bool pop(T &value) { return read(std::span<T>(&value, 1)) == 1; }

    // The oldest value, left in the ring; false when there is none. Consumer only.
    bool peek(T &value) const
    {
        const size_t r = m_read.load(std::memory_order_relaxed);
        if (m_write.load(std::memory_order_acquire) == r)
            return false;
        value = m_data[r];
        return true;
    }

private:
    const size_t m_capacity;
    std::unique_ptr<T[]> m_data;
    alignas(64) std::atomic<size_t> m_write{0};
    alignas(64) std::atomic<size_t> m_read{0};
};

} // namespace corvella
