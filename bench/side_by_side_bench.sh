#!/usr/bin/env bash
# Times four scans of large tapes started at once on one new home against the same four run one after
# the other on another: two images of a GNU tar archive of one 10 GiB file each, and two tapes of
# 1,000,000 small files each. Every scan must succeed, and each tape must list the same either way. While
# the four run at once, the home's note of the write lock's holder is sampled every millisecond, which
# tells how long each scan held the lock, in how many spells, and the longest. The images do not all fit
# in the page cache: before each run the four are read once in the same order, so that both start alike.
# Needs about 24 GB of room under TMPDIR (the images are removed at the end).
# Usage: bench/side_by_side_bench.sh [BUILD_DIR]   (default build/bench, configured as a Release build)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
source "$top/bench/measure.sh"
build_release "${1:-$top/build/bench}" --target reelfs

work="$(mktemp -d "${TMPDIR:-/tmp}/side-by-side-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "== making the tapes"
for n in 1 2; do
    # A file of 10 GiB that takes no room until tar reads it; tar stores it whole.
    truncate -s 10G "$work/large$n.bin"
    tar -C "$work" -cf - "large$n.bin" | "$reelfs" mktape -o "$work/large$n.tap" /dev/stdin >/dev/null
    rm "$work/large$n.bin"
    # tapeN/dDDDD/fNNNNNNN.txt holding "file N", one member after another, with one time.
    python3 "$top/bench/batch_tape.py" "small$n" 1000000 | "$reelfs" mktape -o "$work/small$n.tap" /dev/stdin >/dev/null
done
ls -l "$work"/*.tap | awk '{ printf "%s %.2f GB\n", $NF, $5 / 1e9 }'

python3 - "$reelfs" "$work" <<'PY'
import hashlib, os, subprocess, sys, time
reelfs, work = sys.argv[1], sys.argv[2]
tapes = ["large1", "large2", "small1", "small2"]

def listing(home, tape):
    out = subprocess.run([reelfs, "--home", home, "ls", f"{work}/{tape}.tap"], check=True,
                         stdout=subprocess.PIPE).stdout
    return len(out.splitlines()), hashlib.sha256(out).hexdigest()

def start(home, tape):
    return subprocess.Popen([reelfs, "--home", home, "scan", f"{work}/{tape}.tap"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

def read_images():
    for tape in tapes:
        with open(f"{work}/{tape}.tap", "rb") as image:
            while image.read(1 << 24):
                pass

def finish(tape, scan):
    err = scan.stderr.read().decode()
    if scan.wait() != 0:
        sys.exit(f"the scan of {tape} failed: {err}")

# One after the other.
home = f"{work}/serial"
serial, listed = {}, {}
read_images()
begun = time.perf_counter()
for tape in tapes:
    started = time.perf_counter()
    scan = start(home, tape)
    finish(tape, scan)
    serial[tape] = time.perf_counter() - started
serial_total = time.perf_counter() - begun
for tape in tapes:
    listed[tape] = listing(home, tape)

# At once, on a new home, the note of the lock's holder sampled meanwhile.
home = f"{work}/at-once"
note = f"{home}/reelfs.db-holder"
read_images()
begun = time.perf_counter()
scans = {tape: start(home, tape) for tape in tapes}
tape_of = {scan.pid: tape for tape, scan in scans.items()}
ended, spells = {}, {tape: [] for tape in tapes}
holder, since = None, None
while len(ended) < len(tapes):
    now = time.perf_counter()
    try:
        with open(note) as text:
            named = tape_of.get(int(text.read().split()[0]))
    except (OSError, ValueError, IndexError):
        named = None
    if named != holder:
        if holder:
            spells[holder].append(now - since)
        holder, since = named, now
    for tape, scan in scans.items():
        if tape not in ended and scan.poll() is not None:
            ended[tape] = now - begun
    time.sleep(0.001)
if holder:
    spells[holder].append(time.perf_counter() - since)
at_once_total = time.perf_counter() - begun
for tape, scan in scans.items():
    finish(tape, scan)
    if listing(home, tape) != listed[tape]:
        sys.exit(f"{tape} lists otherwise after the scans at once")

print(f"{'tape':8} {'files':>8} {'alone':>8} {'at once':>8} {'lock held':>10} {'spells':>6} {'longest':>8}")
for tape in tapes:
    held = spells[tape]
    print(f"{tape:8} {listed[tape][0]:>8} {serial[tape]:>7.2f}s {ended[tape]:>7.2f}s {sum(held):>9.3f}s "
          f"{len(held):>6} {max(held, default=0):>7.3f}s")
print(f"all four: one after the other {serial_total:.2f} s, at once {at_once_total:.2f} s; "
      "every scan succeeded and each tape lists alike")
PY
