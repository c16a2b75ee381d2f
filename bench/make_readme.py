#!/usr/bin/env python3
"""Writes bench/README.md from one run of the bench suite (./run bench).

usage: make_readme.py BUILD-DIR MODE FIGURES RUNS > bench/README.md
       make_readme.py --splice README BUILD-DIR MODE FIGURES RUNS > new README
  --splice: the benchmarks of RUNS run again alone: their sections and their rows of
           the runs table replace those of README, and "How to read" is this script's;
           the rest of README (its note on where each section comes from, the machine)
           is kept, to be brought up to date by hand.
  FIGURES: the benchmarks' FIGURE lines, each with the benchmark's name first
           (bench<TAB>name<TAB>value<TAB>unit<TAB>reference<TAB>reference value<TAB>ratio<TAB>goal,
           and for a ratio or difference of timed things four more: spread<TAB>reference
           spread<TAB>load at start<TAB>load at end)
  RUNS:    one line a benchmark: name<TAB>exit code<TAB>seconds
"""

import datetime
import glob
import os
import platform
import re
import subprocess
import sys


def command(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def first_line(text):
    return text.splitlines()[0] if text else "unknown"


def proc_field(path, key):
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith(key):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return ""


def cmake_cache(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def package_version(name):
    return command("dpkg-query", "-W", "-f=${Version}", name) or "unknown"


def machine(build):
    cpu = proc_field("/proc/cpuinfo", "model name") or platform.processor() or "unknown"
    logical = os.cpu_count() or 0
    lscpu = command("lscpu")
    cores = re.search(r"^Core\(s\) per socket:\s*(\d+)", lscpu, re.M)
    sockets = re.search(r"^Socket\(s\):\s*(\d+)", lscpu, re.M)
    physical = int(cores.group(1)) * int(sockets.group(1)) if cores and sockets else None
    mem_kib = proc_field("/proc/meminfo", "MemTotal").split()
    memory = f"{int(mem_kib[0]) / 1048576:.1f} GiB" if mem_kib else "unknown"
    debian = ""
    try:
        with open("/etc/debian_version", encoding="utf-8") as f:
            debian = f.read().strip()
    except OSError:
        pass
    compiler = cmake_cache(build, "CMAKE_CXX_COMPILER")
    build_type = cmake_cache(build, "CMAKE_BUILD_TYPE") or "default"
    postgres = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"),
                      key=lambda p: int(re.sub(r"\D", "", p.split("/")[4]) or 0))
    return [
        ("CPU", f"{cpu}, {logical} logical CPUs" + (f" ({physical} cores)" if physical else "")),
        ("Memory", memory),
        ("Kernel", f"{platform.system()} {platform.release()}"),
        ("Debian", debian or "unknown"),
        ("Compiler", f"{first_line(command(compiler, '--version')) if compiler else 'unknown'} ({build_type} build)"),
        ("Qt", package_version("libqt6core6")),
        ("SQLite", " ".join(command("sqlite3", "--version").split()[:1]) or package_version("libsqlite3-0")),
        ("PostgreSQL", first_line(command(postgres[-1], "--version")) if postgres else "not installed"),
        ("Load average (1, 5, 15 min) at the start", os.environ.get("RP_BENCH_LOAD_START", "unknown")),
        ("Load average at the end", " ".join(open("/proc/loadavg").read().split()[:3])),
        ("Date", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
    ]


BOUND = re.compile(r"^\s*(ratio\s*)?(<=|<|>=|>)\s*([0-9][0-9.,]*)\s*([^\s(]*)")


def is_spread(ref):
    """Whether a reference is the figure's own noise ("... spread ..."), not a measure to compare it with."""
    return "spread" in ref


def goal_met(goal, value, unit, ratio, ref="-", ref_value="-"):
    """yes / no for a goal that is a bound ("< 500 ms", "ratio <= 1.10"), "" otherwise.
    A figure given beside its own noise (a spread reference) that lies nearer its bound
    than that noise, on either side, is "cannot tell (within the spread)"."""
    m = BOUND.match(goal)
    if not m:
        return ""
    on_ratio, op, bound, bound_unit = m.group(1), m.group(2), float(m.group(3).replace(",", "")), m.group(4)
    try:
        x = float(ratio) if on_ratio else float(value)
    except ValueError:
        return ""
    if not on_ratio and bound_unit and bound_unit != unit:
        return ""
    if is_spread(ref) and not on_ratio:
        try:
            if abs(x - bound) < float(ref_value):
                return "cannot tell (within the spread)"
        except ValueError:
            pass
    ok = {"<": x < bound, "<=": x <= bound, ">": x > bound, ">=": x >= bound}[op]
    return "yes" if ok else "**no**"


def noise_spread(spread, ref_spread, ref, unit):
    """The figure's spread and, where it has a reference of its own repetitions, the reference's."""
    if spread == "-":
        return "-"
    if ref_spread == "-" or is_spread(ref):
        return f"{number(spread)} {unit}"
    return f"{number(spread)} / {number(ref_spread)} {unit}"


def noise_load(start, end):
    return "-" if start == "-" and end == "-" else f"{start} → {end}"


def number(text):
    try:
        x = float(text)
    except ValueError:
        return text
    if abs(x) >= 10000:
        return f"{x:,.0f}"
    if abs(x) >= 100:
        return f"{x:.1f}"
    return f"{x:.2f}" if abs(x) >= 1 else f"{x:.3f}"


def cell(text):
    return text.replace("|", "\\|")


def sections(text):
    """The document as (heading, lines) parts, each from a heading "## " or "### " to the next;
    the part before the first heading has heading ""."""
    parts = [("", [])]
    for line in text.split("\n"):
        if line.startswith("## ") or line.startswith("### "):
            parts.append((line, []))
        parts[-1][1].append(line)
    return parts


def splice(old_text, new_text, ran):
    """old_text with the sections of the benchmarks in `ran`, their runs rows and "How to read"
    taken from new_text."""
    new = dict(sections(new_text))
    out = []
    seen = set()
    for heading, lines in sections(old_text):
        name = heading[3:] if heading.startswith("## ") else None
        if heading == "## How to read" or (name in ran):
            out.extend(new[heading])
            seen.add(name)
        elif heading == "## Runs":
            rows = {}
            for line in new[heading]:
                m = re.match(r"^\| (\S+) \|", line)
                if m and m.group(1) in ran:
                    rows[m.group(1)] = line
            kept = []
            for line in lines:
                m = re.match(r"^\| (\S+) \|", line)
                if m and m.group(1) in rows:
                    line = rows.pop(m.group(1))
                kept.append(line)
            # A benchmark new to the table goes after its last row.
            last = max(i for i, line in enumerate(kept) if line.startswith("|"))
            kept[last + 1:last + 1] = list(rows.values())
            out.extend(kept)
        else:
            out.extend(lines)
    for name in ran:
        if name not in seen:
            out.extend(new["## " + name])
    return "\n".join(out)


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "--splice":
        with open(sys.argv[2], encoding="utf-8") as f:
            old_text = f.read()
        with open(sys.argv[6], encoding="utf-8") as f:
            ran = {line.split("\t")[0] for line in f if line.count("\t") == 2}
        sys.argv = [sys.argv[0]] + sys.argv[3:]
        real_stdout, sys.stdout = sys.stdout, __import__("io").StringIO()
        main()
        new_text, sys.stdout = sys.stdout.getvalue(), real_stdout
        sys.stdout.write(splice(old_text, new_text, ran))
        return
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    build, mode, figures_file, runs_file = sys.argv[1:]
    figures = {}
    with open(figures_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 8:
                figures.setdefault(parts[0], []).append(parts[1:] + ["-"] * 4)
            elif len(parts) == 12:
                figures.setdefault(parts[0], []).append(parts[1:])
    runs = []
    with open(runs_file, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3:
                runs.append(parts)

    out = []
    w = out.append
    w("# Benchmarks")
    w("")
    w("Written by `./run bench` (the full run) or `./run bench --quick` (the smallest data sets only, "
      "a smoke check of a minute or two). It builds, runs every `bench_*` program in `build/bench/` "
      "in turn, echoes what each prints and collects the figures each prints as a line "
      "`FIGURE<TAB>name<TAB>value<TAB>unit<TAB>reference<TAB>reference value<TAB>ratio<TAB>goal` "
      "(bench/figure.h) into the tables below. The data sets are made on the first run and kept "
      "under `build/bench/` (the 10,000,000-line companies take a while to make; delete them to make "
      "them anew). Each program also runs alone, with its own options (see the comment at its top).")
    w("")
    w(f"This file: the **{'quick' if mode == 'quick' else 'full'}** run.")
    w("")
    w("## Machine")
    w("")
    for key, value in machine(build):
        w(f"- {key}: {value}")
    w("")
    w("## How to read")
    w("")
    w("- Read the ratios: a figure and its reference are measured in the same run, on the same data, "
      "interleaved where both are processes, so the machine's load treats them alike. Absolute times "
      "move with the load (see the load average above); ratios much less. Compare figures across "
      "runs only on a quiet machine.")
    w("- Times are medians of the repetitions. "
      "A process's time is the whole process, start-up included.")
    w("- bench_ranking: \"host - engine\" is what reporthost adds to the engine's own client running the "
      "same statement (start-up, sign-in, the module, the CSV written), the median of each repetition's "
      "pair run back to back; the goal is about 20 ms, checked as at most 25 ms. Its reference is the "
      "spread of those pairs, the width of their middle half (interquartile range), and has no ratio: where the "
      "spread is wider than the figure's distance from the goal, on either side of it, the run cannot "
      "tell whether the goal is met (\"cannot tell (within the spread)\"), as on the largest companies, "
      "whose statements alone vary by more than the host adds. "
      "Its peak memory should stay flat from the smallest company to the largest.")
    w("- bench_report: \"pages kept\" makes the whole document, then the PDF from it (the preview's export); "
      "\"page by page\" paints each page into the PDF as it is made (`run --pdf`). Each way and size is a "
      "process of its own; 1,000,000 rows in the full run only.")
    w("- bench_chart: the chart draws at most its limit of bars (here 1,000) and notes the rest, so past 1,000 rows "
      "only the data set's loading (and, for a whole run, the statement) grows with the rows.")
    w("- bench_lines: the lines behind the first salesperson's profit figure of a month and of a year, on companies of "
      "1,000 to 1,000,000 sales lines (100,000 in the quick run): the module's lines statement through QSqlQuery (the "
      "goal applies to the month on the largest company), and the whole request with the lines as CSV into memory, "
      "each beside how it grows from one company to the next. The engine's plan is in the program's log.")
    w("- bench_compare: the grid's whole request (its rows as CSV into memory) for a quarter by profit, compared with "
      "the previous quarter (`--compare previous`: a second statement, the module's own for the shifted period with "
      "the top N off) against the same request alone, a pair per repetition on bench_lines' company; the goal is at "
      "most twice the single run.")
    w("- bench_request: one request in a warm process (ReportRunner on a signed-in session, the rows into "
      "memory) against the engine alone running the same statement through QSqlQuery on the same "
      "connection, a pair per repetition; \"request - engine\" is the median of the pairs' differences, "
      "beside their spread. \"statement only\" is the fixed part: the form started and taken down, the "
      "conditions applied, the statement made.")
    w("- bench_deliver: a plan of 100 recipients (half with the clerk's two departments, half with all) in one "
      "`reporthost deliver` process, each copy the grid's CSV of one month written whole, against 100 `reporthost run` "
      "processes making the same files; \"a copy (marginal)\" is the 100-recipient run less a 1-recipient run, over 99. "
      "The goal is a copy within the engine's time (its statement through QSqlQuery) + 5 ms + its file written whole; "
      "\"the copy's request alone\" is the same request in a warm process, the part of a copy that is not the deliverer's; "
      "\"a delivery noted\" is the state's journal line appended and synced, as each copy is noted, against the state "
      "file written whole with its folder synced, as each copy was noted before.")
    w("- bench_serve: `reporthost serve` on a loopback port, `wrk` posting the one-month ranking's rows over the "
      "API with a bearer token at 1, 8 and 64 connections (and at 64 with a single worker), each run a server of "
      "its own made warm first; the engine alone is the same statement through QSqlQuery, its median on one "
      "connection and its throughput on as many connections (threads) as the server has workers. Latency is "
      "wrk's; \"processor time a request\" is the server's user and system time, its runners' included, over "
      "the requests answered: steadier than wall time on a loaded machine. Memory is the resident size of the "
      "server and its runners. The full run adds five minutes at 64 connections (`--long 300 --long-connections 64`; "
      "none in the quick run): its errors beside the requests answered, its latency, and the server's memory at the "
      "start, in the middle and at the end, the last two against the memory after the first tenth of the run, "
      "which should stay flat. `--before PATH` runs another build's reporthost in turn on the same runs.")
    w("- bench_shards: the demo company's three line tables over three PostgreSQL shards (postgres_fdw, hash partitions "
      "of the salesperson) against the same company on one server, all five servers on this machine; whole `reporthost run "
      "--data-csv` processes, the three ways interleaved, with partitionwise aggregation off (the shards ship their raw "
      "lines) and on (each sends its sums). Both companies are made at the same time, and the time it took is a figure. "
      "The shards share this machine's cores with the coordinator, so \"on\" cannot beat one server here by much. "
      "Why one month costs the shards more than one server even with the setting on (each process opens the "
      "coordinator's connections to the three shards, and plans over foreign partitions) has not been looked into further.")
    w("- bench_sums: what sums right to the cent cost, on the company of 1,000,000 sales lines, each basis "
      "over a month and a year, the module's statement with every row read, a pair per repetition in one "
      "process. SQLite: the host's connection, whose sum() carries each addition's rounding error, against "
      "a plain connection to the same file (SQLite's own sum()). PostgreSQL: the demo's numeric columns "
      "against a copy of the company whose amount, cost and quantity columns are double precision.")
    w("- \"spread (IQR)\" and \"load\": beside every figure that is a ratio or a difference of timed things, "
      "the width of the middle half (interquartile range) of its repetitions, then of its reference's (\"a / b\"), "
      "and the 1-minute load average as its repetitions started and as they ended. A difference such as "
      "\"host - engine\" holds near its quiet-machine value (about 20 ms) only while the load stays low; "
      "read it beside its load and its spread, and compare runs only at like loads.")
    w("- \"grows from A to B\": the figure at the larger size B beside the same figure at A in the same run; "
      "its ratio is the growth per tenfold of the size (1: flat, 10: in proportion to the size, 100: as its "
      "square). A whole process's growth starts near 1, where start-up dominates, and approaches its work's.")
    w("- \"the whole process\" (bench_chart, bench_grid, bench_report): what a user's `reporthost run` of the "
      "ranking by amount over all periods costs, start-up, sign-in, statement and output written, on a company "
      "of exactly that many salespeople (one sales line each), beside the same output timed inside a process "
      "and beside `run --data-csv` on the same company (the same run without that output); the runs are "
      "interleaved. The chart draws 1,000 bars there (host setting `chart/maxBars`).")
    w("- Peak memory of a process is its own VmHWM, read as it exits.")
    w("- \"met\" is given where the goal is a bound the figure can be checked against; "
      "**no** marks a goal missed in this run, \"cannot tell\" one the figure's spread does not decide.")
    w("")
    w("## Runs")
    w("")
    w("| benchmark | exit code | seconds |")
    w("|---|---:|---:|")
    for name, code, seconds in runs:
        w(f"| {name} | {code if code == '0' else '**' + code + '**'} | {seconds} |")
    w("")
    for name, _, _ in runs:
        rows = figures.get(name, [])
        w(f"## {name}")
        w("")
        if not rows:
            w("No figures printed.")
            w("")
            continue
        w("| figure | value | reference | ratio | goal | met | spread (IQR) | load |")
        w("|---|---:|---|---:|---|---|---|---|")
        for fig, value, unit, ref, ref_value, ratio, goal, spread, ref_spread, load_start, load_end in rows:
            reference = "-" if ref == "-" else f"{cell(ref)}: {number(ref_value)} {unit}"
            met = goal_met(goal, value, unit, ratio, ref, ref_value)
            # A figure over its own noise is no ratio to read.
            shown_ratio = "-" if is_spread(ref) else number(ratio)
            w(f"| {cell(fig)} | {number(value)} {unit} | {reference} | {shown_ratio} | {cell(goal)} | {met} "
              f"| {noise_spread(spread, ref_spread, ref, unit)} | {noise_load(load_start, load_end)} |")
        w("")
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main()
