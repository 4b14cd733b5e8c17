#!/usr/bin/env bash
# compare-renders.sh [--compress METHOD] ZOTPRS SOURCE [OUTDIR]: renders two scenes
# from the same camera and prints how far the two pictures differ: the mean
# difference per colour channel (of 255), the share of pixels that differ by more
# than 8 in some channel, and how many pixels of each are not background.
#   without --compress: SOURCE.glb against its export through `zotprs export
#     --format glb`, rendered with f3d under Xvfb, and with three.js in headless
#     Chromium when THREE names the folder of the npm package `three` (npm pack
#     three; tar xzf three-*.tgz: its package/);
#   --compress meshopt|draco: the plain export of SOURCE (any file zotprs exports)
#     against its export with `--compress METHOD`, with three.js alone (THREE is
#     needed), whose GLTFLoader decodes them with the package's own MeshoptDecoder
#     and Draco decoder, served from THREE with the page.
# Anything three.js warns or reports as an error while loading a file zotprs wrote
# fails the run (exit status 1), as does a file it cannot load.
# The pictures stay in OUTDIR (default: a temporary folder): RENDERER-MODEL.png for
# the two models (source and export, or export and METHOD) and
# RENDERER-difference.png (the difference, 8 times brighter).
# Needs Debian's f3d, xvfb and xauth, python3, and for three.js chromium.
set -euo pipefail
compress=
if [ "${1:-}" = --compress ]; then
  compress=${2:-}
  case $compress in
    meshopt | draco) ;;
    *) echo "$0: --compress takes meshopt or draco" >&2; exit 2 ;;
  esac
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--compress meshopt|draco] ZOTPRS SOURCE [OUTDIR]" >&2
  exit 2
fi
zotprs=$1
source_file=$2
out=${3:-$(mktemp -d)}
mkdir -p "$out"
if [ -n "$compress" ] && [ -z "${THREE:-}" ]; then
  echo "$0: --compress renders with three.js alone: THREE must name the package three" >&2
  exit 2
fi
tools=(python3)
[ -z "$compress" ] && tools+=(f3d xvfb-run)
[ -n "${THREE:-}" ] && tools+=(chromium)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done
"$zotprs" export "$source_file" --format glb --output "$out/export.glb"
if [ -n "$compress" ]; then
  models=(export "$compress")
  "$zotprs" export "$source_file" --format glb --compress "$compress" --output "$out/$compress.glb"
else
  models=(source export)
  cp "$source_file" "$out/source.glb"
fi
cat >"$out/compare.py" <<'PY'
import struct, sys, zlib

def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows of RGB."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, path + ": unsupported PNG"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = row
        rows.append(bytes(v for j, v in enumerate(row) if j % channels < 3))
    return width, height, rows

def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

w1, h1, a = read_png(sys.argv[1])
w2, h2, b = read_png(sys.argv[2])
assert (w1, h1) == (w2, h2), "the renders differ in size"
total, differing, out = 0, 0, []
for ra, rb in zip(a, b):
    d = bytes(abs(x - y) for x, y in zip(ra, rb))
    total += sum(d)
    differing += sum(1 for i in range(0, len(d), 3) if max(d[i:i + 3]) > 8)
    out.append(bytes(min(255, 8 * v) for v in d))
write_png(sys.argv[3], w1, h1, out)
print("mean difference per channel: %.3f of 255" % (total / (w1 * h1 * 3)))
print("pixels differing by more than 8: %d of %d (%.3f%%)" % (differing, w1 * h1, 100.0 * differing / (w1 * h1)))
# A render that came out empty shows here: the corner pixel is background.
drawn = [sum(1 for row in rows for i in range(0, len(row), 3) if row[i:i + 3] != rows[0][:3])
         for rows in (a, b)]
print("pixels other than the background: %d and %d" % tuple(drawn))
PY

# f3d: a view from the front, a little to the right and above, in a fixed window.
if [ -z "$compress" ]; then
  for model in "${models[@]}"; do
    xvfb-run -a -s "-screen 0 1280x1024x24" f3d --quiet --resolution=800,600 \
      --camera-azimuth-angle=30 --camera-elevation-angle=20 \
      --output="$out/f3d-$model.png" "$out/$model.glb"
  done
  echo "f3d:"
  python3 "$out/compare.py" "$out/f3d-source.png" "$out/f3d-export.png" "$out/f3d-difference.png"
fi

if [ -n "${THREE:-}" ]; then
  # three.js: the same view, lit by three's room environment, the page served from
  # OUTDIR (modules do not load from file: URLs) on a port of the loopback by a
  # server that takes the rendered picture back, since a screenshot would not wait
  # for the model to load. The page sends what three.js logged while loading first,
  # then the picture.
  ln -sfn "$(cd "$THREE" && pwd)" "$out/three"
  cat >"$out/page.html" <<'HTML'
