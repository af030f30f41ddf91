#pragma once
// The SYID indexes of a merge: open addressing over one array, so that
// building the index of a large tree is one allocation (the keys share the
// objects' SYID texts) and emptying it frees no nodes one by one.

#include <QHash>
#include <QString>
#include <vector>

namespace snc {

template <class T>
class SyidMap {
public:
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // Room for n entries without growing.
    void reserve(int n)
    {
        size_t want = 16;
        while (want < size_t(n) * 2)
            want *= 2;
        if (want > m_slots.size())
            rehash(want);
    }

    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_size = 0;
        m_used = 0;
    }

    T* value(const QString& key, T* fallback = nullptr) const
    {
        const Slot* s = find(key);
        return s ? s->value : fallback;
    }

    bool contains(const QString& key) const { return find(key) != nullptr; }

    // The value under a key whose hash is known (an entry of another
    // SyidMap): no second hashing of the text.
    T* valueHashed(const QString& key, uint h) const
    {
        const Slot* s = find(key, h);
        return s ? s->value : nullptr;
    }

    // Every entry, in slot order: one pass over one array.
    template <class F>
    void forEach(F f) const
    {
        for (const Slot& s : m_slots)
            if (s.state == st_FULL)
                f(s.key, s.hash, s.value);
    }

    // Inserts or overwrites.
    void insert(const QString& key, T* v) { slotFor(key) = v; }

    // The value stored under the key, a null one made when there is none.
    T*& operator[](const QString& key) { return slotFor(key); }

    bool remove(const QString& key)
    {
        Slot* s = const_cast<Slot*>(find(key));
        if (!s)
            return false;
        s->state = st_GONE;
        s->key = QString();
        s->value = nullptr;
        --m_size;
        return true;
    }

private:
    enum State : quint8 { st_FREE, st_FULL, st_GONE };
    struct Slot {
        QString key;
        T* value = nullptr;
        uint hash = 0;
        State state = st_FREE;
    };

    const Slot* find(const QString& key) const { return find(key, qHash(key)); }

    const Slot* find(const QString& key, uint h) const
    {
        if (m_slots.empty())
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.state == st_FREE)
                return nullptr;
            if (s.state == st_FULL && s.hash == h && s.key == key)
                return &s;
        }
    }

    T*& slotFor(const QString& key)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            rehash(m_slots.empty() ? 16 : (size_t(m_size + 1) * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size()));
        const uint h = qHash(key);
        const size_t mask = m_slots.size() - 1;
        Slot* reuse = nullptr;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.state == st_FREE) {
                Slot& target = reuse ? *reuse : s;
                if (!reuse)
                    ++m_used;
                target.key = key;
                target.value = nullptr;
                target.hash = h;
                target.state = st_FULL;
                ++m_size;
                return target.value;
            }
            if (s.state == st_GONE) {
                if (!reuse)
                    reuse = &s;
            } else if (s.hash == h && s.key == key) {
                return s.value;
            }
        }
    }

    void rehash(size_t capacity)
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(capacity);
        m_size = 0;
        m_used = 0;
        const size_t mask = capacity - 1;
        for (Slot& s : old) {
            if (s.state != st_FULL)
                continue;
            size_t i = s.hash & mask;
            while (m_slots[i].state != st_FREE)
                i = (i + 1) & mask;
            m_slots[i].key = std::move(s.key);
            m_slots[i].value = s.value;
            m_slots[i].hash = s.hash;
            m_slots[i].state = st_FULL;
            ++m_size;
            ++m_used;
        }
    }

    std::vector<Slot> m_slots;
    int m_size = 0;
    size_t m_used = 0; // full and gone slots: what a probe may have to pass
};

} // namespace snc
