#pragma once
// Figures taken in rounds on a shared machine: every round measures every
// side of every ratio moments apart, so a spell of load falls on both
// sides alike. A figure is the median over the rounds; a ratio is the
// median of the ratios taken within each round; the spread printed beside
// each is the largest minus the smallest of the rounds' values.

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <time.h>
#include <vector>

namespace benchrounds {

// The clock of a timed step: the wall clock, or with VLM_BENCH_CLOCK=cpu
// the CPU time of the calling thread (its own work and the kernel's for
// it), which a machine crowded with other work stretches far less than
// the wall clock. Every step of these benchmarks runs on one thread.
class StepClock {
public:
    StepClock() { start(); }
    void start() { m_start = now(); }
    double nsecsElapsed() const { return now() - m_start; }
    static bool cpu()
    {
        static const bool on = qEnvironmentVariable("VLM_BENCH_CLOCK") == QLatin1String("cpu");
        return on;
    }

private:
    static double now()
    {
        if (cpu()) {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
        }
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    }
    double m_start = 0;
};

// VLM_BENCH_ROUNDS, or the default (at least 1).
inline int roundsFromEnvironment(int fallback)
{
    return qEnvironmentVariableIsSet("VLM_BENCH_ROUNDS") ? std::max(1, qEnvironmentVariableIntValue("VLM_BENCH_ROUNDS"))
                                                         : fallback;
}

class Samples {
public:
    void add(const std::string& name, double value) { m_values[name].push_back(value); }
    bool has(const std::string& name) const { return m_values.count(name) != 0; }

    double median(const std::string& name) const
    {
        std::vector<double> v = values(name);
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    double spread(const std::string& name) const
    {
        const std::vector<double> v = values(name);
        if (v.empty())
            return 0;
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return *hi - *lo;
    }

    // "name median unit" and "name_spread spread unit"; nothing for a
    // figure no round measured.
    void print(const std::string& name, const char* unit) const
    {
        if (!has(name))
            return;
        std::printf("%s %.3f %s\n", name.c_str(), median(name), unit);
        std::printf("%s_spread %.3f %s\n", name.c_str(), spread(name), unit);
        std::fflush(stdout);
    }

private:
    std::vector<double> values(const std::string& name) const
    {
        const auto it = m_values.find(name);
        return it == m_values.end() ? std::vector<double>() : it->second;
    }
    std::map<std::string, std::vector<double>> m_values;
};

} // namespace benchrounds
