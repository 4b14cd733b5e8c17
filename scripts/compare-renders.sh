#!/usr/bin/env bash
# compare-renders.sh ZOTPRS SOURCE.glb [OUTDIR]: exports SOURCE through `zotprs export
# --format glb`, renders the source and the export with f3d under Xvfb from the same
# camera, and prints how far the two pictures differ: the mean difference per colour
# channel (of 255), and the share of pixels that differ by more than 8 in some
# channel. The pictures stay in OUTDIR (default: a temporary folder) as source.png,
# export.png and difference.png (the per-pixel difference, 8 times brighter).
# Needs Debian's f3d and xvfb (apt-get install f3d xvfb xauth) and python3.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 ZOTPRS SOURCE.glb [OUTDIR]" >&2
  exit 2
fi
zotprs=$1
source_file=$2
out=${3:-$(mktemp -d)}
mkdir -p "$out"
for tool in f3d xvfb-run python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done
"$zotprs" export "$source_file" --format glb --output "$out/export.glb"
render() {
  # A view from the front, a little to the right and above, in a fixed window.
  xvfb-run -a -s "-screen 0 1280x1024x24" f3d --quiet --resolution=800,600 \
    --camera-azimuth-angle=30 --camera-elevation-angle=20 --output="$2" "$1"
}
render "$source_file" "$out/source.png"
render "$out/export.glb" "$out/export.png"
python3 - "$out/source.png" "$out/export.png" "$out/difference.png" <<'PY'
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
PY
echo "pictures in $out"
