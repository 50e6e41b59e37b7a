#!/usr/bin/env python3
"""Sweeps MXF files of two writers, each plain and with one writer's quirk or one kind of damage in its header
metadata, each on a Tedial tape between two sound copies of itself, at 512-byte and 64 KiB blocks, with
"Scan File Sizes=1". The writers: ffmpeg (OP1a MPEG-2, pipe output, D-10, DNxHD, ProRes, JPEG 2000, H.264, DV,
OP-Atom video and audio) and GStreamer's mxfmux (JPEG 2000 with audio, PCM, A-law, pipe output).

Each edited file is expected either to be named and dated as its writer gave it (its sound copy's name and
date, exit 0, restored byte for byte: its exact size, or its whole blocks where no footer is found within
two blocks of its end) or to be damaged (its default name, no date,
its whole blocks, exit 1). Prints one line for each case that is not as expected and a count by edit; with
--json the outcome of every case is written out, and with --compare an earlier such file is read and every
case that it named as its writer gave it (or 0/.mxf, with its date) and this run names otherwise, or not at
all, is listed. With --oracles each edited file is also shown to MediaInfo and ffprobe, and the cases where
they do not agree with the expectation (a duration and the sound copy's encoded date for a file to name, no
duration for a damaged one) are counted.

Usage: tedial_header_sweep.py [--reelfs REELFS] [--plugins DIR] [--json OUT] [--compare EARLIER] [--oracles]
       (REELFS defaults to build/dev/bin/reelfs; --plugins sets REELFS_PLUGINS; needs ffmpeg and
       gst-launch-1.0 with mxfmux and openjpegenc)"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

FILL = bytes.fromhex("060e2b34010101020301021001000000")
PRIMER = bytes.fromhex("060e2b34020501010d01020101050100")
PREFACE = bytes.fromhex("060e2b34025301010d01010101012f00")
IDENTIFICATION = bytes.fromhex("060e2b34025301010d01010101013000")
STORAGE = bytes.fromhex("060e2b34025301010d01010101011800")
TRACK = bytes.fromhex("060e2b34025301010d01010101013b00")
ESSENCE = bytes.fromhex("060e2b34010201010d01030115010500")
BLOCKS = (512, 65536)


def ber_at(data, at):
    """The length and the number of its bytes at `at`."""
    first = data[at]
    if first < 0x80:
        return first, 1
    count = first & 0x7F
    return int.from_bytes(data[at + 1:at + 1 + count], "big"), 1 + count


def item_end(data, at):
    length, size = ber_at(data, at + 16)
    return at + 16 + size + length


def ber(length, size=4):
    return bytes([0x80 | (size - 1)]) + length.to_bytes(size - 1, "big")


def klv(key, value):
    return key + ber(len(value)) + value


class Layout:
    """Where a file's header partition pack, HeaderByteCount and header metadata items lie."""

    def __init__(self, data):
        self.data = data
        _, size = ber_at(data, 16)
        self.value = 16 + size
        self.count_at = self.value + 32
        self.footer_at = self.value + 24
        self.pack_end = item_end(data, 0)
        self.start = self.pack_end
        if data[self.start:self.start + 16] == FILL:
            self.start = item_end(data, self.start)
        # The items up to what is never header metadata (the count of some files is 0).
        self.items = []
        at = self.start
        while at + 17 <= len(data):
            key = data[at:at + 16]
            if key[4] == 0x02 and key[8:13] == bytes.fromhex("0d01020101") and key[13] != 0x05:
                break
            if key[8:12] == bytes.fromhex("0d010301"):
                break
            self.items.append(at)
            at = item_end(data, at)
        self.end = at

    def count(self):
        return int.from_bytes(self.data[self.count_at:self.count_at + 8], "big")

    def first(self, key):
        return next(at for at in self.items if self.data[at:at + 16] == key)

    def sets(self):
        return [at for at in self.items if self.data[at + 4] == 0x02 and self.data[at:at + 16] != PRIMER]


