"""Setting a collection up: download from a local HTTPS server, digest check, unpacking."""

import hashlib
import os
import re
import signal
import sys
import time
import zlib

import pytest

import orvalis as ov
from _dataset_helpers import (  # noqa: F401
    BZIP2,
    DATA,
    DEFLATED,
    STORED,
    ZSTD,
    Entry,
    Server,
    build_zip,
    cache_root,
    point_at,
    xdg,
)

CLASSES = {"miplib": ov.dataset.Miplib, "qplib": ov.dataset.Qplib}
LABEL = {"miplib": "MIPLIB", "qplib": "QPLIB"}


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    s = Server(tmp_path_factory.mktemp("server"))
    yield s
    s.stop()


@pytest.fixture
def route(request):
    """A path of the server of this test's own."""
    return "/" + re.sub(r"[^A-Za-z0-9_-]", "_", request.node.name) + ".zip"


def sample(name):
    return (DATA / name).read_bytes()


def failure(collection, obj=None):
    """The text of the ValueError of a failed construction."""
    with pytest.raises(ValueError) as e:
        CLASSES[collection](verbose=False)
    prefix = f"Failed to setup {LABEL[collection]} dataset: "
    assert str(e.value).startswith(prefix)
    return str(e.value)[len(prefix):]


def no_collection(home, collection):
    root = cache_root(home)
    return root.is_dir() and os.listdir(root) == []


# ---------------------------------------------------------------------------------------------
# A successful setup


def miplib_archive():
    return build_zip([
        Entry("revised-submissions/miplib2010_pg/instances/flugpl.mps.gz", sample("flugpl.mps.gz"), DEFLATED),
        Entry("a/b/afiro.mps.gz", sample("afiro.mps.gz"), BZIP2),
        Entry("smalllp.mps.gz", sample("smalllp.mps.gz"), STORED),
        Entry("zst/egout.mps.gz", sample("egout.mps.gz"), ZSTD),
        Entry("./dot/small_mip.mps.gz", sample("small_mip.mps.gz")),
        Entry("first/dup.mps.gz", b"first"),
        Entry("second/dup.mps.gz", b"second"),
        Entry("PG.MPS.GZ", b"case matters"),
        Entry("folder.mps.gz/", b""),
        Entry("notes.txt", b"not kept"),
        Entry("../README.txt", b"unsafe but not kept"),
    ])


def test_download_verify_and_unpack(server, xdg, monkeypatch, route):  # noqa: F811
    body = miplib_archive()
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    miplib = ov.dataset.Miplib(verbose=False)
    folder = cache_root(xdg) / "miplib"
    assert sorted(os.listdir(folder)) == [
        "afiro.mps.gz", "dup.mps.gz", "egout.mps.gz", "flugpl.mps.gz", "small_mip.mps.gz", "smalllp.mps.gz",
    ]
    assert os.listdir(cache_root(xdg)) == ["miplib"]
    for name in ("afiro", "egout", "flugpl", "small_mip", "smalllp"):
        assert (folder / f"{name}.mps.gz").read_bytes() == sample(f"{name}.mps.gz")
    # A later entry of the same file name replaces an earlier one.
    assert (folder / "dup.mps.gz").read_bytes() == b"second"
    problem, data = miplib.load("flugpl")
    assert data["ni"] > 0
    assert server.requests(route) == 1
    # Present from now on: no further request.
    ov.dataset.Miplib(verbose=False)
    assert server.requests(route) == 1


def test_qplib_setup(server, xdg, monkeypatch, route):  # noqa: F811
    body = build_zip([
        Entry("qplib/html/qplib/QPLIB_0018.qplib", sample("QPLIB_0018.qplib")),
        Entry("qplib/html/qplib/QPLIB_0031.qplib", sample("QPLIB_0031.qplib"), BZIP2),
        Entry("qplib/html/QPLIB_0018.mps.gz", b"other formats are not kept"),
    ])
    point_at(monkeypatch, "qplib", server.serve(route, body), body)
    qplib = ov.dataset.Qplib(verbose=False)
    assert sorted(qplib.available_names) == ["QPLIB_0018", "QPLIB_0031"]
    qplib.load("QPLIB_0031")


def test_redirects_are_followed(server, xdg, monkeypatch, route):  # noqa: F811
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz"))])
    target = server.serve(route, body)
    old = server.serve("/old" + route, b"", status=302, location=target)
    point_at(monkeypatch, "miplib", old, body)
    assert ov.dataset.Miplib(verbose=False).available_names == ["flugpl"]


