"""Many JPEG files to JSON Lines over a Dask cluster.

    python3 -m kalvoren.batch --scheduler tcp://HOST:8786 --out DIR PATHS...
    python3 -m kalvoren.batch --scheduler tcp://HOST:8786 --out DIR --files-from LIST

The paths are cut, in their order, into partitions of --partition-size
files; each partition becomes one shard, DIR/part-NNNNNN.jsonl, holding one
line per file in the order given: the lines `kalvoren-report --json` writes
for those files. `cat DIR/part-*.jsonl` is therefore the output of
`kalvoren-report --json PATHS...`, byte for byte. DIR/summary.json gives the
files, errors, bytes read and written, shards, retries and time.

Workers read the paths themselves and write the shards into DIR, so both
must be the same folders on every worker (a shared file system). A shard is
written to a temporary file and renamed into place when whole: a worker that
dies mid-shard leaves no part of it, the scheduler runs the partition again
elsewhere (up to --retries times more), and a partition run twice writes the
same bytes under the same name, so no file is ever lost or doubled.
"""

from __future__ import annotations

import argparse
import json
import os
import socket
import sys
import time
import uuid
from dataclasses import asdict, dataclass, field
from typing import Iterable, Optional, Sequence

from kalvoren import _kalvoren

__all__ = ["Summary", "analyse_partition", "run", "main"]

SHARD_PATTERN = "part-{:06d}.jsonl"


@dataclass
class Summary:
    """What a run did (also written as DIR/summary.json)."""

    files: int = 0  #: files analysed (each has a line, as each that failed)
    errors: int = 0  #: files that could not be read, were empty or held no JPEG data
    problems: list[str] = field(default_factory=list)  #: "PATH: reason" of those not read
    bytes_read: int = 0  #: of the files
    bytes_written: int = 0  #: of the shards
    shards: int = 0
    retries: int = 0  #: partitions submitted again after their worker died or failed
    seconds: float = 0.0  #: wall-clock time of the run
    workers: int = 0  #: workers of the cluster at the start


def _shard_path(out_dir: str, index: int) -> str:
    return os.path.join(out_dir, SHARD_PATTERN.format(index))


def analyse_partition(index: int, paths: Sequence[str], out_dir: str) -> dict:
    """Analyses one partition and writes its shard (runs on a worker).

    Returns the partition's figures. A file that cannot be read, or is
    empty, gets the line kalvoren-report --json writes for it (its path and
    the error's key and reason) and is counted and named.
    """
    started = time.perf_counter()
    lines: list[bytes] = []
    errors = 0
    problems: list[str] = []
    bytes_read = 0
    for path in paths:
        name = os.fsencode(path)
        loaded = _kalvoren.from_path(name, name)
        if isinstance(loaded, tuple):  # it could not be read: its error line
            key, reason, _ = loaded
        elif loaded.size == 0:
            key, reason = "empty_file", "empty file"
        else:
            bytes_read += loaded.size
            if not loaded.held_jpeg:
                errors += 1
            lines.append(loaded.json_bytes())
            continue
        errors += 1
        problems.append(f"{path}: {reason}")
        lines.append(_kalvoren.load_error_json(name, key, reason).encode())
    data = b"\n".join(lines) + b"\n" if lines else b""
    final = _shard_path(out_dir, index)
    temporary = os.path.join(out_dir, f".{os.path.basename(final)}.{uuid.uuid4().hex}.tmp")
    with open(temporary, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, final)
    return {
        "index": index,
        "files": len(lines) - len(problems),
        "errors": errors,
        "problems": problems,
        "bytes_read": bytes_read,
        "bytes_written": len(data),
        "seconds": time.perf_counter() - started,
        "host": socket.gethostname(),
    }


def _partitions(paths: Sequence[str], size: int) -> list[list[str]]:
    return [list(paths[i : i + size]) for i in range(0, len(paths), size)]