def with_count(data, count):
    layout = Layout(data)
    return data[:layout.count_at] + count.to_bytes(8, "big") + data[layout.count_at + 8:]


def replaced(data, at, new):
    return data[:at] + new + data[at + len(new):]


def set_item(data, set_at, tag):
    """Where the value of the local item `tag` of the set at `set_at` begins, and its length."""
    length, size = ber_at(data, set_at + 16)
    at = set_at + 16 + size
    end = at + length
    while at + 4 <= end:
        item_tag = int.from_bytes(data[at:at + 2], "big")
        item_length = int.from_bytes(data[at + 2:at + 4], "big")
        if item_tag == tag:
            return at + 4, item_length
        at += 4 + item_length
    raise KeyError(tag)


def spliced(data, at, remove, new):
    """The file with `remove` bytes at `at` replaced by `new`; the partitions that move are found where
    they moved to (the offsets in every partition pack and the random index pack follow them), and the
    header partition pack's count follows where the change lies within it."""
    layout = Layout(data)
    out = bytearray(data[:at] + new + data[at + remove:])
    moved = len(new) - remove

    def follow(offset_at):
        offset = int.from_bytes(out[offset_at:offset_at + 8], "big")
        if offset >= at + remove:
            out[offset_at:offset_at + 8] = (offset + moved).to_bytes(8, "big")

    pos = 0
    while pos + 17 <= len(out):
        key = bytes(out[pos:pos + 16])
        end = item_end(out, pos)
        value = end - ber_at(out, pos + 16)[0]
        if key[:13] == bytes.fromhex("060e2b34020501010d01020101") and key[13] in (2, 3, 4):
            for field in (8, 16, 24):
                follow(value + field)
        elif key[:14] == bytes.fromhex("060e2b34020501010d0102010111"):
            for entry in range(value + 4, end - 4, 12):
                follow(entry)
        pos = end
    out = bytes(out)
    if layout.count() and layout.start <= at < layout.start + layout.count():
        out = with_count(out, layout.count() + moved)
    return out


def with_grown_set(data, set_at, extra):
    """The set at `set_at` given `extra` more bytes of items at its end, in a 4-byte BER length."""
    length, size = ber_at(data, set_at + 16)
    return spliced(data, set_at + 16, size + length, ber(length + len(extra)) +
                   data[set_at + 16 + size:set_at + 16 + size + length] + extra)


def aligned_before(data, key, block):
    """The file cut where the first set of `key` begins, a fill put in front of that set so that the cut
    falls at the end of a block."""
    layout = Layout(data)
    at = layout.first(key)
    need = (-(at + 20)) % block
    return data[:at] + klv(FILL, bytes(need))