def test_an_empty_archive_gives_an_empty_collection(server, xdg, monkeypatch, route):  # noqa: F811
    body = build_zip([])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    assert ov.dataset.Miplib(verbose=False).available_names == []


# ---------------------------------------------------------------------------------------------
# Failures before the unpacking leave no collection


@pytest.mark.parametrize("collection", ["miplib", "qplib"])
def test_digest_mismatch(server, xdg, monkeypatch, route, collection):  # noqa: F811
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz"))])
    point_at(monkeypatch, collection, server.serve(route, body), body + b"x")
    assert failure(collection) == "The SHA256 digest of the downloaded file does not match the expected value"
    assert no_collection(xdg, collection)


def test_the_pinned_digest_holds_for_any_address(server, xdg, monkeypatch, route):  # noqa: F811
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz"))])
    point_at(monkeypatch, "miplib", server.serve(route, body))
    assert failure("miplib") == "The SHA256 digest of the downloaded file does not match the expected value"
    assert no_collection(xdg, "miplib")


@pytest.mark.parametrize(
    "spec, message",
    [
        ({"length": None}, "HTTP Response does not contains Content-Length header"),
        ({"length": "99999999999999999999999"}, "number too large to fit in target type"),
        ({"length": "18446744073709551615"},
         "The download of 18446744073709551615 bytes is larger than the limit of 4294967296 bytes"),
        ({"length": "abc"}, "Invalid Content-Length: value"),
        ({"status": 404}, "The requested URL returned error: 404"),
        ({"status": 500}, "The requested URL returned error: 500"),
    ],
)
def test_response_failures(server, xdg, monkeypatch, route, spec, message):  # noqa: F811
    body = b"PK not really"
    point_at(monkeypatch, "miplib", server.serve(route, body, **spec), body)
    assert failure("miplib") == message
    assert no_collection(xdg, "miplib")


def test_a_shortened_body_fails_the_digest(server, xdg, monkeypatch, route):  # noqa: F811
    # The connection closes 100 bytes short of the announced length.
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz"))])
    point_at(monkeypatch, "miplib", server.serve(route, body[:-100], length=str(len(body))), body)
    assert failure("miplib") == "The SHA256 digest of the downloaded file does not match the expected value"
    assert no_collection(xdg, "miplib")


def test_the_server_certificate_is_verified(server, xdg, monkeypatch, route):  # noqa: F811
    body = build_zip([])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    monkeypatch.delenv("ORVALIS_TEST_CA_FILE")
    assert failure("miplib") == "SSL certificate problem: unable to get local issuer certificate"
    # The certificate names the address 127.0.0.1, not the host name localhost.
    monkeypatch.setenv("ORVALIS_TEST_CA_FILE", str(DATA / "tls" / "ca.pem"))
    point_at(monkeypatch, "miplib", server.serve(route, body).replace("127.0.0.1", "localhost"), body)
    assert failure("miplib") == "SSL: no alternative certificate subject name matches target host name 'localhost'"
    assert no_collection(xdg, "miplib")


def test_plain_http_is_refused(server, xdg, monkeypatch, route):  # noqa: F811
    body = build_zip([])
    url = server.serve(route, body)
    point_at(monkeypatch, "miplib", url.replace("https://", "http://"), body)
    assert failure("miplib") == 'Protocol "http" not supported or disabled in libcurl'
    # Nor may a redirect leave HTTPS.
    down = server.serve("/down" + route, b"", status=302, location=url.replace("https://", "http://"))
    point_at(monkeypatch, "miplib", down, body)
    assert failure("miplib") == 'Protocol "http" not supported or disabled in libcurl'
    assert no_collection(xdg, "miplib")


def test_the_test_digest_must_be_hex(xdg, monkeypatch):  # noqa: F811
    monkeypatch.setenv("ORVALIS_TEST_MIPLIB_SHA256", "not hex")
    assert failure("miplib") == "ORVALIS_TEST_MIPLIB_SHA256 is not a SHA-256 digest in hex"


# ---------------------------------------------------------------------------------------------
# Ctrl-C


class Interrupt:
    """Raises `exc` from a SIGALRM handler after `delay` seconds."""

    def __init__(self, exc, delay=0.3):
        self.exc = exc
        self.delay = delay
        self.fired = False

    def __enter__(self):
        def handler(signum, frame):
            self.fired = True
            raise self.exc

        self.previous = signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, self.delay)
        return self

    def __exit__(self, *exc):
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, self.previous)


