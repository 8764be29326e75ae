#!/usr/bin/env python3
"""Reads reports of profile_bench on the same shapes and sizes, the 64-bit
Linux build's and the Windows build's under Wine, and prints the DLL's
figures beside the Linux module's and the Windows peers', with the
targets at 15 MB.

Usage: bench_table.py LINUX WINDOWS
Each of LINUX and WINDOWS is a report, or a folder whose *.md files are
reports (scripts/windows/bench.sh writes one per size, shape and round).
Where several reports hold a shape and size, an engine's figures are its
best over them, as the benchmark takes its best round: the highest load
rate, the lowest GetString time; it reads the text as written only if it
did in each.
"""
import os
import re
import sys

LIBRARY_PEERS = ("inih", "SimpleIni")  # kernel32 is shown, but is no library
ROW = re.compile(r"^\| (\S+)( \*)? \| ([^|]*) \| ([^|]*) \|")
HEADING = re.compile(r"^### (\S+), ([^:]+):")


def number(text):
    try:
        return float(text.strip())
    except ValueError:
        return None


def best(values, pick):
    known = [value for value in values if value is not None]
    return pick(known) if known else None


def merged(old, new):
    """One engine's figures over two reports: its best of each."""
    return (best((old[0], new[0]), max), best((old[1], new[1]), min), old[2] and new[2])


def report_paths(path):
    if not os.path.isdir(path):
        return [path]
    return sorted(os.path.join(path, name) for name in os.listdir(path) if name.endswith(".md"))


def engines_by_case(path):
    """{(shape, size): {engine: (load MB/s, GetString ns, reads as written)}}, in the order first met"""
    cases = {}
    for report_path in report_paths(path):
        case = None
        with open(report_path, encoding="utf-8") as report:
            for line in report:
                heading = HEADING.match(line)
                if heading:
                    case = (heading.group(1), heading.group(2))
                    cases.setdefault(case, {})
                    continue
                row = ROW.match(line)
                if case and row and row.group(1) not in ("engine", "---:", "---"):
                    figures = (number(row.group(3)), number(row.group(4)), row.group(2) is None)
                    engines = cases[case]
                    name = row.group(1)
                    engines[name] = merged(engines[name], figures) if name in engines else figures
    return cases


def fixed(value, decimals):
    return "-" if value is None else f"{value:.{decimals}f}"


def main(linux_path, windows_path):
    linux, windows = engines_by_case(linux_path), engines_by_case(windows_path)
    print("| shape | size | Linux module MB/s | DLL MB/s | DLL / Linux | fastest library peer MB/s | DLL / peer |"
          " DLL GetString ns | peer GetString ns | DLL / peer | kernel32 GetString ns |")
    print("|---|---|---:|---:|---:|---|---:|---:|---|---:|---:|")
    misses = []
    for case, engines in windows.items():
        shape, size = case
        dll = engines.get("profile-handler")
        native = linux.get(case, {}).get("profile-handler")
        if dll is None or dll[0] is None:
            continue
        peers = [(name, figures) for name, figures in engines.items()
                 if name in LIBRARY_PEERS and figures[2] and figures[0] is not None]
        load_peer = max(peers, key=lambda p: p[1][0], default=None)
        lookup_peer = min(peers, key=lambda p: p[1][1] if p[1][1] is not None else float("inf"), default=None)
        against_linux = dll[0] / native[0] if native and native[0] else None
        load_ratio = dll[0] / load_peer[1][0] if load_peer else None
        lookup_ratio = dll[1] / lookup_peer[1][1] if lookup_peer and lookup_peer[1][1] else None
        kernel32 = engines.get("kernel32")
        print(f"| {shape} | {size} | {fixed(native[0] if native else None, 1)} | {fixed(dll[0], 1)} | "
              f"{fixed(against_linux, 2)} | {fixed(load_peer[1][0], 1) if load_peer else '-'}"
              f"{' (' + load_peer[0] + ')' if load_peer else ''} | {fixed(load_ratio, 2)} | {fixed(dll[1], 0)} | "
              f"{fixed(lookup_peer[1][1], 0) if lookup_peer else '-'}"
              f"{' (' + lookup_peer[0] + ')' if lookup_peer else ''} | {fixed(lookup_ratio, 2)} | "
              f"{fixed(kernel32[1] if kernel32 else None, 0)} |")
        if size == "15 MB":
            if against_linux is not None and against_linux < 1 / 1.5:
                misses.append(f"{shape}: the DLL loads at {against_linux:.2f}x the Linux module's rate (target 0.67)")
            if load_ratio is not None and load_ratio < 3:
                misses.append(f"{shape}: the DLL loads at {load_ratio:.2f}x the fastest library peer (target 3)")
            if lookup_ratio is not None and lookup_ratio > 1 / 3:
                misses.append(f"{shape}: GetString takes {lookup_ratio:.2f}x the fastest library peer's time "
                              "(target 0.33)")
    print("\nTargets at 15 MB, on the DLL under Wine: load within 1.5x of the 64-bit Linux module (DLL / Linux at "
          "least 0.67) and at least 3x the fastest library peer; GetString at most 0.33x the fastest library "
          "peer's time.")
    print("All met." if not misses else "Missed:\n" + "\n".join(f"- {miss}" for miss in misses))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]) if len(sys.argv) == 3 else 2)