<!DOCTYPE html>
<html><head><style>html,body{margin:0;background:#333}</style>
<script type="importmap">{"imports":{"three":"./three/build/three.module.js","three/addons/":"./three/examples/jsm/"}}</script>
</head><body>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { DRACOLoader } from 'three/addons/loaders/DRACOLoader.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';
const model = new URLSearchParams(location.search).get('model');
const send = (kind, body) => fetch(kind + '?name=' + model, { method: 'POST', body });
const messages = [];
for (const level of ['warn', 'error']) {
  const original = console[level];
  console[level] = (...args) => { messages.push(level + ': ' + args.join(' ')); original(...args); };
}
const fail = (e) => send('log', messages.join('\n')).then(() => send('render', 'failed: ' + e));
window.addEventListener('error', (e) => fail(e.message));
window.addEventListener('unhandledrejection', (e) => fail(e.reason));
const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
renderer.setSize(800, 600);
document.body.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0x333333);
scene.environment = new THREE.PMREMGenerator(renderer).fromScene(new RoomEnvironment(), 0.04).texture;
const loader = new GLTFLoader()
  .setDRACOLoader(new DRACOLoader().setDecoderPath('./three/examples/jsm/libs/draco/gltf/'))
  .setMeshoptDecoder(MeshoptDecoder);
loader.load(model, (gltf) => {
  scene.add(gltf.scene);
  const box = new THREE.Box3().setFromObject(gltf.scene);
  const centre = box.getCenter(new THREE.Vector3());
  const radius = box.getSize(new THREE.Vector3()).length() / 2;
  const camera = new THREE.PerspectiveCamera(30, 800 / 600, radius / 100, radius * 100);
  const azimuth = 0.52, elevation = 0.35;  // 30 and 20 degrees
  const direction = new THREE.Vector3(Math.sin(azimuth) * Math.cos(elevation), Math.sin(elevation),
                                      Math.cos(azimuth) * Math.cos(elevation));
  camera.position.copy(centre).addScaledVector(direction, radius / Math.sin(THREE.MathUtils.degToRad(15)));
  camera.lookAt(centre);
  renderer.render(scene, camera);
  // Sent back to the server that serves the page, which writes it to OUTDIR.
  send('log', messages.join('\n')).then(() => renderer.domElement.toBlob((png) => send('render', png)));
}, undefined, fail);
</script></body></html>
HTML
  cat >"$out/serve.py" <<'PY'
import http.server, os, sys

folder = sys.argv[1]

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def do_POST(self):
        kind, name = self.path.lstrip("/").split("?name=", 1)
        name = name.split(".")[0]
        path = os.path.join(folder, "three-%s.%s" % (name, "log" if kind == "log" else "png"))
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(path + ".part", "wb") as f:
            f.write(body)
        os.replace(path + ".part", path)
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
PY
  rm -f "$out"/three-*.png "$out"/three-*.log
  coproc SERVER { exec python3 "$out/serve.py" "$out"; }
  server=$SERVER_PID
  read -r port <&"${SERVER[0]}"
  trap 'kill "$server" 2>/dev/null || true' EXIT
  for model in "${models[@]}"; do
    chromium --headless=new --no-sandbox --use-angle=swiftshader --enable-unsafe-swiftshader \
      --hide-scrollbars --window-size=800,600 --user-data-dir="$out/chromium" \
      "http://127.0.0.1:$port/page.html?model=$model.glb" >/dev/null 2>&1 &
    browser=$!
    # Until the page has sent its picture (or failure), or the browser has quit.
    while [ ! -f "$out/three-$model.png" ] && kill -0 "$browser" 2>/dev/null; do
      sleep 0.1
    done
    kill "$browser" 2>/dev/null || true
    wait "$browser" 2>/dev/null || true
    if ! head -c 8 "$out/three-$model.png" 2>/dev/null | grep -q PNG; then
      echo "$0: three.js did not render $model.glb: $(cat "$out/three-$model.png" 2>/dev/null)" >&2
      exit 1
    fi
    # The source is not ours: what three.js says of it is shown, not held against us.
    if [ -s "$out/three-$model.log" ]; then
      echo "three.js on $model.glb:" >&2
      sed 's/^/  /' "$out/three-$model.log" >&2
      [ "$model" = source ] || { echo "$0: three.js complained of $model.glb" >&2; exit 1; }
    fi
  done
  echo "three.js:"
  python3 "$out/compare.py" "$out/three-${models[0]}.png" "$out/three-${models[1]}.png" \
    "$out/three-difference.png"
fi
echo "pictures in $out"
