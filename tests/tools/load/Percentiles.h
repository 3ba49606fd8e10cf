#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Nearest-rank percentile (P from 0 to 100) of samples; 0 when there are none.
inline double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}