def edits(name, data):
    """(edit, expected, bytes) for each edit that applies to the file."""
    layout = Layout(data)
    count = layout.count()
    start, items = layout.start, layout.items
    out = []

    def add(edit, expected, edited):
        out.append((edit, expected, edited))

    add("plain", "named", data)
    # The quirks of whole header metadata.
    preface = layout.first(PREFACE)
    labels, _ = set_item(data, preface, 0x3B0A)
    add("batch count one more", "named", replaced(data, labels + 3, bytes([data[labels + 3] + 1])))
    add("batch item size 17", "named", replaced(data, labels + 7, bytes([17])))
    add("tag the primer lacks", "named",
        with_grown_set(data, layout.first(IDENTIFICATION), bytes.fromhex("7f010002abcd")))
    if count:
        if start != layout.pack_end:
            add("count of the leading fill too", "named", with_count(data, count + start - layout.pack_end))
        add("count 200 too large", "named", with_count(data, count + 200))
        last = layout.sets()[-1]
        add("count 30 inside the last set", "named", with_count(data, item_end(data, last) - 30 - start))
        if data[items[-1]:items[-1] + 16] == FILL:
            add("count into the trailing fill", "named", with_count(data, items[-1] + 20 - start))
        add("count 0", "named", with_count(data, 0))
        # Counts that end before sets that follow.
        add("count ending before the Preface", "named", with_count(data, preface - start))
        add("count ending before the Identification", "named",
            with_count(data, layout.first(IDENTIFICATION) - start))
        add("count ending before the ContentStorage", "named", with_count(data, layout.first(STORAGE) - start))
        add("count ending at the trailing fill", "named", with_count(data, item_end(data, last) - start))
    # Essence right after the header metadata, as where a writer puts no body partition pack before it:
    # the count (its own, and one that ends before the trailing fill) ends at it.
    after = layout.end
    if data[after + 13] == 0x03:
        body = item_end(data, after)
        if data[body:body + 16] == FILL:
            body = item_end(data, body)
        if data[body + 8:body + 12] == bytes.fromhex("0d010301"):
            essence = spliced(data, after, body - after, b"")
            add("essence after the header metadata", "named", essence)
            if count:
                last = layout.sets()[-1]
                add("count ending at the fill before essence", "named", with_count(essence, item_end(data, last) - start))
    # A dark set (of a private label) among the counted sets, and one after them that the count leaves out.
    dark = klv(bytes.fromhex("060e2b34025301010e0b010101010100"), bytes.fromhex("3c0a0010") + bytes(range(16)))
    add("a dark set among the sets", "named", spliced(data, layout.first(IDENTIFICATION), 0, dark))
    if count:
        last = layout.sets()[-1]
        add("a dark set after the counted sets", "named",
            with_count(spliced(data, item_end(data, last), 0, dark), item_end(data, last) - start))
    # A Preface without its ContentStorage reference is named by none.
    reference, _ = set_item(data, preface, 0x3B03)
    length, size = ber_at(data, preface + 16)
    value = data[preface + 16 + size:reference - 4] + data[reference + 16:item_end(data, preface)]
    add("a Preface without a ContentStorage reference", "0/.mxf",
        spliced(data, preface, item_end(data, preface) - preface, PREFACE + ber(len(value)) + value))
    # The primer: two fills before it with a count of 0, a count one less than its entries, 5 bytes
    # that no entry takes.
    primer = layout.first(PRIMER)
    fills = 1 if start != layout.pack_end else 2
    two = spliced(data, primer, 0, klv(FILL, bytes(8)) * fills)
    add("two fills before the primer, count 0", "named", with_count(two, 0))
    value = primer + 16 + ber_at(data, primer + 16)[1]
    entries = int.from_bytes(data[value:value + 4], "big")
    add("primer count one less", "named", replaced(data, value, (entries - 1).to_bytes(4, "big")))
    add("primer with 5 trailing bytes", "named", with_grown_set(data, primer, bytes(5)))
    length, size = ber_at(data, primer + 16)
    swallowing = (item_end(data, preface) - (primer + 16 + size)).to_bytes(size - 1, "big")
    add("primer whose length runs over the Preface", "named", replaced(data, primer + 17, swallowing))
    # The measurement: the item before the footer's index table segment runs into it.
    footer = int.from_bytes(data[layout.footer_at:layout.footer_at + 8], "big")
    at = footer
    while footer and item_end(data, at) + 17 <= len(data) and data[item_end(data, at) + 13] != 0x10:
        at = item_end(data, at)
    if footer and item_end(data, at) + 17 <= len(data):
        length, size = ber_at(data, at + 16)
        longer = length + 100 if size > 1 else min(length + 100, 0x7F)
        coded = longer.to_bytes(size - 1, "big") if size > 1 else bytes([longer])
        add("a footer item running into the index", "whole blocks", replaced(data, at + 16 + (size > 1), coded))
    # Damage.
    add("cut in the partition pack", "damaged", data[:40])
    add("cut in the primer", "damaged", data[:primer + 300])
    add("cut inside the sets", "damaged", data[:layout.first(STORAGE) + 30])
    add("cut inside the sets, count 0", "damaged", with_count(data[:layout.first(STORAGE) + 30], 0))
    add("cut after the sets", "damaged", data[:layout.sets()[-1] + (item_end(data, layout.sets()[-1])
                                                                      - layout.sets()[-1])])
    for block in BLOCKS:
        for key, where in ((STORAGE, "ContentStorage"), (TRACK, "Track")):
            cut = aligned_before(data, key, block)
            add(f"cut before the {where} at a {block}-byte block end, count 0", "damaged", with_count(cut, 0))
            add(f"cut before the {where} at a {block}-byte block end, own count", "damaged", cut)
    return out


