"""What the glTF and browser checks share: setting up and compiling maps,
reading .glb files and PNG pictures, and driving headless Chromium over the
DevTools protocol (on a pipe, so no port is opened)."""

import base64
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "reference"))
from compare import set_up_corpus_map, set_up_example  # noqa: E402  (the corpus set up as its tests do)

SKIP = 77
CORPUS_MAPS = [
    ("maps/msrevive-map-sources/heras2.map", False),
    ("maps/msrevive-map-sources/MSC_Tutorial.map", False),
]


def web_dir(source_dir):
    return os.path.join(os.path.abspath(source_dir), "tools", "qvxinfo", "web")


def corpus_dir(shared_dir):
    return os.path.join(os.path.abspath(shared_dir), "corpus")


def run(args, cwd, check=True):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        raise RuntimeError(
            "%s exited with %d:\n%s%s"
            % (" ".join(args), result.returncode, result.stdout.decode(errors="replace"),
               result.stderr.decode(errors="replace"))
        )
    return result


def compile_map(bin_dir, folder, map_name):
    """Compiles the map in `folder` with this build's qvxc; returns the .qvx path."""
    qvx = os.path.splitext(map_name)[0] + ".qvx"
    run([os.path.join(bin_dir, "qvxc"), map_name, qvx, "none.bmp"], folder)
    return os.path.join(folder, qvx)


def set_up(case, bin_dir, source_dir, shared_dir, folder):
    """'example' or a corpus map's path: set up and compiled in `folder`;
    returns the .qvx path."""
    if case == "example":
        return compile_map(bin_dir, folder, set_up_example(source_dir, folder, bin_dir))
    modern = dict(CORPUS_MAPS)[case]
    return compile_map(bin_dir, folder, set_up_corpus_map(corpus_dir(shared_dir), case, modern, folder, bin_dir))


def corpus_cases(shared_dir):
    """The corpus maps present; none without the shared corpus."""
    return [rel for rel, _ in CORPUS_MAPS if os.path.exists(os.path.join(corpus_dir(shared_dir), rel))]


# ------------------------------------------------------------ .glb


def read_glb(path):
    """The JSON part and the binary chunk of a .glb file."""
    with open(path, "rb") as f:
        data = f.read()
    magic, version, length = struct.unpack_from("<III", data, 0)
    assert magic == 0x46546C67 and version == 2 and length == len(data), "not a glTF 2.0 binary"
    json_length, json_type = struct.unpack_from("<II", data, 12)
    assert json_type == 0x4E4F534A
    document = json.loads(data[20 : 20 + json_length])
    binary = b""
    at = 20 + json_length
    if at < len(data):
        bin_length, bin_type = struct.unpack_from("<II", data, at)
        assert bin_type == 0x004E4942
        binary = data[at + 8 : at + 8 + bin_length]
    return document, binary


def accessor_values(document, binary, index):
    """An accessor's elements as tuples (floats or ints)."""
    accessor = document["accessors"][index]
    view = document["bufferViews"][accessor["bufferView"]]
    components = {"SCALAR": 1, "VEC2": 2, "VEC3": 3}[accessor["type"]]
    code = {5126: "f", 5125: "I"}[accessor["componentType"]]
    stride = view.get("byteStride", 4 * components)
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    unpack = struct.Struct("<%d%s" % (components, code)).unpack_from
    return [unpack(binary, start + k * stride) for k in range(accessor["count"])]


# ------------------------------------------------------------ PNG


def decode_png(data):
    """(width, height, channels, rows): 8-bit RGB or RGBA pictures, rows as
    bytes without their filter byte."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at = 8
    idat = b""
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8 : at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG layout"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    row_bytes = width * channels
    rows = []
    previous = bytearray(row_bytes)
    for y in range(height):
        start = y * (row_bytes + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1 : start + 1 + row_bytes])
        if kind == 1:
            for i in range(channels, row_bytes):
                row[i] = (row[i] + row[i - channels]) & 0xFF
        elif kind == 2:
            row = bytearray((a + b) & 0xFF for a, b in zip(row, previous))
        elif kind == 3:
            for i in range(row_bytes):
                left = row[i - channels] if i >= channels else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(row_bytes):
                a = row[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, channels, rows


# ------------------------------------------------------------ the browser


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """Headless Chromium with one page, driven over --remote-debugging-pipe
    (commands on its file descriptor 3, answers on 4)."""

    def __init__(self, chromium, width, height, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="qvx-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def plumbing():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        args = [
            chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + self.profile, "--remote-debugging-pipe", "--use-angle=swiftshader",
            "--enable-unsafe-swiftshader", "--hide-scrollbars", "--mute-audio", "--force-device-scale-factor=1",
            "--window-size=%d,%d" % (width, height), "about:blank",
        ]
        self.process = subprocess.Popen(
            args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(3, 4), preexec_fn=plumbing,
        )
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        try:
            target = next(t for t in self.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
            self.session = self.call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True})[
                "sessionId"
            ]
            self.call("Page.enable", session=True)
            self.call("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}, session=True)
        except BaseException:
            self.close()
            raise

    def _message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise TimeoutError("the browser did not answer in time")
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer["result"]
            self.events.append(answer)

    def wait_for_event(self, method):
        deadline = time.monotonic() + self.timeout
        while True:
            for k, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[k]
                    return event
            self.events.append(self._message(deadline))

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url}, session=True)
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        """The value of a JavaScript expression (awaited when a promise)."""
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "awaitPromise": True, "returnByValue": True},
                           session=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise RuntimeError("page script failed: %s" % details.get("exception", {}).get("description", details))
        return result["result"].get("value")

    def screenshot(self, small=False):
        """The page as shown, a PNG file's bytes: quickly made, or `small`."""
        params = {"format": "png", "optimizeForSpeed": not small}
        return base64.b64decode(self.call("Page.captureScreenshot", params, session=True)["data"])

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, RuntimeError, TimeoutError):
            pass  # it is gone already
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
