"""The local HTTPS server of the download tests never outlives the test run that started it."""

import os
import signal
import pathlib
import socket
import subprocess
import sys
import time

from _dataset_helpers import HERE, TLS

# A test run that starts the server as the download tests do, reports it and then hangs.
TEST_RUN = """
import pathlib, sys, time
sys.path.insert(0, sys.argv[1])
from _dataset_helpers import Server
server = Server(pathlib.Path(sys.argv[2]))
print(server.proc.pid, server.port, flush=True)
time.sleep(600)
"""


def running(pid):
    """Whether `pid` runs (an ended process waiting for its parent to collect it does not)."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except FileNotFoundError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


def ends_soon(pid, seconds=10.0):
    deadline = time.monotonic() + seconds
    while running(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def test_the_server_ends_when_the_test_run_is_killed(tmp_path):
    run = subprocess.Popen([sys.executable, "-c", TEST_RUN, str(HERE), str(tmp_path)],
                           stdout=subprocess.PIPE, text=True)
    server = None
    try:
        server, port = map(int, run.stdout.readline().split())
        socket.create_connection(("127.0.0.1", port), timeout=10).close()
        run.kill()  # SIGKILL: nothing of the test run cleans up
        run.wait(timeout=10)
        assert ends_soon(server)
    finally:
        run.kill()
        run.wait(timeout=10)
        run.stdout.close()
        if server is not None and running(server):
            os.kill(server, signal.SIGKILL)


def test_a_server_whose_starter_has_already_ended_does_not_serve(tmp_path):
    gone = subprocess.Popen([sys.executable, "-c", ""])
    gone.wait()
    config = tmp_path / "routes.json"
    config.write_text("{}")
    server = subprocess.run(
        [sys.executable, str(HERE / "_dataset_server.py"), str(config), str(TLS / "server.pem"),
         str(TLS / "server.key"), str(gone.pid)],
        capture_output=True, text=True, timeout=20)
    assert (server.returncode, server.stdout) == (1, "")
    assert server.stderr == "the process that started the server has already ended\n"
