#pragma once
// Reproducible random words for the text benchmarks: the same seed gives the
// same text on every run, so figures of two runs compare.

#include <QChar>
#include <QString>

namespace benchwords {

class Words {
public:
    explicit Words(quint32 seed) : m_seed(seed) {}

    quint32 next()
    {
        m_seed = m_seed * 1103515245u + 12345u;
        return (m_seed >> 8) & 0xffffff;
    }

    // 3 to 10 lower-case letters.
    QString word()
    {
        QString w;
        const int len = 3 + int(next() % 8);
        for (int i = 0; i < len; ++i)
            w += QChar('a' + int(next() % 26));
        return w;
    }

private:
    quint32 m_seed;
};

} // namespace benchwords
