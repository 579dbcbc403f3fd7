#!/usr/bin/env python3
"""qvxinfo --gltf on the bundled example and on corpus maps: the Khronos glTF
validator must report no error, and the model read back must hold what the
compiled map holds.

    gltf_checks.py BIN_DIR SOURCE_DIR SHARED_DIR [--example-only | --corpus-only]

Read-back checks, per map: the triangles number the sum over the polygons of
(corners - 2); the bounds of the positions are the map's in glTF's axes (a
stored (X, Y, Z) is (X, Y, -Z)), and so is every accessor's min and max; every
triangle's front (counter-clockwise) faces along its corners' normal; there
is one node per entity, named by its first value and number, with its
properties in its extras, and a "tool textures" child where it has such
polygons; a point entity's node stands at its origin, and a light entity's
has its KHR_lights_punctual light as a child (the example's two lamps,
heras2's sun); every texture found in the archives is embedded as a PNG picture;
the same .qvx gives the same bytes twice, and --no-tool-textures leaves out
exactly the tool polygons. One line of figures per map.

Exit status 0 when every check holds, 1 when one fails, 77 (skipped) when
node or the validator (tools/qvxinfo/web/node_modules, set up by
scripts/setup.sh) is missing, or --corpus-only finds no corpus.
"""

import json
import math
import os
import shutil
import struct
import sys
import tempfile
import time

import gltf_support as support

HERE = os.path.dirname(os.path.abspath(__file__))


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class Failures:
    def __init__(self, case):
        self.case = case
        self.list = []

    def check(self, condition, message):
        if not condition:
            self.list.append(message)
        return condition


def expected_from_qvx(bin_dir, qvx, folder):
    """What the model must hold, from qvxinfo's JSON reading of the file."""
    result = support.run([os.path.join(bin_dir, "qvxinfo"), "--json", "--no-preview", qvx], folder)
    return json.loads(result.stdout)


def validate(node, web, files, folder):
    """The validator's report on each file, from one run of it."""
    result = support.run([node, os.path.join(HERE, "validate.mjs"), web] + files, folder)
    return [json.loads(line) for line in result.stdout.splitlines()]


def read_back(content, glb, failures, tool_names):
    """Compares the model with the compiled map; returns figures."""
    document, binary = support.read_glb(glb)
    entities = content["entities"]
    textures = content["textures"]

    # Polygons that become triangles, with glTF's view of their corners.
    triangles = 0
    low = [float("inf")] * 3
    high = [float("-inf")] * 3
    tool_polygons = 0
    for entity in entities:
        for polygon in entity["polygons"]:
            corners = polygon["vertices"]
            if len(corners) < 3:
                continue
            triangles += len(corners) - 2
            name = textures[polygon["textureIndex"]]
            tool_polygons += name in tool_names
            for x, y, z, _, _ in corners:
                for axis, value in enumerate((f32(x), f32(y), -f32(z))):
                    low[axis] = min(low[axis], value)
                    high[axis] = max(high[axis], value)

    # Nodes: entity e is node e.
    nodes = document.get("nodes", [])
    failures.check(document["scenes"][0].get("nodes", []) == list(range(len(entities))), "scene nodes")
    tool_nodes = 0
    for e, entity in enumerate(entities):
        node = nodes[e]
        first = entity["firstValue"] or "entity"
        failures.check(node["name"] == "%s %d" % (first, e), "node %d is named %r" % (e, node["name"]))
        extras = node.get("extras", {})
        failures.check(extras.get("firstValue") == entity["firstValue"], "node %d extras" % e)
        for key, value in entity["properties"]:
            failures.check(value in extras.values() and (key in extras or key == "firstValue"),
                           "node %d lacks property %r" % (e, key))
        for child in node.get("children", []):
            failures.check(nodes[child]["name"] in CHILD_NAMES, "node %d child" % e)
            tool_nodes += nodes[child]["name"] == "tool textures"

    # Geometry, primitive by primitive.
    counted = 0
    model_low = [float("inf")] * 3
    model_high = [float("-inf")] * 3
    backward = 0
    for mesh in document.get("meshes", []):
        for primitive in mesh["primitives"]:
            attributes = primitive["attributes"]
            positions = support.accessor_values(document, binary, attributes["POSITION"])
            normals = support.accessor_values(document, binary, attributes["NORMAL"])
            indices = [i for (i,) in support.accessor_values(document, binary, primitive["indices"])]
            accessor = document["accessors"][attributes["POSITION"]]
            box_low = [min(p[a] for p in positions) for a in range(3)]
            box_high = [max(p[a] for p in positions) for a in range(3)]
            # The JSON holds the shortest text of each float32.
            written = ([f32(x) for x in accessor["min"]], [f32(x) for x in accessor["max"]])
            failures.check(written == (box_low, box_high),
                           "accessor min/max of %s" % mesh["name"])
            for a in range(3):
                model_low[a] = min(model_low[a], box_low[a])
                model_high[a] = max(model_high[a], box_high[a])
            counted += len(indices) // 3
            for t in range(0, len(indices), 3):
                a, b, c = (positions[i] for i in indices[t : t + 3])
                u = [b[k] - a[k] for k in range(3)]
                v = [c[k] - a[k] for k in range(3)]
                cross = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
                size = sum(x * x for x in cross) ** 0.5
                if size < 1e-3:
                    continue  # a sliver along repeated corners shows no side
                n = normals[indices[t]]
                if sum(cross[k] * n[k] for k in range(3)) <= 0:
                    backward += 1
    failures.check(counted == triangles, "%d triangles, expected %d" % (counted, triangles))
    failures.check((model_low, model_high) == (low, high),
                   "bounds %s .. %s, expected %s .. %s" % (model_low, model_high, low, high))
    failures.check(backward == 0, "%d triangles face against their normal" % backward)

    images = [image["name"] for image in document.get("images", [])]
    return {
        "lights": read_lights(entities, document, failures),
        "triangles": counted,
        "bounds": (model_low, model_high),
        "images": images,
        "tool_nodes": tool_nodes,
        "tool_polygons": tool_polygons,
    }


