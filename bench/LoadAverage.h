#pragma once

#include <cstdio>

namespace corvella::bench {

// The machine's one-minute load average, printed beside a figure it may have moved; -1 if
// /proc does not say.
inline double loadAverage()
{
    double load = -1;
    if (FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

} // namespace corvella::bench
