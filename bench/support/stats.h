// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <algorithm>
#include <cmath>
#include <numeric>

// The figures a benchmark prints for a set of runs.
struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double stddev = 0; // sample standard deviation
};

// The list comes in by value because it is sorted here, so the caller's order survives. An empty
// list gives zeros throughout.
inline Spread SpreadOf(QList<double> values)
{
    Spread s;
    if (values.isEmpty())
        return s;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // An even count averages the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.first();
    s.max = values.last();
    s.mean = std::accumulate(values.begin(), values.end(), 0.0) / double(n);
    // One run leaves stddev at 0, as n - 1 would be a division by zero.
    if (n > 1) {
        double squares = 0;
        for (double v : values)
            squares += (v - s.mean) * (v - s.mean);
        s.stddev = std::sqrt(squares / double(n - 1));
    }
    return s;
}