CHILD_NAMES = ("tool textures", "point light", "spot light", "directional light")
LIGHT_TYPES = {"light": "point", "light_spot": "spot", "light_environment": "directional"}


def origin_of(entity):
    values = [v for k, v in entity["properties"] if k == "origin"]
    try:
        numbers = [float(x) for x in values[-1].split()] if values else []
    except ValueError:
        return None
    return numbers if len(numbers) == 3 else None


def turned(q, v):
    """The vector v turned by the unit quaternion q (x, y, z, w)."""
    x, y, z, w = q
    u = (x, y, z)
    t = [2 * (u[1] * v[2] - u[2] * v[1]), 2 * (u[2] * v[0] - u[0] * v[2]), 2 * (u[0] * v[1] - u[1] * v[0])]
    return [v[k] + w * t[k] + (u[(k + 1) % 3] * t[(k + 2) % 3] - u[(k + 2) % 3] * t[(k + 1) % 3]) for k in range(3)]


def read_lights(entities, document, failures):
    """Every light entity with an origin is one KHR_lights_punctual light of
    its kind, a child of its node, which stands at the origin as every point
    entity's does; returns (entity, light, where it shines) per light."""
    nodes = document.get("nodes", [])
    lights = document.get("extensions", {}).get("KHR_lights_punctual", {}).get("lights", [])
    found = []
    for e, entity in enumerate(entities):
        origin = origin_of(entity)
        node = nodes[e]
        if origin and not entity["polygons"]:
            where = [f32(origin[0]), f32(origin[2]), -f32(origin[1])]
            failures.check(node.get("translation") == where, "node %d stands at %s" % (e, node.get("translation")))
        kind = LIGHT_TYPES.get(entity["firstValue"]) if origin else None
        children = [nodes[c] for c in node.get("children", []) if nodes[c]["name"] != "tool textures"]
        if not failures.check(len(children) == (1 if kind else 0), "node %d has %d lights" % (e, len(children))):
            continue
        if not kind:
            continue
        light = lights[children[0]["extensions"]["KHR_lights_punctual"]["light"]]
        failures.check(light["type"] == kind, "node %d light is %s" % (e, light["type"]))
        way = turned(children[0].get("rotation", [0, 0, 0, 1]), (0, 0, -1))
        found.append((entity, light, way))
    failures.check(len(found) == len(lights), "%d lights, %d light entities" % (len(lights), len(found)))
    failures.check(bool(lights) == ("KHR_lights_punctual" in document.get("extensionsUsed", [])),
                   "extensionsUsed")
    return found


def check_lights(case, lights, failures):
    """The example's two lamps; heras2's sun, 33 degrees down towards the east."""
    kinds = sorted(light["type"] for _, light, _ in lights)
    if case == "example":
        failures.check(kinds == ["point", "point"], "the example's lights: %s" % kinds)
        colours = [[round(c * 255) for c in light["color"]] for _, light, _ in lights]
        failures.check(colours == [[255, 224, 192], [192, 208, 255]], "the example's light colours %s" % colours)
    elif case.endswith("heras2.map"):
        suns = [(light, way) for _, light, way in lights if light["type"] == "directional"]
        if failures.check(len(suns) == 1, "heras2 has %d suns" % len(suns)):
            light, way = suns[0]
            c, s = math.cos(math.radians(33)), math.sin(math.radians(33))
            failures.check(all(abs(a - b) < 1e-5 for a, b in zip(way, (c, -s, 0))), "heras2's sun shines along %s" % way)
            failures.check([round(x * 255) for x in light["color"]] == [255, 255, 128], "heras2's sun colour")


