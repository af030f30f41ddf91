#pragma once
// Where a role interface is registered: a lower layer asks it, a higher one
// implements it and registers itself (not owned); until one is registered,
// or after it unregistered with null, the interface's own defaults answer.
// GUI thread only.

template <class Services>
class ServiceSlot {
public:
    void set(Services* services) { m_registered = services; }
    Services* registered() const { return m_registered; }
    Services& get() { return m_registered ? *m_registered : m_defaults; }

private:
    Services m_defaults;
    Services* m_registered = nullptr;
};
