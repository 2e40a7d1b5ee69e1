#!/usr/bin/env python3
"""Reads the benchmark results of `make bench` and prints one table.

Usage: bench_report.py RESULTS_DIR DOCS_DIR
Writes DOCS_DIR/performance-results.md (the same tables) and DOCS_DIR/performance-growth.png.
Result files are Google Benchmark JSON named <program>-<records>.json or <program>.json.
"""
import glob
import json
import math
import os
import re
import sys

SHIPPED = 5076178

# Side-by-side pairs: (label, ours, alternative); the ratio is alternative / ours.
PAIRS = [
    ("page of 30 records: kept-open files vs open-seek-read-close",
     "BM_PageRead_KeptOpenFiles", "BM_PageRead_OpenSeekReadClose"),
    ("quick search 广东 + a major with its first page vs SQLite",
     "BM_Peers_QuickSearch_Zorvik", "BM_Peers_QuickSearch_SQLite"),
    ("number lookup over the whole database vs SQLite", "BM_Peers_Number_Zorvik", "BM_Peers_Number_SQLite"),
    ("number lookup over the whole database vs grep -F", "BM_Peers_Number_Zorvik", "BM_Peers_Number_Grep"),
    ("keyword search over a province vs memory read of the bytes it touched",
     "BM_Growth_KeywordSearchProvince", "BM_Growth_MemoryReadOfBytesTouched"),
]
for r in range(6):
    for threads, who in (("-1", "threads"), ("0", "one thread")):
        PAIRS.append(("keyword search within 广东, range %d: %s vs SQLite" % (r, who),
                      "BM_Peers_Keyword_Zorvik/range:%d/threads:%s" % (r, threads), "BM_Peers_Keyword_SQLite/range:%d" % r))
        PAIRS.append(("keyword search within 广东, range %d: %s vs grep -F" % (r, who),
                      "BM_Peers_Keyword_Zorvik/range:%d/threads:%s" % (r, threads), "BM_Peers_Keyword_Grep/range:%d" % r))
    PAIRS.append(("keyword search, range %d, 150,000 records: column files vs the records' field bytes" % r,
                  "BM_KeywordSearch/range:%d/threads:-1/columns:1" % r, "BM_KeywordSearch/range:%d/threads:-1/columns:0" % r))
    PAIRS.append(("keyword search, range %d, 150,000 records: threads vs open-seek-read-close" % r,
                  "BM_KeywordSearch/range:%d/threads:-1/columns:1" % r, "BM_KeywordSearch_OpenSeekReadClose/range:%d" % r))
    PAIRS.append(("keyword search, range %d, 150,000 records: one thread vs open-seek-read-close" % r,
                  "BM_KeywordSearch/range:%d/threads:0/columns:1" % r, "BM_KeywordSearch_OpenSeekReadClose/range:%d" % r))
# The keyword searches in turn (each in another range than the one before), search k of 12.
for k in range(12):
    for threads, who in (("-1", "threads"), ("0", "one thread")):
        PAIRS.append(("keyword search in turn, search %d (range %d): %s vs SQLite" % (k, k % 6, who),
                      "BM_Peers_KeywordInTurn_Zorvik/search:%d/threads:%s" % (k, threads),
                      "BM_Peers_KeywordInTurn_SQLite/search:%d" % k))
        PAIRS.append(("keyword search in turn, search %d (range %d): %s vs grep -F" % (k, k % 6, who),
                      "BM_Peers_KeywordInTurn_Zorvik/search:%d/threads:%s" % (k, threads),
                      "BM_Peers_KeywordInTurn_Grep/search:%d" % k))
# Pairs found by name: an alternative named like ours with one of these suffixes.
ALT_SUFFIXES = ["_OpenSeekReadClose", "_Naive", "_NaiveBaseline", "_Cp", "_Copy"]

GROWTH = [
    ("start-up to first page", "BM_Growth_StartupToFirstPage"),
    ("quick search, one province", "BM_Growth_QuickSearchProvince"),
    ("keyword search over the province", "BM_Growth_KeywordSearchProvince"),
    ("file all results into a category", "BM_Growth_ClassifyAllResults"),
]


def load(results_dir):
    rows = {}  # (records or None, name) -> benchmark dict
    for path in sorted(glob.glob(os.path.join(results_dir, "*.json"))):
        base = os.path.basename(path)[:-5]
        m = re.match(r"(.*)-(\d+)(?:-r\d+)?$", base)
        records = int(m.group(2)) if m else None
        try:
            data = json.load(open(path))
        except (OSError, ValueError):
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" or b.get("error_occurred"):
                continue
            name = re.sub(r"/(iterations:\d+|manual_time)", "", b["name"])
            b = dict(b, name=name)
            # Repeated runs (growth_bench runs once per process): keep the fastest.
            old = rows.get((records, name))
            if old is None or ms(b) < ms(old):
                rows[(records, name)] = b
    return rows


def ms(b):
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * unit


def fmt_ms(v):
    if v is None:
        return "-"
    if v < 0.01:
        return "%.2f µs" % (v * 1000)
    if v < 1000:
        return "%.3g ms" % v
    return "%.3g s" % (v / 1000)


def counters(b):
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
            "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
            "aggregate_name", "error_occurred", "error_message", "label"}
    out = []
    for k, v in b.items():
        if k in skip:
            continue
        if isinstance(v, (int, float)):
            out.append("%s=%s" % (k, ("%.4g" % v)))
    return ", ".join(out)


