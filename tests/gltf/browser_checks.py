#!/usr/bin/env python3
"""The page of qvxinfo --html, and a .glb loaded by three.js's own loader, in
headless Chromium: the map must be drawn.

    browser_checks.py BIN_DIR SOURCE_DIR SHARED_DIR BUNDLE [--example-only | --corpus-only] [--screenshot OUT.png]

BUNDLE is the build's viewer script (three.js and the viewer, bundled); empty
when the build has none. The example: its page opened from the file system
draws the room from the player start, nearly every pixel of the view is the
map's, lit by its two lamps (brighter than without them, no face black, not
one flat colour); a point entity's marker names its class on hover and hides
with its box; in full bright the exact colours of its floor, ceiling, wall
and ramp textures show; choosing an entity in the list frames it and lists
its properties. The example with 20 more lamps: the page draws the 12 that
light the camera most and chooses again as it moves. A small page served over HTTP loads the example's .glb with
three.js's GLTFLoader and draws it from above: the triangles and textures
are all there and most pixels are the map's. The corpus (heras2): its page
opens on the whole map (its player start faces a wall), its player start's
view is all map, and the "tool textures" box shows and hides those parts;
the time a frame takes is printed, a figure and not a check.
--screenshot keeps the example's page as shown (the README's picture).

Exit status 0 when every check holds, 1 when one fails, 77 (skipped) when
Chromium or the bundle is missing, or --corpus-only finds no corpus.
"""

import collections
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time

import gltf_support as support

PANEL_WIDTH = 280  # the page's side panel; the view is to its right
BACKGROUND = (0x1B, 0x1F, 0x27)
SIZE = (960, 540)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL " + message)
        return condition


def view_colours(png, left=0):
    """How many pixels right of `left` have each RGB colour."""
    width, height, channels, rows = support.decode_png(png)
    colours = collections.Counter()
    for row in rows:
        colours.update(row[x * channels : x * channels + 3] for x in range(left, width))
    return colours


def share_near(colours, wanted, tolerance):
    """The share of pixels within `tolerance` of the colour `wanted` in each channel."""
    near = sum(n for c, n in colours.items() if all(abs(c[k] - wanted[k]) <= tolerance for k in range(3)))
    return near / sum(colours.values())


def example_colours(source_dir):
    """The two colours of each two-colour texture of the example (room.wadsrc)."""
    colours = {}
    with open(os.path.join(source_dir, "examples", "room.wadsrc")) as f:
        for line in f:
            words = line.split()
            if len(words) >= 7 and words[0] == "texture" and words[4] in ("checker", "stripes", "bricks"):
                colours[words[1]] = [tuple(int(c[k : k + 2], 16) for k in (1, 3, 5)) for c in words[5:7]]
    return colours


LOADER_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body style="margin:0;background:#000">
<script src="viewer.js"></script>
<script>
const { THREE, GLTFLoader } = QvxViewer;
window.loaded = new GLTFLoader().loadAsync('room.glb').then((gltf) => {
  const renderer = new THREE.WebGLRenderer({ antialias: true });
  renderer.setSize(innerWidth, innerHeight);
  document.body.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0x000000);
  scene.add(new THREE.AmbientLight(0xffffff, 3), gltf.scene);
  // Straight down, the model's box just inside the view.
  const box = new THREE.Box3().setFromObject(gltf.scene);
  const size = box.getSize(new THREE.Vector3());
  const center = box.getCenter(new THREE.Vector3());
  const camera = new THREE.PerspectiveCamera(50, innerWidth / innerHeight, 1, 100000);
  const tan = Math.tan(THREE.MathUtils.degToRad(camera.fov / 2));
  const height = Math.max(size.z / 2 / tan, size.x / 2 / tan / camera.aspect) + size.y / 2;
  camera.position.set(center.x, center.y + height, center.z);
  camera.up.set(0, 0, -1);
  camera.lookAt(center);
  renderer.render(scene, camera);
  let triangles = 0;
  const textures = new Set();
  gltf.scene.traverse((object) => {
    if (!object.isMesh) return;
    triangles += object.geometry.index.count / 3;
    if (object.material.map && object.material.map.image) textures.add(object.material.name);
  });
  return { triangles, textures: textures.size };
});
</script></body></html>
"""


def brightness(colours):
    """The mean of the pixels' channels."""
    return sum(sum(c) * n for c, n in colours.items()) / 3 / sum(colours.values())


