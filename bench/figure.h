#pragma once

// One line per measured figure, in a form the bench suite collects into
// bench/README.md. Each figure stands beside its reference measured in the
// same run on the same data, so the ratio is what to read: absolute times
// move with the machine's load, ratios much less.
//
//   FIGURE<TAB>name<TAB>value<TAB>unit<TAB>reference name<TAB>reference value<TAB>ratio<TAB>goal
//
// A figure with no reference has "-" for the reference name and value and
// ratio; goal is free text ("-" when there is none). Human-readable output
// may surround these lines; the suite reads only lines starting "FIGURE\t".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The median of the repetitions: the middle value, or for an even count the
// average of the two middle ones; 0 for none.
inline double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const std::size_t n = v.size();
    std::sort(v.begin(), v.end());
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void printFigure(const std::string &name, double value, const std::string &unit,
                        const std::string &referenceName = "-", double referenceValue = NAN,
                        const std::string &goal = "-")
{
    const bool haveReference = referenceName != "-" && std::isfinite(referenceValue);
    char ref[64] = "-";
    char ratio[64] = "-";
    if (haveReference) {
        std::snprintf(ref, sizeof ref, "%.3f", referenceValue);
        if (referenceValue != 0)
            std::snprintf(ratio, sizeof ratio, "%.3f", value / referenceValue);
    }
    std::printf("FIGURE\t%s\t%.3f\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), value, unit.c_str(),
                haveReference ? referenceName.c_str() : "-", ref, ratio, goal.empty() ? "-" : goal.c_str());
    std::fflush(stdout);
}