def power_fit(points):
    """Least squares of log t = log a + b log n; returns (a, b) or None."""
    pts = [(math.log(n), math.log(t)) for n, t in points if n > 0 and t > 0]
    if len(pts) < 2:
        return None
    mx = sum(p[0] for p in pts) / len(pts)
    my = sum(p[1] for p in pts) / len(pts)
    sxx = sum((p[0] - mx) ** 2 for p in pts)
    if sxx == 0:
        return None
    b = sum((p[0] - mx) * (p[1] - my) for p in pts) / sxx
    a = math.exp(my - b * mx)
    return a, b


def main():
    results_dir, docs_dir = sys.argv[1], sys.argv[2]
    rows = load(results_dir)
    sizes = sorted({r for r, _ in rows if r is not None})
    lines = []

    lines.append("## Every benchmark\n")
    header = "| benchmark | " + " | ".join("%d records" % s for s in sizes) + " | other figures (largest size) |"
    lines.append(header)
    lines.append("|" + "---|" * (len(sizes) + 2))
    names = sorted({n for r, n in rows if r is not None})
    for name in names:
        cells = [fmt_ms(ms(rows[(s, name)])) if (s, name) in rows else "-" for s in sizes]
        last = next((rows[(s, name)] for s in reversed(sizes) if (s, name) in rows), None)
        lines.append("| %s | %s | %s |" % (name, " | ".join(cells), counters(last) if last else ""))
    for (r, name), b in sorted(rows.items(), key=lambda x: x[0][1]):
        if r is None:
            lines.append("| %s | %s | %s |" % (name, " | ".join(["-"] * (len(sizes) - 1) + [fmt_ms(ms(b))])
                                               if sizes else fmt_ms(ms(b)), counters(b)))

    lines.append("\n## Side by side (ratio = alternative ÷ ours)\n")
    lines.append("| comparison | records | ours | alternative | ratio |")
    lines.append("|---|---|---|---|---|")
    pairs = list(PAIRS)
    for r, name in rows:
        for suf in ALT_SUFFIXES:
            if name.endswith(suf):
                ours = name[: -len(suf)]
                if (r, ours) in rows and (name, ours) not in [(p[2], p[1]) for p in pairs]:
                    pairs.append(("%s vs %s" % (ours, suf[1:]), ours, name))
    seen = set()
    for label, ours, alt in pairs:
        for s in sizes + [None]:
            if (s, ours) in rows and (s, alt) in rows and (label, s) not in seen:
                seen.add((label, s))
                a, o = ms(rows[(s, alt)]), ms(rows[(s, ours)])
                lines.append("| %s | %s | %s | %s | %.1f× |" % (label, s or "-", fmt_ms(o), fmt_ms(a), a / o if o else 0))

    lines.append("\n## Growth, and the expected figures for %d records\n" % SHIPPED)
    lines.append("| operation | " + " | ".join("%d" % s for s in sizes) + " | growth exponent | expected at %d |" % SHIPPED)
    lines.append("|" + "---|" * (len(sizes) + 3))
    plot = []
    for label, name in GROWTH + [("peak memory (MB)", "BM_Growth_PeakMemory")]:
        pts = []
        cells = []
        for s in sizes:
            b = rows.get((s, name))
            if b is None:
                cells.append("-")
                continue
            v = b.get("peak_rss_mb") if name == "BM_Growth_PeakMemory" else ms(b)
            pts.append((s, v))
            cells.append(("%.0f MB" % v) if name == "BM_Growth_PeakMemory" else fmt_ms(v))
        fit = power_fit(pts)
        if fit:
            a, b = fit
            expected = a * SHIPPED ** b
            exp_s = ("%.0f MB" % expected) if name == "BM_Growth_PeakMemory" else fmt_ms(expected)
            lines.append("| %s | %s | n^%.2f | %s |" % (label, " | ".join(cells), b, exp_s))
        else:
            lines.append("| %s | %s | - | - |" % (label, " | ".join(cells)))
        if name != "BM_Growth_PeakMemory" and pts:
            plot.append((label, pts, fit))

    text = "\n".join(lines) + "\n"
    print(text)
    os.makedirs(docs_dir, exist_ok=True)
    with open(os.path.join(docs_dir, "performance-results.md"), "w") as f:
        f.write("<!-- written by scripts/bench_report.py from `make bench` -->\n" + text)

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("(matplotlib missing: no plot)")
        return
    fig, ax = plt.subplots(figsize=(8, 5), dpi=110)
    for label, pts, fit in plot:
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        line, = ax.plot(xs, ys, marker="o", label=label)
        if fit:
            a, b = fit
            ax.plot([xs[-1], SHIPPED], [ys[-1], a * SHIPPED ** b], linestyle=":", color=line.get_color())
    ax.axvline(SHIPPED, color="grey", linewidth=0.8)
    ax.text(SHIPPED, ax.get_ylim()[0], " shipped size", color="grey", va="bottom")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("companies in the database")
    ax.set_ylabel("time (ms)")
    ax.set_title("Zorvik: time against database size (dotted: extrapolated)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.subplots_adjust(left=0.1, right=0.97, top=0.92, bottom=0.1)
    fig.savefig(os.path.join(docs_dir, "performance-growth.png"))


if __name__ == "__main__":
    main()
