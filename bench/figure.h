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
//
// A figure that is a ratio or a difference of timed things carries its noise
// in four more fields: the spread (interquartile range) of its own
// repetitions and of its reference's, in its unit ("-" where none), and the
// 1-minute load average as its repetitions started and as they ended. A
// difference that looks settled on a quiet machine can move by half again
// at load, and these say which of the two a run was.
//
//   ...<TAB>goal<TAB>spread<TAB>reference spread<TAB>load at start<TAB>load at end

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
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

// The width of the middle half of the repetitions (third quartile less the
// first, each interpolated between neighbours); NAN for fewer than two.
inline double iqrOf(std::vector<double> v)
{
    if (v.size() < 2)
        return NAN;
    std::sort(v.begin(), v.end());
    const auto quantile = [&v](double q) {
        const double at = q * double(v.size() - 1);
        const std::size_t below = std::size_t(at);
        const std::size_t above = std::min(below + 1, v.size() - 1);
        return v[below] + (at - double(below)) * (v[above] - v[below]);
    };
    return quantile(0.75) - quantile(0.25);
}

// The 1-minute load average as the system gives it, "-" where it does not.
inline std::string loadNow()
{
    std::ifstream f("/proc/loadavg");
    std::string first;
    return f >> first ? first : std::string("-");
}

// What a ratio or a difference of timed things is read beside: how its
// repetitions scattered, and how busy the machine was while they ran.
struct Noise {
    double spread = NAN;
    double referenceSpread = NAN;
    std::string loadStart = "-";
    std::string loadEnd = "-";
};

namespace figure_detail {

inline std::string number(double x)
{
    if (!std::isfinite(x))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", x);
    return text;
}

inline void line(const std::string &name, double value, const std::string &unit, const std::string &referenceName,
                 double referenceValue, const std::string &ratio, const std::string &goal, const Noise *noise)
{
    const bool haveReference = referenceName != "-" && std::isfinite(referenceValue);
    std::printf("FIGURE\t%s\t%.3f\t%s\t%s\t%s\t%s\t%s", name.c_str(), value, unit.c_str(),
                haveReference ? referenceName.c_str() : "-", haveReference ? number(referenceValue).c_str() : "-",
                haveReference ? ratio.c_str() : "-", goal.empty() ? "-" : goal.c_str());
    if (noise)
        std::printf("\t%s\t%s\t%s\t%s", number(noise->spread).c_str(), number(noise->referenceSpread).c_str(),
                    noise->loadStart.c_str(), noise->loadEnd.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace figure_detail

inline void printFigure(const std::string &name, double value, const std::string &unit,
                        const std::string &referenceName = "-", double referenceValue = NAN,
                        const std::string &goal = "-")
{
    const std::string ratio = referenceValue != 0 ? figure_detail::number(value / referenceValue) : "-";
    figure_detail::line(name, value, unit, referenceName, referenceValue, ratio, goal, nullptr);
}

inline void printFigure(const std::string &name, double value, const std::string &unit, const std::string &referenceName,
                        double referenceValue, const std::string &goal, const Noise &noise)
{
    const std::string ratio = referenceValue != 0 ? figure_detail::number(value / referenceValue) : "-";
    figure_detail::line(name, value, unit, referenceName, referenceValue, ratio, goal, &noise);
}

// 1000 as "1k", 10000000 as "10M": a size as the figures name it.
inline std::string sizeName(double size)
{
    char text[32];
    if (size >= 1e6 && std::fmod(size, 1e6) == 0)
        std::snprintf(text, sizeof text, "%.0fM", size / 1e6);
    else if (size >= 1e3 && std::fmod(size, 1e3) == 0)
        std::snprintf(text, sizeof text, "%.0fk", size / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f", size);
    return text;
}

// How a figure grows with its size: for each step between two sizes of the
// same run, the figure at the larger size beside the smaller, and as ratio
// the growth per tenfold of the size (for a step that is not tenfold, its
// ratio taken to the power that makes it one): 1 is flat, 10 grows as the
// size does, 100 as its square. points: (size, value), smallest first.
inline void printGrowth(const std::string &what, const std::vector<std::pair<double, double>> &points,
                        const std::string &unit, const std::string &sizeUnit)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto [smaller, from] = points[i - 1];
        const auto [larger, to] = points[i];
        if (!(smaller > 0 && larger > smaller && from > 0 && to > 0))
            continue;
        const double perTenfold = std::pow(to / from, 1.0 / std::log10(larger / smaller));
        figure_detail::line(what + ": grows from " + sizeName(smaller) + " to " + sizeName(larger) + " " + sizeUnit
                                + " (ratio: per tenfold)",
                            to, unit, "at " + sizeName(smaller), from, figure_detail::number(perTenfold), "-", nullptr);
    }
}