def run(
    paths: Iterable[str],
    scheduler: object,
    out_dir: str,
    *,
    partition_size: int = 500,
    retries: int = 3,
) -> Summary:
    """Maps the files to JSON Lines shards in out_dir over a Dask cluster.

    scheduler: the scheduler's address ("tcp://host:8786") or a
    distributed.Client already connected. partition_size: files per shard.
    retries: how many times more a partition is submitted after its worker
    died or it failed (the scheduler itself moves a dead worker's tasks up
    to distributed.scheduler.allowed-failures times before that counts).
    Raises RuntimeError when a partition still fails; shards already whole
    stay, and a run again writes the same bytes.
    """
    from distributed import Client, as_completed

    if partition_size < 1:
        raise ValueError("partition_size must be at least 1")
    if retries < 0:
        raise ValueError("retries must not be negative")
    paths = [os.fspath(p) for p in paths]
    os.makedirs(out_dir, exist_ok=True)
    out_dir = os.path.abspath(out_dir)
    # Shards of an earlier run with more partitions would join this one's.
    for name in os.listdir(out_dir):
        if name.startswith("part-") and name.endswith(".jsonl") or name.endswith(".tmp"):
            os.remove(os.path.join(out_dir, name))

    started = time.perf_counter()
    own_client = not isinstance(scheduler, Client)
    client = Client(scheduler) if own_client else scheduler
    try:
        summary = Summary(workers=len(client.scheduler_info().get("workers", {})))
        partitions = _partitions(paths, partition_size)
        summary.shards = len(partitions)
        run_id = uuid.uuid4().hex[:8]

        def submit(index: int, attempt: int):
            return client.submit(
                analyse_partition,
                index,
                partitions[index],
                out_dir,
                key=f"kalvoren-partition-{run_id}-{index}-{attempt}",
                pure=False,
            )

        attempts = {i: 0 for i in range(len(partitions))}
        futures = {submit(i, 0): i for i in range(len(partitions))}
        done: dict[int, dict] = {}
        pending = as_completed(list(futures))
        for future in pending:
            index = futures.pop(future)
            try:
                done[index] = future.result()
            except Exception as error:  # a KilledWorker, or the task's own failure
                if attempts[index] >= retries:
                    raise RuntimeError(f"partition {index} failed {attempts[index] + 1} times") from error
                attempts[index] += 1
                summary.retries += 1
                again = submit(index, attempts[index])
                futures[again] = index
                pending.add(again)
    finally:
        if own_client:
            client.close()

    for index in range(len(partitions)):
        result = done[index]
        if not os.path.exists(_shard_path(out_dir, index)):
            raise RuntimeError(f"shard {index} is missing after its partition ended")
        summary.files += result["files"]
        summary.errors += result["errors"]
        summary.problems += result["problems"]
        summary.bytes_read += result["bytes_read"]
        summary.bytes_written += result["bytes_written"]
    for name in os.listdir(out_dir):
        if name.endswith(".tmp"):  # of attempts whose worker died
            os.remove(os.path.join(out_dir, name))
    summary.seconds = time.perf_counter() - started
    with open(os.path.join(out_dir, "summary.json"), "w", encoding="utf-8") as f:
        json.dump(asdict(summary), f, indent=1)
        f.write("\n")
    return summary


def _read_list(name: str) -> list[str]:
    stream = sys.stdin.buffer if name == "-" else open(name, "rb")
    with stream:
        return [os.fsdecode(line.rstrip(b"\n")) for line in stream if line.rstrip(b"\n")]


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m kalvoren.batch",
        description="Map JPEG files to JSON Lines shards (one per partition, in input order) "
        "over a Dask cluster; cat DIR/part-*.jsonl equals kalvoren-report --json PATHS.",
    )
    parser.add_argument("--scheduler", required=True, help="the Dask scheduler's address")
    parser.add_argument("--out", required=True, metavar="DIR", help="the folder of the shards")
    parser.add_argument("--partition-size", type=int, default=500, metavar="N",
                        help="files per shard (default 500)")
    parser.add_argument("--retries", type=int, default=3, metavar="N",
                        help="submissions more of a failed partition (default 3)")
    parser.add_argument("--files-from", metavar="LIST",
                        help="read the paths from LIST, one a line ('-': standard input)")
    parser.add_argument("paths", nargs="*", metavar="PATH")
    args = parser.parse_args(argv)
    paths = list(args.paths)
    if args.files_from:
        paths += _read_list(args.files_from)
    if not paths:
        parser.error("no files given")
    try:
        summary = run(paths, args.scheduler, args.out, partition_size=args.partition_size,
                      retries=args.retries)
    except (RuntimeError, ValueError, OSError) as error:
        print(f"kalvoren.batch: {error}", file=sys.stderr)
        return 1
    for problem in summary.problems:
        print(f"kalvoren.batch: {problem}", file=sys.stderr)
    print(
        f"{summary.files} files, {summary.errors} errors, {summary.bytes_read} bytes read, "
        f"{summary.bytes_written} bytes written in {summary.shards} shards, "
        f"{summary.retries} retries, {summary.seconds:.2f} s on {summary.workers} workers",
        file=sys.stderr,
    )
    return 0 if summary.errors == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