def frame_time(browser, frames=20):
    """Milliseconds per frame drawn, each waited for (a pixel read back)."""
    return browser.evaluate(
        "(() => { const v = qvxViewer; const gl = v.renderer.getContext(); const pixel = new Uint8Array(4);"
        " v.render(); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel); const start = performance.now();"
        " for (let i = 0; i < %d; ++i) { v.render(); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel); }"
        " return (performance.now() - start) / %d; })()" % (frames, frames)
    )


def serve(folder):
    """A local HTTP server for `folder` on a free port, in a thread."""
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def check_example(browser, checks, bin_dir, source_dir, bundle, folder, screenshot):
    qvx = support.set_up("example", bin_dir, source_dir, None, folder)
    qvxinfo = os.path.join(bin_dir, "qvxinfo")
    support.run([qvxinfo, "--html", "room.html", qvx], folder)
    support.run([qvxinfo, "--gltf", "room.glb", qvx], folder)

    browser.open("file://" + os.path.join(folder, "room.html"))
    ready = browser.evaluate("QvxViewer.ready")
    checks.check(ready == {"entities": 5, "toolParts": 0, "textures": 6, "mode": "fly", "lights": 2, "markers": 3,
                           "startView": "player start"}, "example page: %s" % ready)
    shown = browser.screenshot()
    if screenshot:
        with open(screenshot, "wb") as f:
            f.write(browser.screenshot(small=True))
    lit = view_colours(shown, PANEL_WIDTH)
    share = 1 - share_near(lit, BACKGROUND, 2)
    checks.check(share > 0.95, "example page: the map fills %.1f%% of the view from the player start" % (100 * share))

    # Lit by its two lamps and a soft ambient: no face black, no one flat
    # colour, and brighter than the ambient alone.
    black = share_near(lit, (0, 0, 0), 24)
    flat = max(lit.values()) / sum(lit.values())
    checks.check(black < 0.002 and flat < 0.1, "example page: %.2f%% near black, %.1f%% one colour" % (100 * black, 100 * flat))
    browser.evaluate("qvxViewer.lights.forEach((l) => (l.visible = false)); qvxViewer.render()")
    unlit = view_colours(browser.screenshot(), PANEL_WIDTH)
    browser.evaluate("qvxViewer.lastLightChoice = null; qvxViewer.suns.forEach((l) => (l.visible = true)); qvxViewer.render()")
    gain = brightness(lit) / brightness(unlit)
    checks.check(gain > 1.3 and brightness(unlit) > 40, "example page: the lamps brighten the view %.2f times, from %.0f"
                 % (gain, brightness(unlit)))

    # A point entity's marker names its class on hover, and hides with its box.
    hovered = browser.evaluate(
        "(() => { const v = qvxViewer; const i = v.markerEntities.findIndex((e) => e.name === 'light 3');"
        " const m = new QvxViewer.THREE.Matrix4(); v.markers.getMatrixAt(i, m);"
        " const p = new QvxViewer.THREE.Vector3().setFromMatrixPosition(m).project(v.camera);"
        " const box = v.renderer.domElement.getBoundingClientRect();"
        " const at = { clientX: box.left + (p.x + 1) / 2 * box.width, clientY: box.top + (1 - p.y) / 2 * box.height };"
        " const label = document.getElementById('marker-label');"
        " v.renderer.domElement.dispatchEvent(new PointerEvent('pointermove', at)); const shown = [label.hidden, label.textContent];"
        " document.getElementById('markers').click(); const off = [v.markers.visible, label.hidden];"
        " document.getElementById('markers').click(); return [shown, off, v.markers.visible,"
        " document.getElementById('entities-head').textContent]; })()"
    )
    checks.check(hovered == [[False, "light"], [False, True], True, "entitytriangles"],
                 "example page: marker hover and toggle %s" % hovered)

    browser.evaluate("document.getElementById('full-bright').click()")
    full_bright = view_colours(browser.screenshot(), PANEL_WIDTH)
    seen = {}
    for name, colours in example_colours(source_dir).items():
        shares = [share_near(full_bright, c, 1) for c in colours]
        seen[name] = shares
        checks.check(min(shares) > 0 and sum(shares) > 0.005,
                     "example page: texture %s shows in %s of the view" % (name, ["%.2f%%" % (100 * s) for s in shares]))

    # The entity list frames a choice and lists its properties.
    listed = browser.evaluate(
        "(() => { const items = [...document.querySelectorAll('#entities li')];"
        " items[4].click(); return [items.map((i) => i.firstChild.textContent),"
        " document.getElementById('properties').textContent, qvxViewer.mode]; })()"
    )
    checks.check(listed[0] == ["worldspawn 0", "info_player_start 1", "light 2", "light 3", "func_wall 4"],
                 "example page: entity list %s" % listed[0])
    checks.check("targetnamecrate" in listed[1] and listed[2] == "orbit", "example page: choosing func_wall 4: %s" % listed[1:])

    # three.js's loader on the .glb itself, over HTTP.
    shutil.copy(bundle, os.path.join(folder, "viewer.js"))
    with open(os.path.join(folder, "loader.html"), "w") as f:
        f.write(LOADER_PAGE)
    server = serve(folder)
    try:
        browser.open("http://127.0.0.1:%d/loader.html" % server.server_address[1])
        loaded = browser.evaluate("window.loaded")
        loader_share = 1 - share_near(view_colours(browser.screenshot()), (0, 0, 0), 2)
    finally:
        server.shutdown()
        server.server_close()
    checks.check(loaded == {"triangles": 88, "textures": 6}, "loader page: %s" % loaded)
    checks.check(loader_share > 0.6, "loader page: the map fills %.1f%% of the view" % (100 * loader_share))
    print("[ figures  ] example: page from the player start %.1f%% map, %.2f%% near black, lamps x%.2f; texture "
          "colours %s; loader page %s, %.1f%% map"
          % (100 * share, 100 * black, gain, {k: "%.2f%%" % (100 * sum(v)) for k, v in seen.items()}, loaded,
             100 * loader_share))