def make_sources(work):
    quiet = ["-hide_banner", "-loglevel", "error", "-y"]
    out = ["-fflags", "+bitexact", "-metadata", "creation_time=2024-03-05T10:20:30Z"]
    video = ["-f", "lavfi", "-i", "testsrc=size=64x64:rate=25"]
    hd = ["-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25"]
    audio = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"]
    pcm = ["-c:a", "pcm_s16le"]
    dnxhd = ["-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"]
    ffmpeg = {
        "ffmpeg-op1a": video + audio + ["-t", "0.2", "-c:v", "mpeg2video"] + pcm + out + ["-f", "mxf"],
        "ffmpeg-pipe": video + audio + ["-t", "0.2", "-c:v", "mpeg2video"] + pcm + out + ["-f", "mxf"],
        "ffmpeg-d10": ["-f", "lavfi", "-i", "testsrc=size=720x608:rate=25"] + audio +
        ["-t", "0.04", "-vf", "setfield=tff", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-minrate", "30M",
         "-maxrate", "30M", "-b:v", "30M", "-bufsize", "1200000", "-rc_init_occupancy", "1200000", "-g", "1",
         "-flags", "+ildct+low_delay", "-intra_vlc", "1", "-non_linear_quant", "1", "-ps", "1", "-qmin", "1",
         "-qmax", "3", "-top", "1", "-dc", "10", "-ac", "2"] + pcm + out + ["-f", "mxf_d10"],
        "ffmpeg-dnxhd": hd + audio + ["-t", "0.04"] + dnxhd + pcm + out + ["-f", "mxf"],
        "ffmpeg-prores": video + audio + ["-t", "0.2", "-c:v", "prores"] + pcm + out + ["-f", "mxf"],
        "ffmpeg-jpeg2000": video + audio + ["-t", "0.2", "-c:v", "jpeg2000"] + pcm + out + ["-f", "mxf"],
        "ffmpeg-h264": video + audio + ["-t", "0.2", "-c:v", "libx264"] + pcm + out + ["-f", "mxf"],
        "ffmpeg-dv": ["-f", "lavfi", "-i", "testsrc=size=720x576:rate=25"] + audio +
        ["-t", "0.08", "-c:v", "dvvideo", "-pix_fmt", "yuv420p"] + pcm + out + ["-f", "mxf"],
        "ffmpeg-opatom-video": hd + ["-t", "0.04"] + dnxhd + out + ["-f", "mxf_opatom"],
        "ffmpeg-opatom-audio": audio + ["-t", "0.2", "-ac", "1"] + pcm + out + ["-f", "mxf_opatom"],
    }
    files = {}
    for name, args in ffmpeg.items():
        path = os.path.join(work, name + ".mxf")
        if name.endswith("pipe"):
            with open(path, "wb") as sink:
                subprocess.run(["ffmpeg"] + quiet + args + ["-"], check=True, stdout=sink)
        else:
            subprocess.run(["ffmpeg"] + quiet + args + [path], check=True)
        files[name] = open(path, "rb").read()
    j2k = "videotestsrc num-buffers=5 ! video/x-raw,width=64,height=64,framerate=25/1 ! openjpegenc ! m."
    mono = "audiotestsrc num-buffers=10 samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=1,format=S16LE"
    gst = {
        "gstreamer-jpeg2000": f"{j2k} {mono} ! m.",
        "gstreamer-pcm": "audiotestsrc num-buffers=10 samplesperbuffer=960 ! "
                         "audio/x-raw,rate=48000,channels=2,format=S16LE ! m.",
        "gstreamer-alaw": "audiotestsrc num-buffers=10 samplesperbuffer=800 ! audio/x-raw,rate=8000,channels=1 ! "
                          "alawenc ! m.",
        "gstreamer-pipe": f"{j2k} {mono} ! m.",
    }
    for name, sources in gst.items():
        path = os.path.join(work, name + ".mxf")
        if name.endswith("pipe"):
            # Written to a pipe, the muxer cannot go back to finish its header.
            command = f"gst-launch-1.0 -q mxfmux name=m ! fdsink fd=1 {sources} | cat > {path}"
        else:
            command = f"gst-launch-1.0 -q mxfmux name=m ! filesink location={path} {sources}"
        subprocess.run(command, shell=True, check=True, stderr=subprocess.DEVNULL)
        files[name] = open(path, "rb").read()
    return files


