// First-in, first-out list with a count: the shape both encoder queues need.
// It never throws: storage grows only where the caller can still refuse, so
// a task that the SDK has accepted can always be queued (Reserve first).
// Storage, once grown, is kept for the queue's life, so the per-frame add
// and remove of a steady stream allocate nothing.
#ifndef ZAV_ENCODER_ZAV_QUEUE_H
#define ZAV_ENCODER_ZAV_QUEUE_H

#include <cstddef>
#include <new>

template <typename T>
class CZavQueue {
public:
    CZavQueue() = default;
    virtual ~CZavQueue() { delete[] m_items; }
    CZavQueue(const CZavQueue&) = delete;
    CZavQueue& operator=(const CZavQueue&) = delete;

    // Room for count items in all, so that adding up to that many cannot
    // fail; false, with nothing changed, when memory runs out.
    bool Reserve(size_t count) noexcept {
        if (count <= m_capacity) return true;
        size_t capacity = m_capacity < kFirstCapacity ? kFirstCapacity : m_capacity;
        while (capacity < count) capacity *= 2;
        T* items = new (std::nothrow) T[capacity];
        if (items == nullptr) return false;
        for (size_t i = 0; i < m_count; ++i) items[i] = m_items[(m_head + i) % m_capacity];
        delete[] m_items;
        m_items = items;
        m_capacity = capacity;
        m_head = 0;
        return true;
    }
    // False, with nothing changed, when the queue is full and cannot grow.
    bool AddTail(T item) noexcept {
        if (!Reserve(m_count + 1)) return false;
        m_items[(m_head + m_count) % m_capacity] = item;
        ++m_count;
        return true;
    }
    // The queue must not be empty.
    T RemoveHead() noexcept {
        T item = m_items[m_head];
        m_head = (m_head + 1) % m_capacity;
        --m_count;
        return item;
    }
    bool IsEmpty() const noexcept { return m_count == 0; }
    size_t GetCount() const noexcept { return m_count; }

private:
    static constexpr size_t kFirstCapacity = 16;
    T* m_items = nullptr;
    size_t m_capacity = 0;
    size_t m_head = 0;
    size_t m_count = 0;
};

#endif