def check_many_lamps(browser, checks, bin_dir, source_dir, folder):
    """The example with 20 more lamps in a row along the room: the page draws
    the 12 that light the camera most, and chooses again when it moves."""
    name = support.set_up_example(source_dir, folder, bin_dir)
    with open(os.path.join(folder, name), "a") as f:
        for k in range(20):
            f.write('{\n"classname" "light"\n"origin" "%d 192 100"\n"_light" "255 255 255 150"\n}\n' % (16 + 24 * k))
    qvx = support.compile_map(bin_dir, folder, name)
    support.run([os.path.join(bin_dir, "qvxinfo"), "--html", "lamps.html", qvx], folder)
    browser.open("file://" + os.path.join(folder, "lamps.html"))
    ready = browser.evaluate("QvxViewer.ready")
    # The lamps drawn, by their x, from either end of the room.
    drawn = browser.evaluate(
        "(() => { const v = qvxViewer; const xs = () => v.lamps.filter((l) => l.visible)"
        ".map((l) => Math.round(l.getWorldPosition(new QvxViewer.THREE.Vector3()).x)).sort((a, b) => a - b);"
        " const line = document.querySelector('#counts .lights').textContent; const west = xs();"
        " v.camera.position.set(520, 64, -192); v.render(); const east = xs();"
        " return [line, west, east]; })()"
    )
    checks.check(ready["lights"] == 22 and drawn[0].startswith("22 lights, 12 drawn"), "many lamps: %s, %r" % (ready, drawn[0]))
    # By brightness over squared distance from the eye, at the player start
    # and then at the room's east end (map axes).
    lamps = [((16 + 24 * k, 192, 100), 150) for k in range(20)] + [((256, 96, 160), 250), ((256, 300, 160), 200)]

    def nearest(eye):
        light = lambda lamp: lamp[1] / sum((lamp[0][k] - eye[k]) ** 2 for k in range(3))
        return sorted(lamp[0][0] for lamp in sorted(lamps, key=light, reverse=True)[:12])

    wanted = [nearest((64, 192, 64)), nearest((520, 192, 64))]
    checks.check(drawn[1:] == wanted, "many lamps: drawn %s, expected %s" % (drawn[1:], wanted))