class Scanner:
    def __init__(self, reelfs, plugins, work):
        self.reelfs = reelfs
        self.env = dict(os.environ)
        if plugins:
            self.env["REELFS_PLUGINS"] = plugins
            self.env["LD_LIBRARY_PATH"] = os.path.join(os.path.dirname(plugins), "lib")
        self.env["TZ"] = "UTC"
        self.work = work
        self.label = os.path.join(work, "label")
        with open(self.label, "w") as out:
            out.write("554362111000\nA\nB\nSweep\nD\n25/12/2020 10:30\n")
        self.runs = 0

    def run(self, *args, home):
        return subprocess.run([self.reelfs, "--home", home] + list(args), env=self.env, capture_output=True)

    def scan(self, sound, edited, block):
        """The listing of the edited file on a tape between two sound copies, the scan's exit status and
        standard error, and whether it restores byte for byte (None when not named)."""
        self.runs += 1
        case = os.path.join(self.work, f"case{self.runs}")
        os.makedirs(case)
        home = os.path.join(case, "home")
        os.makedirs(home)
        with open(os.path.join(home, "reelfs.ini"), "w") as ini:
            ini.write("[MXFREELFS]\nScan File Sizes=1\n")
        paths = []
        for i, data in enumerate((sound, edited, sound)):
            path = os.path.join(case, f"f{i}.mxf")
            with open(path, "wb") as out:
                out.write(data)
            paths.append(path)
        tape = os.path.join(case, "t.tap")
        subprocess.run([self.reelfs, "mktape", "-b", str(block), "-o", tape, self.label] + paths,
                       env=self.env, check=True, capture_output=True)
        scan = self.run("-v", "scan", tape, home=home)
        listing = self.run("ls", tape, "-l", home=home).stdout.decode()
        position = 2 + (len(sound) + block - 1) // block + 1
        line = next((row.split("\t") for row in listing.splitlines() if row.split("\t")[2] == str(position)),
                    None)
        result = {"exit": scan.returncode, "err": scan.stderr.decode()}
        if line:
            result.update(size=int(line[0]), date=line[1], path=line[-1])
            restored = os.path.join(case, "restored")
            done = self.run("restore", tape, line[-1], "--at", str(position), "-o", restored, home=home)
            back = open(restored, "rb").read() if done.returncode == 0 else b""
            # Byte for byte, or with the zeros that pad its last block where its size is not measured.
            whole = (len(edited) + block - 1) // block * block
            result["restored"] = back == edited or back == edited + bytes(whole - len(edited))
        shutil.rmtree(case)
        return result


