#pragma once
// Test objects that do what many tests do around each test function. A
// test class derives from one instead of QObject; its own init or cleanup,
// when it has more to do, calls the base's. The base's slots are protected:
// QtTest calls init and cleanup by name and runs only private slots as
// tests.

#include "testsupport.h"

#include <QObject>
#include <memory>

namespace vlmtest {

// Each test function leaves as many reference-counted objects alive as it
// found: what it made is released.
class LiveObjectsTest : public QObject {
    Q_OBJECT
protected slots:
    void init();
    void cleanup();

private:
    int m_live = 0;
};

// Each test function runs in a data folder of its own, with the
// application settings read from it.
class FreshRootTest : public QObject {
    Q_OBJECT
protected slots:
    void init();
    void cleanup();

protected:
    std::unique_ptr<TempDataRoot> m_root;
};

} // namespace vlmtest