@pytest.mark.parametrize(
    "spec",
    [
        {"chunk": 1024, "delay": 0.03},  # data keeps arriving, for 30 s
        {"stall": 30.0},  # nothing arrives after the headers
    ],
)
def test_ctrl_c_ends_the_download(server, xdg, monkeypatch, route, spec):  # noqa: F811
    body = os.urandom(1 << 20)
    point_at(monkeypatch, "miplib", server.serve(route, body, **spec), body)
    start = time.monotonic()
    with Interrupt(KeyboardInterrupt()) as interrupt:
        assert failure("miplib") == "KeyboardInterrupt: "
    assert interrupt.fired
    # The download would take 30 s; the interrupt comes after 0.3 s. Half of the 30 s leaves
    # any build, however slow, the time to stop, yet tells an interrupt that ended the
    # download from one that was held back until the data ran out.
    assert time.monotonic() - start < 15
    assert no_collection(xdg, "miplib")
    assert server.requests(route) == 1  # not tried again


def test_an_exception_of_any_handler_ends_the_download(server, xdg, monkeypatch, route):  # noqa: F811
    body = os.urandom(1 << 20)
    point_at(monkeypatch, "qplib", server.serve(route, body, chunk=4096, delay=0.01), body)
    with Interrupt(RuntimeError("stop now")):
        assert failure("qplib") == "RuntimeError: stop now"
    assert no_collection(xdg, "qplib")


# ---------------------------------------------------------------------------------------------
# The progress line


class TerminalStdout:
    def isatty(self):
        return True

    def write(self, text):
        return len(text)

    def flush(self):
        pass


PROGRESS = re.compile(r" *(\d+)(B|KB|MB) / +(\d+)(B|KB|MB) \((\d+\.\d)%\)")


def test_progress_line_on_a_terminal(server, xdg, monkeypatch, route, capfd):  # noqa: F811
    body = build_zip([Entry("flugpl.mps.gz", os.urandom(300_000), STORED)])
    point_at(monkeypatch, "miplib", server.serve(route, body, chunk=50_000), body)
    monkeypatch.setattr(sys, "stdout", TerminalStdout())
    ov.dataset.Miplib()
    out = capfd.readouterr().out
    assert out.startswith("\r") and not out.endswith("\n")
    lines = out.split("\r")[1:]
    assert all(PROGRESS.fullmatch(line) for line in lines)
    # The final line twice: once for the last data, once for the empty read that ends it.
    assert lines[-1] == lines[-2] == "293KB / 293KB (100.0%)"
    assert len(lines) >= 3


@pytest.mark.parametrize("verbose", [False, None])
def test_no_progress_line_unless_asked_on_a_terminal(server, xdg, monkeypatch, route, capfd, verbose):  # noqa: F811
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz"))])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    if verbose is None:
        ov.dataset.Miplib()  # standard output is not a terminal under the test runner
    else:
        monkeypatch.setattr(sys, "stdout", TerminalStdout())
        ov.dataset.Miplib(verbose=verbose)
    assert capfd.readouterr().out == ""


# ---------------------------------------------------------------------------------------------
# Unsafe and broken archives


@pytest.mark.parametrize(
    "entry, message",
    [
        (Entry("../evil.mps.gz", b"x"), 'unsafe archive entry "../evil.mps.gz": its path is absolute or leaves its folder'),
        (Entry("a/../../evil.mps.gz", b"x"),
         'unsafe archive entry "a/../../evil.mps.gz": its path is absolute or leaves its folder'),
        (Entry("/tmp/evil.mps.gz", b"x"), 'unsafe archive entry "/tmp/evil.mps.gz": its path is absolute or leaves its folder'),
        # The ZIP reader takes a backslash for a separator.
        (Entry("..\\evil.mps.gz", b"x"), 'unsafe archive entry "../evil.mps.gz": its path is absolute or leaves its folder'),
        (Entry("C:/evil.mps.gz", b"x"), 'unsafe archive entry "C:/evil.mps.gz": its path is absolute or leaves its folder'),
        (Entry("link.mps.gz", b"/etc/passwd", mode=0o120777), 'unsafe archive entry "link.mps.gz": it is a symbolic link'),
        (Entry("huge.mps.gz", b"x", declared=1 << 40), 'archive entry "huge.mps.gz" is too large: 1099511627776 bytes'),
        (Entry("bomb.mps.gz", b"\0" * 1_000_000, declared=1000),
         'archive entry "bomb.mps.gz" holds more data than the 1000 bytes it declares'),
    ],
)
def test_unsafe_entries_are_refused(server, xdg, monkeypatch, route, entry, message):  # noqa: F811
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz")), entry])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    assert failure("miplib") == message
    assert no_collection(xdg, "miplib")
    assert not any("evil" in f for _, _, files in os.walk(xdg.parent) for f in files)