def peers(path):
    """The encoded date and duration MediaInfo gives, and the duration ffprobe gives (empty where none)."""
    info = subprocess.run(["mediainfo", "--Inform=General;%Encoded_Date%|%Duration%", path],
                          capture_output=True, text=True).stdout.strip().split("|")
    probe = subprocess.run(["ffprobe", "-v", "quiet", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                           capture_output=True, text=True).stdout.strip()
    return info[0], info[-1], probe if probe not in ("", "N/A") else ""


def outcome(result, reference, edited, block):
    """named (as the writer gave it), 0/.mxf (with its date), default (damaged or unnamed), or what else it
    was."""
    if "path" not in result:
        return "missing"
    if result["path"] == reference["path"] and result["date"] == reference["date"]:
        return "named"
    if result["path"] == "0/.mxf" and result["date"] == reference["date"]:
        return "0/.mxf"
    if re.fullmatch(r"0/\d{8}\.dat", result["path"]):
        return "default"
    return "named otherwise"


def as_expected(expected, result, reference, edited, block):
    got = outcome(result, reference, edited, block)
    whole = (len(edited) + block - 1) // block * block
    if expected == "0/.mxf":
        return got == expected and result["exit"] == 0 and result["restored"]
    if expected != "damaged":
        return (got == "named" and result["exit"] == 0 and result["restored"] and
                (expected == "named" or result["size"] == whole))
    return got == "default" and result["date"] == "-" and result["size"] == whole and result["exit"] == 1


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reelfs", default=os.path.join(top, "build", "dev", "bin", "reelfs"))
    parser.add_argument("--plugins")
    parser.add_argument("--json")
    parser.add_argument("--compare")
    parser.add_argument("--oracles", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tedial-sweep.")
    try:
        files = make_sources(work)
        scanner = Scanner(args.reelfs, args.plugins, work)
        results = {}
        by_edit = {}
        disagreeing = []
        for name, data in files.items():
            for block in BLOCKS:
                reference = scanner.scan(data, data, block)
                for edit, expected, edited in edits(name, data):
                    if "block end" in edit and f"at a {block}-byte" not in edit:
                        continue
                    if args.oracles and block == BLOCKS[0] and expected != "0/.mxf":
                        path = os.path.join(work, "oracle.mxf")
                        with open(path, "wb") as out:
                            out.write(edited)
                        date, info, probe = peers(path)
                        sound_date = peers(os.path.join(work, name + ".mxf"))[0]
                        named = date == sound_date and info != "" and probe != ""
                        if named != (expected != "damaged") or (expected == "damaged" and (info or probe)):
                            disagreeing.append(f"{name} {edit}: MediaInfo {date} {info}, ffprobe {probe}")
                    result = scanner.scan(data, edited, block)
                    good = as_expected(expected, result, reference, edited, block)
                    key = f"{name} {block} {edit}"
                    results[key] = {"expected": expected, "good": good,
                                    "outcome": outcome(result, reference, edited, block),
                                    "exit": result["exit"]}
                    tally = by_edit.setdefault(edit, [0, 0])
                    tally[0] += good
                    tally[1] += 1
                    if not good:
                        print(f"{key}: expected {expected}, got {results[key]['outcome']} "
                              f"{result.get('path', '')} {result.get('date', '')} {result.get('size', '')} "
                              f"exit {result['exit']}; {result['err'].strip().splitlines()[-1:]}")
        print()
        for edit, (good, all_) in by_edit.items():
            print(f"{good:4d} of {all_:4d} as expected: {edit}")
        total = sum(r["good"] for r in results.values())
        print(f"{total} of {len(results)} cases as expected")
        if args.oracles:
            print(f"{len(disagreeing)} edited files that MediaInfo or ffprobe read otherwise than expected")
            for line in disagreeing:
                print(f"  {line}")
        if args.json:
            with open(args.json, "w") as out:
                json.dump(results, out, indent=1)
        if args.compare:
            earlier = json.load(open(args.compare))
            for damaged in (False, True):
                lost = [key for key, r in earlier.items()
                        if r["outcome"] in ("named", "0/.mxf") and r["exit"] == 0 and key in results and
                        (r["expected"] == "damaged") == damaged and
                        (results[key]["outcome"], results[key]["exit"]) not in ((r["outcome"], 0), ("named", 0))]
                kind = "damaged files" if damaged else "files that are not damaged"
                print(f"{len(lost)} cases of {kind} named as before by the earlier run and not by this one")
                for key in lost:
                    print(f"  {key}: now {results[key]['outcome']}, exit {results[key]['exit']}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
