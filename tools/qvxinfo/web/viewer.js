// The map viewer of `qvxinfo --html`: shows the binary glTF model that the
// page carries (see gltf_export.h for its layout) with three.js. Bundled at
// build time into the page's one classic script (build.mjs); its exports are
// the global QvxViewer, so that a page can also use three.js alone.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

export { THREE, GLTFLoader, OrbitControls };

// A map point (x, y, z) in the model's frame (y up).
function fromMap(x, y, z) {
  return new THREE.Vector3(x, z, -y);
}

function parseNumbers(text, count) {
  if (typeof text !== 'string') return null;
  const numbers = text.trim().split(/\s+/).map(Number);
  return numbers.length === count && numbers.every(Number.isFinite) ? numbers : null;
}

function decodeBase64(text) {
  const binary = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

const kEyeHeight = 28; // above a player start's origin
const kWalkSpeed = 320; // map units a second

// The map's own lights that a browser draws at an interactive rate: every
// sun, and of the lamps those that give the camera's place the most light.
// The counts stay fixed while the choice follows the camera, so that no
// material has to be made again.
const kPointLights = 12;
const kSpotLights = 4;
const kLightChoiceStep = 64; // map units the camera moves before the lamps are chosen again

// The player start's view is kept when at least kFarShare of a grid of
// rays across it meets the map further away than kNearWall, or than
// kNearShare of the map's diagonal in a large map; otherwise the page opens
// on the overview (a start facing a wall shows one colour, and in a large
// map a wall some hundred units off is still a wall).
const kStartRays = [9, 6];
const kNearWall = 160;
const kNearShare = 0.05;
const kFarShare = 0.5;

const kMarkerSize = 6; // map units from a point entity's marker centre to its corners

class Viewer {
  constructor(host, summary) {
    this.summary = summary;
    this.renderer = new THREE.WebGLRenderer({ antialias: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    // A lamp's inverse-square pool is far brighter next to it than a room
    // away; the curve keeps both readable (full bright stays exact).
    this.renderer.toneMapping = THREE.NeutralToneMapping;
    host.appendChild(this.renderer.domElement);
    this.renderer.domElement.tabIndex = 0;
    this.host = host;

    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color(0x1b1f27);
    // Without lights of its own the map is lit from above one side; with
    // them a soft sky term alone keeps the faces they miss from black.
    this.ambient = new THREE.HemisphereLight(0xffffff, 0xa0a4ac, 1.6);
    this.sun = new THREE.DirectionalLight(0xffffff, 1.9);
    this.sun.position.set(0.5, 1, 0.75);
    this.scene.add(this.ambient, this.sun);
    this.pointer = new THREE.Vector2();

    this.camera = new THREE.PerspectiveCamera(75, 1, 1, 10000);
    this.camera.rotation.order = 'YXZ';
    this.orbit = new OrbitControls(this.camera, this.renderer.domElement);
    this.orbit.enableDamping = false;
    this.orbit.screenSpacePanning = true;
    this.mode = 'orbit';
    this.keys = new Set();
    this.clock = new THREE.Clock();
    this.selection = null;
    this.listeners();
    this.resize();
  }

  // The model: entity nodes are the scene's nodes in file order, each tool
  // part the child node named "tool textures".
  show(gltf) {
    this.model = gltf.scene;
    this.scene.add(this.model);
    const json = gltf.parser.json;
    this.entities = [];
    this.toolParts = [];
    this.model.traverse((object) => {
      const link = gltf.parser.associations.get(object);
      if (!link || link.nodes === undefined) return;
      const name = json.nodes[link.nodes].name;
      if (object.parent === this.model) {
        this.entities.push({ object, name, properties: object.userData || {}, triangles: 0 });
      } else if (name === 'tool textures') {
        this.toolParts.push(object);
      }
    });
    for (const entity of this.entities) {
      entity.object.traverse((object) => {
        if (object.isMesh) entity.triangles += object.geometry.index.count / 3;
      });
    }
    this.bounds = new THREE.Box3();
    this.model.traverse((object) => {
      if (object.isMesh) this.bounds.union(new THREE.Box3().setFromObject(object));
    });
    if (this.bounds.isEmpty()) this.bounds.set(new THREE.Vector3(-64, -64, -64), new THREE.Vector3(64, 64, 64));
    const size = this.bounds.getSize(new THREE.Vector3()).length();
    this.camera.near = Math.max(0.5, size / 20000);
    this.camera.far = size * 4 + 2048;
    this.camera.updateProjectionMatrix();
    this.speed = Math.max(kWalkSpeed, size / 30);

    this.materials = new Map();
    this.model.traverse((object) => {
      if (!object.isMesh) return;
      for (const material of [object.material].flat()) this.materials.set(material, null);
    });
    this.setToolTextures(false);
    this.useMapLights();
    this.addMarkers();
    this.fillPanel();
    this.startView = this.chooseStartView();
    this.showStartView();
  }

  // The lights the model carries (KHR_lights_punctual); lamps beyond the
  // counts the page draws are chosen by the light they give the camera.
  useMapLights() {
    this.model.updateMatrixWorld(true);
    this.lights = [];
    this.model.traverse((object) => {
      if (object.isLight) this.lights.push(object);
    });
    this.suns = this.lights.filter((l) => l.isDirectionalLight);
    this.lamps = this.lights.filter((l) => !l.isDirectionalLight);
    this.lampQuota = {
      point: Math.min(kPointLights, this.lamps.filter((l) => l.isPointLight).length),
      spot: Math.min(kSpotLights, this.lamps.filter((l) => l.isSpotLight).length),
    };
    if (this.lights.length) {
      this.sun.visible = false;
      this.ambient.color.set(0xffffff);
      this.ambient.groundColor.set(0x9ca2ad);
      this.ambient.intensity = 1.9;
    }
    this.lastLightChoice = null;
    this.chooseLamps();
  }

  chooseLamps() {
    const at = this.camera.position;
    if (this.lastLightChoice && this.lastLightChoice.distanceTo(at) < kLightChoiceStep) return;
    this.lastLightChoice = at.clone();
    const where = new THREE.Vector3();
    const strength = (light) => light.intensity / Math.max(1, light.getWorldPosition(where).distanceToSquared(at));
    for (const [kind, test] of [['point', (l) => l.isPointLight], ['spot', (l) => l.isSpotLight]]) {
      const ranked = this.lamps.filter(test).sort((a, b) => strength(b) - strength(a));
      ranked.forEach((light, rank) => (light.visible = rank < this.lampQuota[kind]));
    }
  }

  // Point entities (an origin and no polygons) as small markers, coloured
  // by kind; their class name shows on hover.
  addMarkers() {
    this.markerEntities = this.entities.filter((e) => {
      let mesh = false;
      e.object.traverse((o) => (mesh = mesh || o.isMesh));
      return !mesh && parseNumbers(e.properties.origin, 3);
    });
    const geometry = new THREE.OctahedronGeometry(kMarkerSize);
    const material = new THREE.MeshBasicMaterial({ color: 0xffffff, toneMapped: false });
    this.markers = new THREE.InstancedMesh(geometry, material, Math.max(1, this.markerEntities.length));
    this.markers.count = this.markerEntities.length;
    const place = new THREE.Matrix4();
    const colour = new THREE.Color();
    this.markerEntities.forEach((entity, i) => {
      const name = entity.properties.firstValue || '';
      place.makeTranslation(fromMap(...parseNumbers(entity.properties.origin, 3)));
      this.markers.setMatrixAt(i, place);
      colour.set(/^light/i.test(name) ? 0xffd75e : /^info_player/i.test(name) ? 0x5ee07a : 0x6cc4ff);
      this.markers.setColorAt(i, colour);
    });
    this.markers.name = 'point entities';
    this.scene.add(this.markers);
    this.setMarkers(true);
  }

  setMarkers(visible) {
    this.markers.visible = visible;
    document.getElementById('markers').checked = visible;
    if (!visible) this.hover(null);
  }

  hover(event) {
    const label = document.getElementById('marker-label');
    if (!event || !this.markers.visible || !this.markerEntities.length) {
      label.hidden = true;
      return;
    }
    const box = this.renderer.domElement.getBoundingClientRect();
    this.pointer.set(((event.clientX - box.left) / box.width) * 2 - 1, -((event.clientY - box.top) / box.height) * 2 + 1);
    const ray = new THREE.Raycaster();
    ray.setFromCamera(this.pointer, this.camera);
    const hit = ray.intersectObject(this.markers, false)[0];
    // A marker behind a wall is not the one under the pointer.
    const wall = hit && ray.intersectObjects(this.drawnMeshes(), false)[0];
    if (!hit || (wall && wall.distance < hit.distance)) {
      label.hidden = true;
      return;
    }
    const entity = this.markerEntities[hit.instanceId];
    label.textContent = entity.properties.firstValue || entity.name;
    label.title = entity.name;
    label.style.left = `${event.clientX - box.left + 12}px`;
    label.style.top = `${event.clientY - box.top + 12}px`;
    label.hidden = false;
  }

  // The meshes the rays of the start view can meet: the map as drawn,
  // without its tool textures.
  drawnMeshes() {
    const meshes = [];
    const parts = new Set(this.toolParts);
    const walk = (object) => {
      if (parts.has(object)) return;
      if (object.isMesh) meshes.push(object);
      for (const child of object.children) walk(child);
    };
    walk(this.model);
    return meshes;
  }

  // Whether the player start's view shows a good part of the map: a grid of
  // rays across it, each meeting the map far away or not.
  chooseStartView() {
    if (!this.goToPlayerStart()) return { view: 'overview', reason: 'no player start' };
    this.camera.updateMatrixWorld();
    const meshes = this.drawnMeshes();
    const ray = new THREE.Raycaster();
    const [columns, rows] = kStartRays;
    const near = Math.max(kNearWall, kNearShare * this.bounds.getSize(new THREE.Vector3()).length());
    let far = 0;
    const distances = [];
    for (let r = 0; r < rows; ++r) {
      for (let c = 0; c < columns; ++c) {
        const at = new THREE.Vector2(((c + 0.5) / columns) * 2 - 1, ((r + 0.5) / rows) * 2 - 1);
        ray.setFromCamera(at, this.camera);
        const hit = ray.intersectObjects(meshes, false)[0];
        distances.push(hit ? Math.round(hit.distance) : null);
        if (hit && hit.distance >= near) ++far;
      }
    }
    const share = far / (columns * rows);
    return { view: share >= kFarShare ? 'player start' : 'overview', far: share, near: Math.round(near), distances };
  }

  showStartView() {
    if (this.startView.view === 'player start') this.goToPlayerStart();
    else this.viewWholeMap();
    if (this.startView.view === 'overview' && this.startView.far !== undefined) {
      this.startNote = `Opened on the whole map: from the player start, ${Math.round(100 * this.startView.far)}% of the view reaches beyond ${this.startView.near} units`;
    }
  }

  listeners() {
    window.addEventListener('resize', () => this.resize());
    const canvas = this.renderer.domElement;
    window.addEventListener('keydown', (event) => {
      if (event.target instanceof HTMLInputElement && event.target.type !== 'checkbox') return;
      const key = event.key.toLowerCase();
      if (key === 'f') this.setMode(this.mode === 'orbit' ? 'fly' : 'orbit');
      else this.keys.add(key);
    });
    window.addEventListener('keyup', (event) => this.keys.delete(event.key.toLowerCase()));
    window.addEventListener('blur', () => this.keys.clear());
    let dragging = null;
    canvas.addEventListener('pointerdown', (event) => {
      canvas.focus();
      if (this.mode !== 'fly' || event.button !== 0) return;
      dragging = { x: event.clientX, y: event.clientY };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!dragging) return;
      const rotation = this.camera.rotation;
      rotation.y -= (event.clientX - dragging.x) * 0.004;
      rotation.x = THREE.MathUtils.clamp(rotation.x - (event.clientY - dragging.y) * 0.004, -1.55, 1.55);
      rotation.z = 0;
      dragging = { x: event.clientX, y: event.clientY };
    });
    canvas.addEventListener('pointerup', () => (dragging = null));
    canvas.addEventListener(
      'wheel',
      (event) => {
        if (this.mode !== 'fly') return;
        event.preventDefault();
        const forward = this.camera.getWorldDirection(new THREE.Vector3());
        this.camera.position.addScaledVector(forward, -Math.sign(event.deltaY) * this.speed * 0.25);
      },
      { passive: false },
    );
    document.getElementById('tool-textures').addEventListener('change', (event) => {
      this.setToolTextures(event.target.checked);
    });
    document.getElementById('full-bright').addEventListener('change', (event) => {
      this.setFullBright(event.target.checked);
    });
    document.getElementById('markers').addEventListener('change', (event) => this.setMarkers(event.target.checked));
    canvas.addEventListener('pointermove', (event) => this.hover(dragging || event.buttons ? null : event));
    canvas.addEventListener('pointerleave', () => this.hover(null));
    document.getElementById('whole-map').addEventListener('click', () => this.viewWholeMap());
    document.getElementById('player-start').addEventListener('click', () => this.goToPlayerStart());
    document.getElementById('mode').addEventListener('click', () => {
      this.setMode(this.mode === 'orbit' ? 'fly' : 'orbit');
    });
    document.getElementById('filter').addEventListener('input', (event) => this.filter(event.target.value));
  }

  resize() {
    const width = Math.max(1, this.host.clientWidth);
    const height = Math.max(1, this.host.clientHeight);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
  }

  setMode(mode) {
    const forward = this.camera.getWorldDirection(new THREE.Vector3());
    if (mode === 'orbit') {
      const distance = Math.max(64, this.camera.position.distanceTo(this.bounds.getCenter(new THREE.Vector3())) / 3);
      this.orbit.target.copy(this.camera.position).addScaledVector(forward, distance);
      this.orbit.enabled = true;
      this.orbit.update();
    } else {
      this.orbit.enabled = false;
      this.camera.up.set(0, 1, 0);
      this.camera.lookAt(this.camera.position.clone().add(forward));
    }
    this.mode = mode;
    document.getElementById('mode').textContent = mode === 'orbit' ? 'Switch to fly' : 'Switch to orbit';
  }

  // Looks at `center` from the current direction (or `direction`), far
  // enough back to see a sphere of `radius`.
  frame(center, radius, direction) {
    const along = (direction || this.camera.getWorldDirection(new THREE.Vector3())).clone().normalize();
    // A sphere's fit leaves room around a box; a little less shows more.
    const distance = (radius / Math.sin(THREE.MathUtils.degToRad(this.camera.fov / 2))) * 0.8;
    this.camera.position.copy(center).addScaledVector(along, -distance);
    this.orbit.target.copy(center);
    this.camera.up.set(0, 1, 0);
    this.camera.lookAt(center);
    this.setMode('orbit');
    this.orbit.target.copy(center);
    this.orbit.update();
  }

  viewWholeMap() {
    const sphere = this.bounds.getBoundingSphere(new THREE.Sphere());
    // From the south-west, above.
    this.frame(sphere.center, sphere.radius, new THREE.Vector3(1, -0.75, -1));
  }

  // The game's own start, else the first deathmatch start.
  goToPlayerStart() {
    const startOf = (pattern) =>
      this.entities.find((e) => pattern.test(e.properties.firstValue || '') && parseNumbers(e.properties.origin, 3));
    const start = startOf(/^info_player_start$/i) || startOf(/^info_player_deathmatch$/i);
    if (!start) return false;
    const origin = parseNumbers(start.properties.origin, 3);
    let yaw = 0;
    let pitch = 0;
    const angles = parseNumbers(start.properties.angles, 3);
    const angle = Number(start.properties.angle);
    if (angles) [pitch, yaw] = angles;
    else if (angle === -1) pitch = -90;
    else if (angle === -2) pitch = 90;
    else if (Number.isFinite(angle)) yaw = angle;
    this.setMode('fly');
    this.camera.position.copy(fromMap(origin[0], origin[1], origin[2] + kEyeHeight));
    this.camera.rotation.set(THREE.MathUtils.degToRad(-pitch), THREE.MathUtils.degToRad(yaw - 90), 0);
    return true;
  }

  setToolTextures(visible) {
    for (const part of this.toolParts) part.visible = visible;
    document.getElementById('tool-textures').checked = visible;
  }

  // Unlit copies of the materials show each texel's own colour.
  setFullBright(on) {
    this.model.traverse((object) => {
      if (!object.isMesh) return;
      const lit = object.userData.litMaterial || object.material;
      object.userData.litMaterial = lit;
      if (!on) {
        object.material = lit;
        return;
      }
      let flat = this.materials.get(lit);
      if (!flat) {
        flat = new THREE.MeshBasicMaterial({
          map: lit.map,
          color: lit.color,
          alphaTest: lit.alphaTest,
          transparent: lit.transparent,
          side: lit.side,
          toneMapped: false,
        });
        this.materials.set(lit, flat);
      }
      object.material = flat;
    });
    document.getElementById('full-bright').checked = on;
  }

  fillPanel() {
    const s = this.summary;
    const counts = document.getElementById('counts');
    const line = (parts) => {
      const div = element('div');
      for (const [value, label] of parts) {
        div.append(element('b', String(value)), ` ${label} `);
      }
      counts.append(div);
    };
    line([[s.entities, s.entities === 1 ? 'entity,' : 'entities,'], [s.polygons, s.polygons === 1 ? 'polygon' : 'polygons']]);
    line([[s.triangles, s.triangles === 1 ? 'triangle,' : 'triangles,'], [s.textures.length, s.textures.length === 1 ? 'texture' : 'textures']]);
    const missing = s.textures.filter((t) => !t.picture).map((t) => t.name);
    if (missing.length) counts.append(element('div', `without picture: ${missing.join(', ')}`));
    if (s.leftOut) counts.append(element('div', `${s.leftOut} polygons left out (fewer than 3 corners or not finite)`));
    counts.append(element('div', this.lightsLine(), 'lights'));
    // Archives by file name; the whole names as the file holds them on hover.
    const wads = element('div', `WAD: ${s.wads.map((w) => w.split(/[\\/]/).pop()).join(', ') || 'none'}`, 'wads');
    wads.title = s.wads.join('\n');
    counts.append(wads);

    const list = document.getElementById('entities');
    this.entities.forEach((entity, index) => {
      const item = element('li');
      item.append(element('span', entity.name));
      if (entity.triangles) item.append(element('span', String(entity.triangles), 'count'));
      item.title = `${entity.name}: ${entity.triangles} triangles`;
      item.addEventListener('click', () => this.select(index));
      entity.item = item;
      list.append(item);
    });
  }

  lightsLine() {
    const count = this.lights.length;
    if (!count) return 'No lights in the map: lit from above';
    const drawn = this.suns.length + this.lampQuota.point + this.lampQuota.spot;
    const lights = `${count} ${count === 1 ? 'light' : 'lights'}`;
    if (drawn === count) return `${lights}, all drawn, and a soft ambient`;
    return `${lights}, ${drawn} drawn (the suns, the lamps that light the camera most) and a soft ambient`;
  }

  filter(text) {
    const wanted = text.trim().toLowerCase();
    for (const entity of this.entities) {
      const values = [entity.name, ...Object.values(entity.properties)].map((v) => String(v).toLowerCase());
      entity.item.hidden = wanted !== '' && !values.some((v) => v.includes(wanted));
    }
  }

  select(index) {
    const entity = this.entities[index];
    for (const other of this.entities) other.item.classList.toggle('selected', other === entity);
    const box = new THREE.Box3().setFromObject(entity.object);
    let center;
    let radius;
    if (!box.isEmpty()) {
      const sphere = box.getBoundingSphere(new THREE.Sphere());
      center = sphere.center;
      radius = Math.max(sphere.radius, 16);
    } else {
      const origin = parseNumbers(entity.properties.origin, 3);
      center = origin ? fromMap(...origin) : this.bounds.getCenter(new THREE.Vector3());
      radius = 64;
      box.setFromCenterAndSize(center, new THREE.Vector3(32, 32, 32));
    }
    if (this.selection) this.scene.remove(this.selection);
    this.selection = new THREE.Box3Helper(box, 0xffd04a);
    this.scene.add(this.selection);
    this.frame(center, radius * 1.5);

    const table = element('table');
    for (const [key, value] of Object.entries(entity.properties)) {
      const row = element('tr');
      row.append(element('td', key), element('td', String(value)));
      table.append(row);
    }
    const section = document.getElementById('properties');
    section.replaceChildren(element('div', entity.name), table);
  }

  move(seconds) {
    const step = new THREE.Vector3();
    const forward = this.camera.getWorldDirection(new THREE.Vector3());
    const right = new THREE.Vector3().crossVectors(forward, this.camera.up).normalize();
    if (this.keys.has('w')) step.add(forward);
    if (this.keys.has('s')) step.sub(forward);
    if (this.keys.has('d')) step.add(right);
    if (this.keys.has('a')) step.sub(right);
    if (this.keys.has('e')) step.y += 1;
    if (this.keys.has('q')) step.y -= 1;
    if (step.lengthSq() === 0) return;
    step.normalize().multiplyScalar(this.speed * seconds * (this.keys.has('shift') ? 4 : 1));
    this.camera.position.add(step);
    if (this.mode === 'orbit') this.orbit.target.add(step);
  }

  render() {
    this.move(Math.min(this.clock.getDelta(), 0.1));
    if (this.mode === 'orbit') this.orbit.update();
    this.chooseLamps();
    this.renderer.render(this.scene, this.camera);
  }

  run() {
    this.renderer.setAnimationLoop(() => this.render());
  }
}

// Starts the viewer on the page's model; resolves with what it shows once
// the first picture is drawn. Nothing on a page without a model.
async function start() {
  const glb = document.getElementById('qvx-glb');
  if (!glb) return null;
  const status = document.getElementById('status');
  try {
    const summary = JSON.parse(document.getElementById('qvx-summary').textContent);
    const viewer = new Viewer(document.getElementById('view'), summary);
    const gltf = await new GLTFLoader().parseAsync(decodeBase64(glb.textContent), '');
    viewer.show(gltf);
    viewer.render();
    viewer.run();
    status.textContent = viewer.startNote || '';
    window.qvxViewer = viewer;
    return {
      entities: viewer.entities.length,
      toolParts: viewer.toolParts.length,
      textures: viewer.materials.size,
      mode: viewer.mode,
      lights: viewer.lights.length,
      markers: viewer.markerEntities.length,
      startView: viewer.startView.view,
    };
  } catch (error) {
    status.textContent = `The model cannot be shown: ${error && error.message ? error.message : error}`;
    throw error;
  }
}

export const ready = start();
