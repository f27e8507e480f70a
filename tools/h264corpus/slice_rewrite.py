#!/usr/bin/env python3
"""Rewrites the deblocking fields of the slice headers of a baseline Annex B stream (CAVLC, POC type 2,
no reordering) so that slices of one picture alternate disable_deblocking_filter_idc 2 and 0 with
different offsets: a stream whose per-slice deblocking ffmpeg decodes as the reference."""
import sys


class Bits:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3] if (self.pos >> 3) < len(self.data) else 0
            v = (v << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        z = 0
        while self.u(1) == 0:
            z += 1
        return (1 << z) - 1 + self.u(z)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)


class Writer:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        self.bits += [(v >> (n - 1 - i)) & 1 for i in range(n)]

    def ue(self, v):
        n = (v + 1).bit_length()
        self.u(n - 1, 0)
        self.u(n, v + 1)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)


def unescape(b):
    out, zeros = bytearray(), 0
    for x in b:
        if zeros >= 2 and x == 3:
            zeros = 0
            continue
        out.append(x)
        zeros = zeros + 1 if x == 0 else 0
    return bytes(out)


def escape(b):
    out, zeros = bytearray(), 0
    for x in b:
        if zeros >= 2 and x <= 3:
            out.append(3)
            zeros = 0
        out.append(x)
        zeros = zeros + 1 if x == 0 else 0
    return bytes(out)


def split(data):
    starts, i = [], 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        while e > s and data[e - 1] == 0:
            e -= 1
        yield data[s:e]


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print("usage: slice_rewrite.py IN.264 OUT.264\n" + __doc__.strip())
        return
    if len(sys.argv) != 3:
        sys.exit("usage: slice_rewrite.py IN.264 OUT.264 (--help for more)")
    data = open(sys.argv[1], "rb").read()
    out = bytearray()
    log2_frame_num, slice_index = 4, 0
    for nal in split(data):
        t, ref = nal[0] & 31, (nal[0] >> 5) & 3
        if t == 7:
            r = Bits(unescape(nal[1:]))
            profile = r.u(8); r.u(16); r.ue()
            assert profile == 66, "baseline streams only"
            log2_frame_num = r.ue() + 4
            assert r.ue() == 2, "POC type 2 only"
        if t in (1, 5):
            rbsp = unescape(nal[1:])
            r, w = Bits(rbsp), Writer()
            first_mb = r.ue(); w.ue(first_mb)
            if first_mb == 0:
                slice_index = 0
            st = r.ue(); w.ue(st)
            w.ue(r.ue())                                   # pic_parameter_set_id
            w.u(log2_frame_num, r.u(log2_frame_num))       # frame_num
            if t == 5:
                w.ue(r.ue())                               # idr_pic_id
            if st % 5 == 0:
                f = r.u(1); w.u(1, f)                      # num_ref_idx_active_override_flag
                if f:
                    w.ue(r.ue())
                f = r.u(1); w.u(1, f)                      # ref_pic_list_reordering_flag_l0
                assert not f, "no reordering"
            if ref:
                if t == 5:
                    w.u(2, r.u(2))
                else:
                    f = r.u(1); w.u(1, f)
                    assert not f, "no adaptive marking"
            w.se(r.se())                                   # slice_qp_delta
            idc = r.ue()
            if idc != 1:
                r.se(); r.se()
            new_idc = 2 if slice_index % 2 == 0 else 0
            w.ue(new_idc)
            w.se(slice_index % 3 - 1)                      # alpha offset div2: -1, 0, 1
            w.se(1 - slice_index % 3)                      # beta offset div2
            slice_index += 1
            total = len(rbsp) * 8
            while r.pos < total:
                w.u(1, r.u(1))
            while w.bits and w.bits[-1] == 0:              # drop the old alignment, keep the stop bit
                w.bits.pop()
            while len(w.bits) % 8:
                w.bits.append(0)
            body = bytes(int("".join(map(str, w.bits[i:i + 8])), 2) for i in range(0, len(w.bits), 8))
            nal = bytes([nal[0]]) + escape(body)
        out += b"\x00\x00\x00\x01" + nal
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
