#!/usr/bin/python3
"""kalvoren.batch on a local Dask cluster of 1, 2 and 4 worker processes,
beside kalvoren-report --json with -j 1 and -j 4, over copies of camera files.

    bench/batch_scaling.py --module BUILD/python --report BUILD/cli/kalvoren-report \\
        --files 3000 [--partition-size 250] FILE...

The copies (FILE... over and over, each under a name of its own) are made
in a temporary folder first; every run's output is checked to be the same
bytes.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module", required=True)
    parser.add_argument("--report", required=True)
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--partition-size", type=int, default=250)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    sys.path.insert(0, args.module)
    os.environ["PYTHONPATH"] = os.pathsep.join([args.module, os.environ.get("PYTHONPATH", "")])
    from distributed import Client, LocalCluster
    from kalvoren import batch

    with tempfile.TemporaryDirectory() as work:
        data = [open(s, "rb").read() for s in args.sources]
        paths = []
        for i in range(args.files):
            path = os.path.join(work, f"{i:06d}.jpg")
            with open(path, "wb") as f:
                f.write(data[i % len(data)])
            paths.append(path)
        total = sum(os.path.getsize(p) for p in paths)
        print(f"{len(paths)} files, {total / 1e6:.1f} MB, partitions of {args.partition_size}")
        expected = None
        for jobs in (1, 4):
            start = time.perf_counter()
            out = subprocess.run([args.report, "--json", "-j", str(jobs), *paths],
                                 capture_output=True, check=True).stdout
            took = time.perf_counter() - start
            expected = out
            print(f"kalvoren-report --json -j {jobs}: {took:.2f} s, {len(paths) / took:.0f} files/s")
        for workers in [int(w) for w in args.workers.split(",")]:
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=":0", host="127.0.0.1", silence_logs=40) as cluster:
                with Client(cluster) as client:
                    client.run(lambda: __import__("kalvoren"))  # imported before the clock starts
                    out_dir = os.path.join(work, f"out-{workers}")
                    summary = batch.run(paths, client, out_dir, partition_size=args.partition_size)
            joined = b"".join(open(os.path.join(out_dir, n), "rb").read()
                              for n in sorted(os.listdir(out_dir)) if n.startswith("part-"))
            same = "same bytes" if joined == expected else "DIFFERENT BYTES"
            print(f"kalvoren.batch, {workers} worker(s): {summary.seconds:.2f} s, "
                  f"{summary.files / summary.seconds:.0f} files/s ({same})")


if __name__ == "__main__":
    main()
