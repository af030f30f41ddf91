#pragma once
// The SYID indexes of a merge: open addressing over one array of small
// slots (hash and entry number) beside a dense array of the entries, so that
// building the index of a large tree is two allocations (the keys share the
// objects' SYID texts), the slot array is zero-filled rather than built slot
// by slot, and emptying it destroys only the entries it held.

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
        std::vector<Entry>().swap(m_entries);
        m_size = 0;
    }

    T* value(const QString& key, T* fallback = nullptr) const
    {
        const Entry* e = find(key);
        return e ? e->value : fallback;
    }

    bool contains(const QString& key) const { return find(key) != nullptr; }

    // The value under a key whose hash is known (an entry of another
    // SyidMap): no second hashing of the text.
    T* valueHashed(const QString& key, uint h) const
    {
        const Entry* e = find(key, h);
        return e ? e->value : nullptr;
    }

    // Every entry, in slot order: one pass over one array.
    template <class F>
    void forEach(F f) const
    {
        for (const Slot& s : m_slots)
            if (s.isFull()) {
                const Entry& e = m_entries[s.entry()];
                f(e.key, s.hash, e.value);
            }
    }

    // Inserts or overwrites.
    void insert(const QString& key, T* v) { slotFor(key) = v; }

    // The value stored under the key, a null one made when there is none.
    // The reference holds until the next insertion that grows the map.
    T*& operator[](const QString& key) { return slotFor(key); }

    bool remove(const QString& key)
    {
        const uint h = qHash(key);
        Slot* s = findSlot(key, h);
        if (!s)
            return false;
        // The entry stays in place for the slot to use again.
        Entry& e = m_entries[s->entry()];
        e.key = QString();
        e.value = nullptr;
        s->ref |= kGone;
        --m_size;
        return true;
    }

private:
    // ref: 0 free, else the entry's number + 1, kGone set once removed.
    static constexpr quint32 kGone = 0x80000000u;
    struct Slot {
        uint hash;
        quint32 ref;
        bool isFree() const { return ref == 0; }
        bool isFull() const { return ref != 0 && !(ref & kGone); }
        size_t entry() const { return size_t((ref & ~kGone) - 1); }
    };
    struct Entry {
        QString key;
        T* value;
    };

    const Entry* find(const QString& key) const { return find(key, qHash(key)); }

    const Entry* find(const QString& key, uint h) const
    {
        const Slot* s = const_cast<SyidMap*>(this)->findSlot(key, h);
        return s ? &m_entries[s->entry()] : nullptr;
    }

    Slot* findSlot(const QString& key, uint h)
    {
        if (m_slots.empty())
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.isFree())
                return nullptr;
            if (s.isFull() && s.hash == h && m_entries[s.entry()].key == key)
                return &s;
        }
    }

    T*& slotFor(const QString& key)
    {
        // m_entries holds one entry per full or removed slot: what a probe
        // may have to pass.
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            rehash(m_slots.empty()
                       ? 16
                       : (size_t(m_size + 1) * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size()));
        const uint h = qHash(key);
        const size_t mask = m_slots.size() - 1;
        Slot* reuse = nullptr;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.isFree()) {
                Entry* e;
                if (reuse) {
                    reuse->ref &= ~kGone;
                    reuse->hash = h;
                    e = &m_entries[reuse->entry()];
                    e->key = key;
                } else {
                    // Never beyond the reserved room: references stay put.
                    m_entries.push_back(Entry{key, nullptr});
                    s.ref = quint32(m_entries.size());
                    s.hash = h;
                    e = &m_entries.back();
                }
                e->value = nullptr;
                ++m_size;
                return e->value;
            }
            if (!s.isFull()) {
                if (!reuse)
                    reuse = &s;
            } else if (s.hash == h && m_entries[s.entry()].key == key) {
                return m_entries[s.entry()].value;
            }
        }
    }

    // Removed entries are dropped; the others keep their slot order.
    void rehash(size_t capacity)
    {
        std::vector<Slot> oldSlots(capacity, Slot{0, 0});
        oldSlots.swap(m_slots);
        std::vector<Entry> oldEntries;
        oldEntries.swap(m_entries);
        m_entries.reserve(capacity / 2);
        const size_t mask = capacity - 1;
        for (const Slot& s : oldSlots) {
            if (!s.isFull())
                continue;
            size_t i = s.hash & mask;
            while (!m_slots[i].isFree())
                i = (i + 1) & mask;
            m_entries.push_back(std::move(oldEntries[s.entry()]));
            m_slots[i].hash = s.hash;
            m_slots[i].ref = quint32(m_entries.size());
        }
        m_size = int(m_entries.size());
    }

    std::vector<Slot> m_slots;
    std::vector<Entry> m_entries;
    int m_size = 0;
};

} // namespace snc
