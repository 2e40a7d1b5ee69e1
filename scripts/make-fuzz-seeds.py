#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus (fuzz/corpus/<target>/) from a small demo database.

Usage: make-fuzz-seeds.py DEMO_DB_FOLDER
Seeds hold plain (unscrambled) bytes: the fuzz targets scramble what they write, except the
advertisement body, which arrives scrambled with the advertisement key as from the server.
"""
import os
import struct
import sys

FILE_KEY = 0x5A  # the file scrambling key setting
AD_KEY = 0xA7    # the advertisement key setting


def plain(path):
    return bytes(b ^ FILE_KEY for b in open(path, "rb").read())


def put(target, name, data):
    d = os.path.join("fuzz", "corpus", target)
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, name), "wb").write(data)


def pair(a, b):
    return struct.pack("<H", len(a)) + a + b


def gbk(s):
    return s.encode("gbk")


def main():
    db = sys.argv[1]
    cfg = os.path.join(db, "config")
    put("description", "demo.dcp", plain(os.path.join(cfg, "10200.dcp")))
    cmn = plain(os.path.join(cfg, "10200.cmn"))[20:20 + 12 * 40]
    put("locator_file", "demo.cmn", b"cmn\0" + struct.pack("<IIiI", 1, 20 + len(cmn), len(cmn) // 12, 20) + cmn)
    locs = b"".join(struct.pack("<IIhh", 11000001 + i, i * 6176, 0, 1) for i in range(3))
    put("locator_file", "three.cmn", b"cmn\0" + struct.pack("<IIiI", 1, 20 + len(locs), 3, 20) + locs)
    put("catalogue", "demo.cat", plain(os.path.join(cfg, "cat.dat")))
    cki, cib = plain(os.path.join(cfg, "10200.cki")), plain(os.path.join(cfg, "10200.cib"))
    # A few keys and the blocks they point at keep the seed small.
    n = min(8, struct.unpack_from("<i", cki, 12)[0])
    entries = cki[16:16 + 40 * n]
    end = max(struct.unpack_from("<II", entries, 40 * i + 32)[0] + struct.unpack_from("<II", entries, 40 * i + 32)[1]
              for i in range(n)) if n else 0
    put("key_table", "demo.pair", pair(cki[:12] + struct.pack("<i", n) + entries, cib[:end]))

    names = ["重要客户", "普通客户", "潜在客户", "竞争对手", "黑名单"]
    table = b"".join(gbk(x).ljust(32, b"\0") + struct.pack("<ii", 0, 0) for x in names)
    default = b"123\0" + struct.pack("<iiii", 1, 220, 5, 20) + table
    put("user_data", "default.pair", pair(default, default))
    entry = struct.pack("<IIhh", 11000001, 0, 0, 1)
    table2 = gbk("重要客户").ljust(32, b"\0") + struct.pack("<ii", 60, 2) + b""
    one = b"123\0" + struct.pack("<iiii", 1, 20 + 40 + 24, 1, 20) + table2 + entry + struct.pack("<IIhh", 11000002, 6176, 0, 1)
    put("user_data", "entries.pair", pair(one, default))

    def mentry(prev_off, prev_len, rec, off, note, status):
        head = struct.pack("<iiIiii", prev_off, prev_len, rec, off, 44 + len(note), status)
        head += struct.pack("<hBBBBB", 2026, 12, 18, 23, 59, 58) + b"\0" * 13
        return head + note
    e1 = mentry(-1, 0, 11000001, 0, gbk("第一次通话\r\n回电"), 1)
    e2 = mentry(0, len(e1), 11000001, len(e1), gbk("第二次"), 6)
    index = struct.pack("<ii", len(e1), len(e2)) + struct.pack("<ii", -1, 0) + struct.pack("<ii", 0, 0)
    put("marketing", "two-versions.pair", pair(index, e1 + e2))

    site = b"http://www.example.com"
    texts = [gbk("[点击查看]Zorvik助您轻松管理数百万客户!"), gbk("[点击查看]Dunmere竭诚为千万中小企业服务!")]
    img = bytearray(552)
    struct.pack_into("<II", img, 0, 552, 2)
    for i in range(2):
        struct.pack_into("<IIII", img, 8 + 144 * i, 1, 1, 296 + 128 * i, 128)
        img[8 + 144 * i + 16:8 + 144 * i + 16 + len(site)] = site
        img[296 + 128 * i:296 + 128 * i + len(texts[i])] = texts[i]
    put("ad_image", "default.img", bytes(b ^ AD_KEY for b in img))


if __name__ == "__main__":
    main()
