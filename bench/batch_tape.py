#!/usr/bin/env python3
# Writes to standard output a TAR archive of COUNT members NAME/dDDDD/fNNNNNNN.txt, each holding "file N",
# one after another and all of one time, as archives of a batch made in one second are: tapes made of
# them ask for one volume number.
# Usage: bench/batch_tape.py NAME COUNT | reelfs mktape -o NAME.tap /dev/stdin
import sys

tape, count = sys.argv[1], int(sys.argv[2])
out = sys.stdout.buffer
template = bytearray(512)
for offset, width, text in ((100, 8, b"0000644"), (108, 8, b"0001750"), (116, 8, b"0001750"),
                            (136, 12, b"14036030710"), (156, 1, b"0"), (257, 6, b"ustar"), (263, 2, b"00")):
    template[offset:offset + width] = text.ljust(width, b"\0")
pieces = []
for n in range(count):
    name, data = f"{tape}/d{n // 1000:04}/f{n:07}.txt".encode(), f"file {n}\n".encode()
    header = bytearray(template)
    header[:len(name)] = name
    header[124:136] = b"%011o\0" % len(data)
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    pieces += [bytes(header), data.ljust(512, b"\0")]
    if len(pieces) >= 4096:
        out.write(b"".join(pieces))
        pieces = []
out.write(b"".join(pieces) + bytes(1024))
