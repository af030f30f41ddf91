/*
 * Brackets each test function with a live-object comparison or a temporary data root.
 */
#include "test-cases.h"

#include "db/app-settings.h"
#include "snc/snc.h"

#include <QtTest>

namespace vlmtest {

void LiveObjectsTest::init()
{
    m_live = snc::smart_counter::liveObjects();
}

void LiveObjectsTest::cleanup()
{
    QCOMPARE(snc::smart_counter::liveObjects(), m_live);
}

void FreshRootTest::init()
{
    m_root = std::make_unique<TempDataRoot>();
    // Loaded after the root is switched, so the settings come from it.
    AppSettings::load();
}

void FreshRootTest::cleanup()
{
    m_root.reset();
}

} // namespace vlmtest