def check_corpus(browser, checks, case, bin_dir, source_dir, shared_dir, folder):
    qvx = support.set_up(case, bin_dir, source_dir, shared_dir, folder)
    support.run([os.path.join(bin_dir, "qvxinfo"), "--html", "map.html", qvx], folder)
    start = time.monotonic()
    browser.open("file://" + os.path.join(folder, "map.html"))
    ready = browser.evaluate("QvxViewer.ready")
    seconds = time.monotonic() - start
    # Its player start faces a rock wall: the page opens on the whole map,
    # lit by its sun.
    checks.check(ready["entities"] == 420 and ready["toolParts"] > 0 and ready["lights"] == 1, "%s page: %s" % (case, ready))
    note = browser.evaluate("document.getElementById('status').textContent")
    checks.check(ready["startView"] == "overview" and ready["mode"] == "orbit" and note.startswith("Opened on the whole map"),
                 "%s page opens on %s: %r" % (case, ready, note))
    share = 1 - share_near(view_colours(browser.screenshot(), PANEL_WIDTH), BACKGROUND, 2)
    checks.check(share > 0.2, "%s page: the map fills %.1f%% of the view" % (case, 100 * share))
    overview = frame_time(browser)
    browser.evaluate("document.getElementById('player-start').click()")
    start_share = 1 - share_near(view_colours(browser.screenshot(), PANEL_WIDTH), BACKGROUND, 2)
    checks.check(start_share > 0.95, "%s page: the player start's view is %.1f%% map" % (case, 100 * start_share))
    from_start = frame_time(browser)
    toggled = browser.evaluate(
        "(() => { const box = document.getElementById('tool-textures'); const shown = () =>"
        " qvxViewer.toolParts.filter((p) => p.visible).length; const before = shown(); box.click();"
        " const after = shown(); box.click(); return [before, after, shown()]; })()"
    )
    checks.check(toggled == [0, ready["toolParts"], 0], "%s page: tool textures shown %s" % (case, toggled))
    print("[ figures  ] %s: page (%d bytes) drawn in %.2f s, %.1f%% map; %d tool parts; %.1f ms a frame on the "
          "whole map, %.1f ms from the player start (%d x %d, this browser's renderer)"
          % (case, os.path.getsize(os.path.join(folder, "map.html")), seconds, 100 * share, ready["toolParts"],
             overview, from_start, *SIZE))


def main(argv):
    options = [a for a in argv if a.startswith("--")]
    positional = [a for a in argv if not a.startswith("--")]
    screenshot = None
    if "--screenshot" in argv:
        screenshot = os.path.abspath(argv[argv.index("--screenshot") + 1])
        positional.remove(argv[argv.index("--screenshot") + 1])
    bin_dir, source_dir, shared_dir = [os.path.abspath(a) for a in positional[:3]]
    bundle = os.path.abspath(positional[3]) if len(positional) > 3 and positional[3] else ""
    chromium = support.find_chromium()
    if not chromium:
        print("skipped: Chromium is missing (scripts/setup.sh installs it)")
        return support.SKIP
    if not bundle or not os.path.exists(bundle):
        print("skipped: this build has no viewer (three.js was not found when it was configured)")
        return support.SKIP
    cases = [] if "--corpus-only" in options else ["example"]
    if "--example-only" not in options:
        # heras2 only: one corpus page shows what the others would.
        found = [c for c in support.corpus_cases(shared_dir) if c.endswith("heras2.map")]
        if not found and "--corpus-only" in options:
            print("skipped: no corpus at %s" % support.corpus_dir(shared_dir))
            return support.SKIP
        cases += found
    checks = Checks()
    with support.Browser(chromium, *SIZE) as browser:
        for case in cases:
            folder = tempfile.mkdtemp(prefix="qvx-browser-")
            try:
                if case == "example":
                    check_example(browser, checks, bin_dir, source_dir, bundle, folder, screenshot)
                    shutil.rmtree(folder, ignore_errors=True)
                    folder = tempfile.mkdtemp(prefix="qvx-browser-")
                    check_many_lamps(browser, checks, bin_dir, source_dir, folder)
                else:
                    check_corpus(browser, checks, case, bin_dir, source_dir, shared_dir, folder)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