def check_case(case, node, bin_dir, source_dir, shared_dir, web):
    failures = Failures(case)
    folder = tempfile.mkdtemp(prefix="qvx-gltf-")
    try:
        qvx = support.set_up(case, bin_dir, source_dir, shared_dir, folder)
        qvxinfo = os.path.join(bin_dir, "qvxinfo")
        start = time.monotonic()
        export = support.run([qvxinfo, "--gltf", "map.glb", qvx], folder)
        seconds = time.monotonic() - start
        support.run([qvxinfo, "--gltf", "again.glb", qvx], folder)
        with open(os.path.join(folder, "map.glb"), "rb") as a, open(os.path.join(folder, "again.glb"), "rb") as b:
            failures.check(a.read() == b.read(), "two runs wrote different bytes")

        content = expected_from_qvx(bin_dir, qvx, folder)
        # Which textures count as tool textures: the ones the model puts in
        # "tool textures" nodes, checked against the names of the usual ones.
        tool_names = {t for t in content["textures"] if t.lower() in TOOL_NAMES or t.lower().startswith("aaa")}
        support.run([qvxinfo, "--gltf", "plain.glb", "--no-tool-textures", qvx], folder)
        report, plain_report = validate(node, web, ["map.glb", "plain.glb"], folder)
        failures.check(report["errors"] == 0, "validator errors: %s" % report["messages"]["errors"])
        figures = read_back(content, os.path.join(folder, "map.glb"), failures, tool_names)

        # Every texture with a picture in the archives is embedded, and only
        # those the warnings do not name.
        missing = {line.split(":")[2].strip().split(" ")[1] for line in export.stderr.decode().splitlines()
                   if line.startswith("qvxinfo: warning: texture ")}
        used = {content["textures"][p["textureIndex"]] for e in content["entities"] for p in e["polygons"]
                if len(p["vertices"]) >= 3}
        failures.check(set(figures["images"]) == used - missing,
                       "embedded pictures %s, expected %s" % (sorted(figures["images"]), sorted(used - missing)))
        if case == "example":
            failures.check(len(figures["images"]) == 6, "the example's six textures are embedded")
        failures.check(figures["tool_nodes"] > 0 or figures["tool_polygons"] == 0, "tool textures node missing")

        # Without tool textures: the same model less those polygons.
        plain, _ = support.read_glb(os.path.join(folder, "plain.glb"))
        plain_triangles = sum(plain["accessors"][p["indices"]]["count"] // 3
                              for m in plain.get("meshes", []) for p in m["primitives"])
        tool_triangles = sum(len(p["vertices"]) - 2 for e in content["entities"] for p in e["polygons"]
                             if len(p["vertices"]) >= 3 and content["textures"][p["textureIndex"]] in tool_names)
        failures.check(plain_triangles == figures["triangles"] - tool_triangles, "--no-tool-textures triangles")
        failures.check(all(n["name"] != "tool textures" for n in plain.get("nodes", [])), "--no-tool-textures nodes")
        failures.check(plain_report["errors"] == 0, "validator errors without tool textures")

        check_lights(case, figures["lights"], failures)
        low, high = figures["bounds"]
        print(
            "[ figures  ] %s: %d bytes in %.2f s; validator: %d errors, %d warnings, %d infos, %d hints; "
            "%d triangles, %d pictures, %d tool nodes (%d tool polygons), %d lights; bounds (%g, %g, %g) .. (%g, %g, %g)"
            % (case, os.path.getsize(os.path.join(folder, "map.glb")), seconds, report["errors"],
               report["warnings"], report["infos"], report["hints"], figures["triangles"], len(figures["images"]),
               figures["tool_nodes"], figures["tool_polygons"], len(figures["lights"]), *low, *high)
        )
        for kind in ("warnings", "infos"):
            for message in report["messages"][kind][:5]:
                print("             %s: %s" % (kind[:-1], message))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for message in failures.list:
        print("FAIL %s: %s" % (case, message))
    return not failures.list


# The usual tool textures, as qvxinfo knows them (gltf_export.cpp).
TOOL_NAMES = {
    "aaatrigger", "bevel", "bevelbrush", "black_hidden", "boundingbox", "clip", "clipbevel", "clipbevelbrush",
    "cliphull1", "cliphull2", "cliphull3", "contentempty", "enemyclip", "hint", "hintskip", "noclip", "nodraw",
    "null", "origin", "skip", "sky", "solidhint", "trigger",
}


def main(argv):
    only = [a for a in argv if a.startswith("--")]
    bin_dir, source_dir, shared_dir = [os.path.abspath(a) for a in argv if not a.startswith("--")][:3]
    node = shutil.which("node") or shutil.which("nodejs")
    web = support.web_dir(source_dir)
    if not node or not os.path.exists(os.path.join(web, "node_modules", "gltf-validator", "package.json")):
        print("skipped: node or the glTF validator is missing (scripts/setup.sh installs them)")
        return support.SKIP
    cases = []
    if "--corpus-only" not in only:
        cases.append("example")
    if "--example-only" not in only:
        found = support.corpus_cases(shared_dir)
        if not found and "--corpus-only" in only:
            print("skipped: no corpus at %s" % support.corpus_dir(shared_dir))
            return support.SKIP
        cases += found
    results = [check_case(case, node, bin_dir, source_dir, shared_dir, web) for case in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