@pytest.mark.parametrize(
    "entry, message",
    [
        # The ZIP reader's own texts, some of which end in a line feed.
        (Entry("short.mps.gz", b"x" * 100, declared=1000),
         "ZIP uncompressed data is wrong size (read 100, expected 1000)"),
        (Entry("short.mps.gz", b"x" * 100, method=STORED, declared=1000),
         "ZIP uncompressed data is wrong size (read 100, expected 1000)"),
        (Entry("crc.mps.gz", b"x" * 100, crc=1), "ZIP bad CRC: 0x%x should be 0x1" % zlib.crc32(b"x" * 100)),
    ],
)
def test_library_texts_carry_no_line_end(server, xdg, monkeypatch, route, entry, message):  # noqa: F811
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz")), entry])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    assert failure("miplib") == message
    assert no_collection(xdg, "miplib")


ALMOST_8_GIB = (8 << 30) - 1
TOTAL_LIMIT_MESSAGE = "the archive's entries are too large: more than 68719476736 bytes"


def test_entries_declaring_too_much_in_all_are_refused(server, xdg, monkeypatch, route):  # noqa: F811
    body = build_zip([Entry(f"part{k}.mps.gz", b"x", declared=ALMOST_8_GIB) for k in range(9)])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    assert failure("miplib") == TOTAL_LIMIT_MESSAGE
    assert no_collection(xdg, "miplib")


def test_entries_declaring_more_than_the_disk_holds_are_refused(server, xdg, monkeypatch, route):  # noqa: F811
    fs = os.statvfs(xdg)
    count = fs.f_bavail * fs.f_frsize // ALMOST_8_GIB + 1
    body = build_zip([Entry(f"part{k}.mps.gz", b"x", declared=ALMOST_8_GIB) for k in range(min(count, 9))])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    # Nothing is written when the declared sizes do not fit on the disk.
    assert failure("miplib") == (os.strerror(28) if count <= 8 else TOTAL_LIMIT_MESSAGE)  # ENOSPC
    assert no_collection(xdg, "miplib")


@pytest.mark.parametrize(
    "body, message",
    [
        (b"this is not a zip archive", "Unrecognized archive format"),
        (build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz"))])[:-30], "Unrecognized archive format"),
    ],
)
def test_not_an_archive(server, xdg, monkeypatch, route, body, message):  # noqa: F811
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    assert failure("miplib") == message
    assert no_collection(xdg, "miplib")


def test_a_failed_unpacking_leaves_no_collection_and_is_retried(server, xdg, monkeypatch, route):  # noqa: F811
    good = Entry("flugpl.mps.gz", sample("flugpl.mps.gz"))
    corrupt = Entry("afiro.mps.gz", sample("afiro.mps.gz"), crc=0)
    body = build_zip([good, corrupt])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    assert failure("miplib").startswith("ZIP bad CRC")
    # The entry written before the failure did not make the collection look present.
    assert no_collection(xdg, "miplib")
    body = build_zip([good, Entry("afiro.mps.gz", sample("afiro.mps.gz"))])
    point_at(monkeypatch, "miplib", server.serve(route, body), body)
    assert sorted(ov.dataset.Miplib(verbose=False).available_names) == ["afiro", "flugpl"]
    assert server.requests(route) == 2


def test_a_collection_set_up_meanwhile_is_kept(server, xdg, monkeypatch, route):  # noqa: F811
    # The download of one construction ends while another process has put the folder in place.
    body = build_zip([Entry("flugpl.mps.gz", sample("flugpl.mps.gz")), Entry("pad", os.urandom(100_000), STORED)])
    point_at(monkeypatch, "miplib", server.serve(route, body, chunk=4096, delay=0.01), body)
    other = cache_root(xdg) / "miplib"

    def handler(signum, frame):
        other.mkdir(parents=True)
        (other / "other.mps.gz").write_bytes(b"")

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        miplib = ov.dataset.Miplib(verbose=False)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert miplib.available_names == ["other"]
    assert os.listdir(cache_root(xdg)) == ["miplib"]
