// First-in, first-out list with a count: the shape both encoder queues need.
#ifndef ZAV_ENCODER_ZAV_QUEUE_H
#define ZAV_ENCODER_ZAV_QUEUE_H

#include <cstddef>
#include <deque>

template <typename T>
class CZavQueue {
public:
    CZavQueue() = default;
    virtual ~CZavQueue() = default;
    CZavQueue(const CZavQueue&) = delete;
    CZavQueue& operator=(const CZavQueue&) = delete;

    void AddTail(T item) { m_items.push_back(item); }
    T RemoveHead() {
        T item = m_items.front();
        m_items.pop_front();
        return item;
    }
    bool IsEmpty() const { return m_items.empty(); }
    size_t GetCount() const { return m_items.size(); }
    void RemoveAll() { m_items.clear(); }

    // Head to tail, for walks that free what the queue holds.
    typename std::deque<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::deque<T>::const_iterator end() const { return m_items.end(); }

private:
    std::deque<T> m_items;
};

#endif
