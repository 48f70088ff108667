"""Shared pieces of the dataset tests: an isolated cache, ZIP archives built byte by byte, and
a local HTTPS server. No test touches the network: every download address points either at
the local server or at a closed local port."""

import bz2
import ctypes
import ctypes.util
import hashlib
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import zlib

import pytest

HERE = pathlib.Path(__file__).parent
DATA = HERE / "data"
TLS = DATA / "tls"
CLOSED_PORT_URL = "https://127.0.0.1:1/never-contacted.zip"

MPS_SAMPLES = ["afiro", "egout", "flugpl", "small_mip", "smalllp"]
QPLIB_SAMPLES = ["QPLIB_0018", "QPLIB_0031", "QPLIB_0681"]


@pytest.fixture
def xdg(tmp_path, monkeypatch):
    """A fresh data home; downloads go nowhere unless a test points them at the local server."""
    home = tmp_path / "data-home"
    home.mkdir()
    monkeypatch.setenv("XDG_DATA_HOME", str(home))
    for name in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("NO_PROXY", "*")
    for prefix in ("ORVALIS_TEST_MIPLIB", "ORVALIS_TEST_QPLIB"):
        monkeypatch.setenv(prefix + "_URL", CLOSED_PORT_URL)
        monkeypatch.delenv(prefix + "_SHA256", raising=False)
    monkeypatch.setenv("ORVALIS_TEST_CA_FILE", str(TLS / "ca.pem"))
    return home


def cache_root(home):
    return home / "orvalis" / "dataset"


def populate(home, collection):
    """The collection's folder filled with the sample files of tests/data."""
    folder = cache_root(home) / collection
    folder.mkdir(parents=True)
    if collection == "miplib":
        for name in MPS_SAMPLES:
            shutil.copy(DATA / f"{name}.mps.gz", folder)
    else:
        for name in QPLIB_SAMPLES:
            shutil.copy(DATA / f"{name}.qplib", folder)
    return folder


# ---------------------------------------------------------------------------------------------
# ZIP archives

STORED, DEFLATED, BZIP2, ZSTD = 0, 8, 12, 93


def _zstd(data):
    lib = ctypes.CDLL(ctypes.util.find_library("zstd") or "libzstd.so.1")
    lib.ZSTD_compressBound.restype = ctypes.c_size_t
    lib.ZSTD_compress.restype = ctypes.c_size_t
    cap = lib.ZSTD_compressBound(ctypes.c_size_t(len(data)))
    buf = ctypes.create_string_buffer(cap)
    n = lib.ZSTD_compress(buf, ctypes.c_size_t(cap), data, ctypes.c_size_t(len(data)), 3)
    return buf.raw[:n]


def compress(method, data):
    if method == STORED:
        return data
    if method == DEFLATED:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    if method == BZIP2:
        return bz2.compress(data)
    if method == ZSTD:
        return _zstd(data)
    raise ValueError(method)


class Entry:
    """One archive entry. `declared` overrides the uncompressed size written in the headers
    (a lying entry); `mode` is a Unix file mode (symbolic links: 0o120777); `crc` overrides
    the checksum."""

    def __init__(self, name, data=b"", method=DEFLATED, declared=None, mode=None, crc=None):
        self.name = name.encode() if isinstance(name, str) else name
        self.data = data
        self.method = method
        self.declared = len(data) if declared is None else declared
        self.mode = mode
        self.crc = zlib.crc32(data) if crc is None else crc


def build_zip(entries):
    """The bytes of a ZIP archive with the entries in order (ZIP64 sizes where needed)."""
    out = bytearray()
    central = bytearray()
    for e in entries:
        packed = compress(e.method, e.data)
        big = e.declared >= 0xFFFFFFFF or len(packed) >= 0xFFFFFFFF
        extra = struct.pack("<HHQQ", 1, 16, e.declared, len(packed)) if big else b""
        size32 = 0xFFFFFFFF if big else e.declared
        csize32 = 0xFFFFFFFF if big else len(packed)
        version = 45 if big else 20
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, 0x800, e.method, 0, 0x21,
                           e.crc, csize32, size32, len(e.name), len(extra))
        out += e.name + extra + packed
        made_by = (3 << 8 | version) if e.mode is not None else version
        external = (e.mode << 16) if e.mode is not None else 0
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, version, 0x800, e.method, 0, 0x21,
                               e.crc, csize32, size32, len(e.name), len(extra), 0, 0, 0, external, offset)
        central += e.name + extra
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), start, 0)
    return bytes(out)


# ---------------------------------------------------------------------------------------------
# The local HTTPS server


class Server:
    def __init__(self, workdir):
        self.workdir = workdir
        self.config = workdir / "routes.json"
        self.log = workdir / "routes.json.log"
        self.routes = {}
        self.config.write_text("{}")
        self.proc = subprocess.Popen(
            [sys.executable, str(HERE / "_dataset_server.py"), str(self.config), str(TLS / "server.pem"),
             str(TLS / "server.key"), str(os.getpid())],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.count = 0

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def serve(self, path, body=b"", **options):
        """Serves `body` at `path` (the route options of _dataset_server.py override the rest)."""
        self.count += 1
        body_file = self.workdir / f"body-{self.count}"
        body_file.write_bytes(body)
        self.routes[path] = {"body": str(body_file), **options}
        self.config.write_text(json.dumps(self.routes))
        return self.url(path)

    def requests(self, path):
        if not self.log.exists():
            return 0
        return self.log.read_text().splitlines().count(path)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def point_at(monkeypatch, collection, url, body=None):
    """Sends the collection's download to `url`, checked against the digest of `body`."""
    prefix = "ORVALIS_TEST_" + collection.upper()
    monkeypatch.setenv(prefix + "_URL", url)
    if body is not None:
        monkeypatch.setenv(prefix + "_SHA256", hashlib.sha256(body).hexdigest())
