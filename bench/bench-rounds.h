#pragma once
// Figures taken in rounds on a shared machine: every round measures every
// side of every ratio moments apart, so a spell of load falls on both
// sides alike. A figure is the median over the rounds; a ratio is the
// median of the ratios taken within each round; the spread printed beside
// each is the largest minus the smallest of the rounds' values.

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchrounds {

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
