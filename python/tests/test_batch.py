# The batch runner on a local cluster of worker processes, one of which is
# killed while it analyses a partition: the shards put together are still
# what kalvoren-report --json writes for the same files, byte for byte.
import json
import os
import signal
import subprocess
import sys

import pytest

distributed = pytest.importorskip("distributed")
from distributed import Client, LocalCluster  # noqa: E402
from distributed.diagnostics.plugin import WorkerPlugin  # noqa: E402

from conftest import REPORT, cli, jpeg_files  # noqa: E402
from kalvoren import batch  # noqa: E402


class KillOnce(WorkerPlugin):
    """Kills its worker's process (SIGKILL, as the OOM killer would) when
    it starts the partition `index`, once in the whole cluster."""

    def __init__(self, index, flag):
        self.index = index
        self.flag = flag

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing" or not str(key).endswith(f"-{self.index}-0"):
            return
        try:
            fd = os.open(self.flag, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            return
        os.close(fd)
        os.kill(os.getpid(), signal.SIGKILL)


@pytest.fixture(scope="module")
def cluster():
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=":0",
                      host="127.0.0.1", silence_logs=40) as c:
        yield c


@pytest.fixture
def inputs(tmp_path):
    """A few hundred files under names of their own (copies of the real
    ones), with an empty, a text and a missing file among them."""
    sources = [p.read_bytes() for p in jpeg_files(crafted=False)]
    folder = tmp_path / "in"
    folder.mkdir()
    paths = []
    for i in range(300):
        path = folder / f"{i:04d}.jpg"
        path.write_bytes(sources[i % len(sources)])
        paths.append(str(path))
    (folder / "empty.jpg").write_bytes(b"")
    (folder / "text.jpg").write_bytes(b"no JPEG here\n")
    paths[17:17] = [str(folder / "empty.jpg"), str(folder / "text.jpg"), str(folder / "missing.jpg"),
                    str(tmp_path)]
    return paths


def shards(out):
    names = sorted(n for n in os.listdir(out) if n.startswith("part-"))
    return names, b"".join((out / n).read_bytes() for n in names)


def test_a_killed_worker_loses_and_doubles_nothing(cluster, inputs, tmp_path):
    out = tmp_path / "out"
    with Client(cluster) as client:
        client.register_worker_plugin(KillOnce(4, str(tmp_path / "killed")), name="kill-once")
        try:
            summary = batch.run(inputs, client, str(out), partition_size=16)
        finally:
            client.unregister_worker_plugin("kill-once")
    assert (tmp_path / "killed").exists(), "no worker was killed"
    names, joined = shards(out)
    assert len(names) == summary.shards == (len(inputs) + 15) // 16
    assert joined == cli("--json", *inputs)
    assert len(joined.splitlines()) == len(inputs)
    assert summary.files == len(inputs) - 3
    # empty, missing, folder (lines of their own), text (no JPEG data)
    assert summary.errors == 4
    assert [p.split(": ")[1] for p in summary.problems] == [
        "empty file", "No such file or directory", "is a directory"]
    assert summary.bytes_written == len(joined)
    assert summary.bytes_read == sum(os.path.getsize(p) for p in inputs if os.path.isfile(p))
    assert json.loads((out / "summary.json").read_text())["files"] == summary.files
    assert not [n for n in os.listdir(out) if n.endswith(".tmp")]


def test_a_partition_given_up_by_the_scheduler_is_submitted_again(inputs, tmp_path):
    # With no failure allowed, the scheduler gives the killed worker's
    # partitions up at once (KilledWorker): the runner's own retries run them.
    import dask

    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=":0", host="127.0.0.1", silence_logs=50) as c:
            with Client(c) as client:
                client.register_worker_plugin(KillOnce(2, str(tmp_path / "killed")))
                summary = batch.run(inputs, client, str(tmp_path / "out"), partition_size=32)
    assert summary.retries >= 1  # each partition the worker held when it died
    assert shards(tmp_path / "out")[1] == cli("--json", *inputs)


def test_the_command(cluster, inputs, tmp_path):
    out = tmp_path / "out"
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(inputs[50:]) + "\n")
    # A shard of an earlier, longer run is not left among the new ones.
    out.mkdir()
    (out / "part-999999.jsonl").write_text("old\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run(
        [sys.executable, "-m", "kalvoren.batch", "--scheduler", cluster.scheduler_address,
         "--out", str(out), "--partition-size", "7", *inputs[:50], "--files-from", str(listing)],
        capture_output=True, text=True, env=env, check=False)
    assert run.returncode == 1, run.stderr  # the bad files, as kalvoren-report says 1
    assert "empty.jpg: empty file" in run.stderr
    assert f"{len(inputs) - 3} files, 4 errors" in run.stderr
    assert shards(out)[1] == subprocess.run([REPORT, "--json", *inputs], capture_output=True).stdout


def test_misuse(tmp_path):
    with pytest.raises(ValueError):
        batch.run(["a.jpg"], "tcp://127.0.0.1:1", str(tmp_path), partition_size=0)
    with pytest.raises(SystemExit):
        batch.main(["--out", str(tmp_path)])  # no scheduler
