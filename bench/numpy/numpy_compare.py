#!/usr/bin/python3
"""Whole-column evaluation against numpy, measured in one run on one core.

The four 12,800-row workloads of column_eval_bench.cpp (1000 random arithmetic trees and 1000
with exp, log and sin, each in float and double) are evaluated by our column evaluator
(plx_bench) and by numpy over the very same trees and values, which plx_column_workload writes
out. numpy evaluates each tree as a postfix program into buffers allocated once per run (the
fastest form numpy offers: no temporaries), with a variable read in place. Our runs and numpy's
alternate, and each side keeps its best repetition, so that a load that comes and goes favours
neither. Also printed: our node-rows per second over the 32 rows of a fitness predictor.

Not part of CI. Needs Debian's python3-numpy and a build with the plx_bench and
plx_column_workload targets:
    cmake --build build --target plx_bench plx_column_workload
    /usr/bin/python3 bench/numpy/numpy_compare.py --build build   (Debian's interpreter, which has numpy)
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

ROWS = 12800
VARIABLES = 10
PREDICTOR_TARGET = 2.5e9

# (workload, width, trees); ours is timed over the data set as loaded and over the same values
# marked prepared, with the float mirror, as the search's own copy is (numpy's float columns
# are converted once beforehand too).
WORKLOADS = [
    ("float arithmetic", "float", "arithmetic"),
    ("double arithmetic", "double", "arithmetic"),
    ("float exp/log/sin", "float", "elementary"),
    ("double exp/log/sin", "double", "elementary"),
]
PREDICTOR_BENCHMARKS = [
    "column_trees_float/predictor_32_rows",
    "column_trees_double/predictor_32_rows",
    "column_trees_float/prepared_predictor_32_rows",
    "column_trees_float/prepared_predictor_32_rows_cached_trees",
]

BINARY = {"add": np.add, "sub": np.subtract, "mul": np.multiply, "div": np.divide}
UNARY = {"exp": np.exp, "log": np.log, "sin": np.sin}


def read_trees(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def compile_tree(tokens):
    """A list of (function or None, variable or stack position) steps over a stack of buffers."""
    steps = []
    depth = 0
    nodes = 0
    for token in tokens:
        nodes += 1
        if token[0] == "x":
            steps.append((None, int(token[1:]), depth))
            depth += 1
        elif token in BINARY:
            depth -= 1
            steps.append((BINARY[token], 2, depth - 1))
        elif token in UNARY:
            steps.append((UNARY[token], 1, depth - 1))
        else:
            raise ValueError("unknown token " + token)
    if depth != 1:
        raise ValueError("malformed tree")
    return steps, nodes


def numpy_evaluate(program, columns, buffers):
    # stack[p] is the array at stack position p: a column read in place or buffers[p].
    stack = [None] * len(buffers)
    for function, argument, position in program:
        if function is None:
            stack[position] = columns[argument]
        elif argument == 2:
            stack[position] = function(stack[position], stack[position + 1], out=buffers[position])
        else:
            stack[position] = function(stack[position], out=buffers[position])
    return stack[0]


def numpy_seconds(programs, columns, dtype):
    depth = max(max(step[2] for step in program) for program in programs) + 2
    buffers = [np.empty(ROWS, dtype=dtype) for _ in range(depth)]
    with np.errstate(all="ignore"):
        for program in programs:  # warm-up
            numpy_evaluate(program, columns, buffers)
        start = time.perf_counter()
        for program in programs:
            numpy_evaluate(program, columns, buffers)
        return time.perf_counter() - start


def our_runs(bench, names, min_time):
    pattern = "^(" + "|".join(names) + ")$"
    command = [bench, "--benchmark_filter=" + pattern, "--benchmark_format=json",
               "--benchmark_min_time=" + min_time]
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    runs = {}
    for b in json.loads(output)["benchmarks"]:
        runs[b["name"]] = (b["real_time"] * scale[b["time_unit"]], b.get("node_rows_per_s", float("nan")))
    return runs


def check_same_trees(directory, columns, arithmetic):
    """numpy's double arithmetic must repeat our results bit for bit on the first trees."""
    ours = np.fromfile(os.path.join(directory, "check.f64"), dtype="<f8").reshape(-1, ROWS)
    buffers = [np.empty(ROWS) for _ in range(64)]
    with np.errstate(all="ignore"):
        for t in range(ours.shape[0]):
            theirs = np.array(numpy_evaluate(arithmetic[t], columns, buffers))
            if not np.array_equal(ours[t].view(np.uint64), theirs.view(np.uint64)):
                differing = int(np.count_nonzero(ours[t].view(np.uint64) != theirs.view(np.uint64)))
                sys.exit("tree %d: %d of %d rows differ from numpy's double arithmetic" % (t, differing, ROWS))
    return ours.shape[0]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"), help="the build directory")
    parser.add_argument("--repetitions", type=int, default=5, help="alternating runs per side; the best counts")
    parser.add_argument("--min-time", default="0.5", help="plx_bench's --benchmark_min_time per case")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "plx_bench")
    writer = os.path.join(args.build, "bench", "numpy", "plx_column_workload")
    for path in (bench, writer):
        if not os.access(path, os.X_OK):
            sys.exit("missing %s: build the plx_bench and plx_column_workload targets" % path)

    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([writer, directory], check=True)
        values = np.fromfile(os.path.join(directory, "columns.f64"), dtype="<f8").reshape(VARIABLES, ROWS)
        trees = {kind: [compile_tree(t) for t in read_trees(os.path.join(directory, kind + ".txt"))]
                 for kind in ("arithmetic", "elementary")}
        columns = {"double": [np.ascontiguousarray(values[v]) for v in range(VARIABLES)],
                   "float": [values[v].astype(np.float32) for v in range(VARIABLES)]}
        checked = check_same_trees(directory, columns["double"], [p for p, _ in trees["arithmetic"]])

    names = ["column_trees_%s/%s%s" % (width, prefix, kind) for _, width, kind in WORKLOADS
             for prefix in ("", "prepared_")] + PREDICTOR_BENCHMARKS
    best_ours = {}
    best_numpy = {}
    for _ in range(args.repetitions):
        for name, (seconds, node_rows) in our_runs(bench, names, args.min_time).items():
            if name not in best_ours or seconds < best_ours[name][0]:
                best_ours[name] = (seconds, node_rows)
        for label, width, kind in WORKLOADS:
            dtype = np.float32 if width == "float" else np.float64
            seconds = numpy_seconds([p for p, _ in trees[kind]], columns[width], dtype)
            best_numpy[label] = min(best_numpy.get(label, float("inf")), seconds)

    print("numpy %s; %d arithmetic trees repeat our double results bit for bit; best of %d runs each"
          % (np.__version__, checked, args.repetitions))
    print("load average before: %s" % LOAD_BEFORE)
    print("%-20s %14s %14s %14s %8s %8s" % ("workload", "ours rows/s", "prepared", "numpy rows/s", "ratio",
                                             "prepared"))
    for label, width, kind in WORKLOADS:
        count = len(trees[kind])
        ours_rate = count * ROWS / best_ours["column_trees_%s/%s" % (width, kind)][0]
        prepared_rate = count * ROWS / best_ours["column_trees_%s/prepared_%s" % (width, kind)][0]
        numpy_rate = count * ROWS / best_numpy[label]
        print("%-20s %14.4g %14.4g %14.4g %7.2fx %7.2fx" % (label, ours_rate, prepared_rate, numpy_rate,
                                                          ours_rate / numpy_rate, prepared_rate / numpy_rate))
    print()
    print("32-row predictor lists, ours (target %.3g node-rows/s):" % PREDICTOR_TARGET)
    for name in PREDICTOR_BENCHMARKS:
        node_rows = best_ours[name][1]
        print("  %-58s %10.4g node-rows/s (%.2f of the target)" % (name, node_rows, node_rows / PREDICTOR_TARGET))
    print("load average after: %s" % " ".join("%.2f" % v for v in os.getloadavg()))


LOAD_BEFORE = " ".join("%.2f" % v for v in os.getloadavg())

if __name__ == "__main__":
    main()
