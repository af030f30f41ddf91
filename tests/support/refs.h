#pragma once
// Holds the one reference of a new counted object for a scope.

namespace vlmtest {

template <class T>
class Ref {
public:
    explicit Ref(T* p) : m_p(p) {}
    ~Ref()
    {
        if (m_p)
            m_p->release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    operator T*() const { return m_p; }

private:
    T* m_p;
};

} // namespace vlmtest
