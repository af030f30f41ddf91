#pragma once
// One reference on a counted object for as long as the holder lives: a
// scope, or an entry of a list kept across a call that may delete the
// object (a box with its own event loop, a rebuild, a removal). Copies hold
// a reference each; an exception that leaves the scope still releases.

#include <utility>

namespace snc {

template <class T>
class Held {
public:
    Held() = default;
    explicit Held(T* p) : m_p(p)
    {
        if (m_p)
            m_p->addRef();
    }
    Held(const Held& other) : Held(other.m_p) {}
    Held(Held&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    Held& operator=(Held other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~Held()
    {
        if (m_p)
            m_p->release();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }
    // Lets go of the object (it may be destroyed now).
    void reset() { Held().swapWith(*this); }

private:
    void swapWith(Held& other) noexcept { std::swap(m_p, other.m_p); }

    T* m_p = nullptr;
};

} // namespace snc
