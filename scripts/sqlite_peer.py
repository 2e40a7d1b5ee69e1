#!/usr/bin/python3
"""The SQLite peer of `make bench` (bench/peers_bench.cpp runs it in the same run).

  sqlite_peer.py build EXPORT.bin PEER.sqlite
      loads the companies' searched fields and the region and industry memberships that
      peers_bench exported from a demo database into an SQLite file: one row a company,
      the memberships in tables keyed (key, ord) WITHOUT ROWID, i.e. covering indexes on
      the searched keys.
  sqlite_peer.py query PEER.sqlite QUERIES.json RESULTS.json [REPEAT]
      runs every query REPEAT times (default 5) on one connection and writes, for each,
      the number of rows found and the best time in milliseconds.

Texts are the database's GBK bytes, stored as BLOBs and compared byte for byte (instr on
BLOBs), as the program compares them.
"""
import json
import os
import sqlite3
import struct
import sys
import time

FIELDS = ["company_name", "reg_company_name", "address", "main_industry", "main_products",
          "mobile1", "mobile2", "mobile3", "phone1", "phone2", "phone3", "fax1", "fax2", "fax3"]
RANGES = [["main_industry", "main_products"], ["address"], ["company_name", "reg_company_name"],
          ["mobile1", "mobile2", "mobile3"], ["phone1", "phone2", "phone3"], ["fax1", "fax2", "fax3"]]


class Export:
    """Reads the export in order: the companies, then the region and industry memberships."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:7] != b"ZPEER1\n":
            raise SystemExit("not a peer export: " + path)
        self.at = 7

    def u(self, fmt):
        v = struct.unpack_from(fmt, self.data, self.at)
        self.at += struct.calcsize(fmt)
        return v[0]

    def text(self):
        n = self.u("<H")
        self.at += n
        return self.data[self.at - n:self.at]

    def companies(self):
        for ord_ in range(self.u("<I")):
            record_no = self.u("<I")
            values = [self.text() for _ in range(len(FIELDS) + 1)]
            digits = values.pop().decode("ascii")
            yield (ord_, record_no, *values, digits)

    def members(self):
        for _ in range(self.u("<I")):
            key = self.text()
            m = self.u("<I")
            ords = struct.unpack_from("<%dI" % m, self.data, self.at)
            self.at += 4 * m
            for o in ords:
                yield (key, o)


def build(export, out):
    source = Export(export)
    tmp = out + ".part"
    if os.path.exists(tmp):
        os.remove(tmp)
    db = sqlite3.connect(tmp)
    db.execute("PRAGMA journal_mode=OFF")
    db.execute("PRAGMA synchronous=OFF")
    db.execute("CREATE TABLE company (ord INTEGER PRIMARY KEY, record_no INTEGER, %s, digits TEXT)"
               % ", ".join("%s BLOB" % f for f in FIELDS))
    db.executemany("INSERT INTO company VALUES (%s)" % ", ".join(["?"] * (len(FIELDS) + 3)), source.companies())
    for name in ("region", "industry"):
        db.execute("CREATE TABLE %s (key BLOB, ord INTEGER, PRIMARY KEY (key, ord)) WITHOUT ROWID" % name)
        db.executemany("INSERT OR IGNORE INTO %s VALUES (?, ?)" % name, source.members())
    db.commit()
    db.execute("ANALYZE")
    db.close()
    os.replace(tmp, out)


def run_query(db, q):
    kind = q["kind"]
    if kind == "quick":
        ords = [r[0] for r in db.execute(
            "SELECT ord FROM region WHERE key = ? INTERSECT SELECT ord FROM industry WHERE key = ? ORDER BY ord",
            (bytes.fromhex(q["province"]), bytes.fromhex(q["major"])))]
        first = ords[:30]
        page = db.execute("SELECT * FROM company WHERE ord IN (%s) ORDER BY ord" % ",".join("?" * len(first)),
                          first).fetchall() if first else []
        return len(ords) if len(page) == len(first) else -1
    if kind == "keyword":
        fields = RANGES[q["range"]]
        keyword = bytes.fromhex(q["keyword"])
        where = " OR ".join("instr(c.%s, ?1) > 0" % f for f in fields)
        rows = db.execute("SELECT c.ord FROM region r JOIN company c ON c.ord = r.ord "
                          "WHERE r.key = ?2 AND (%s) ORDER BY r.ord" % where,
                          (keyword, bytes.fromhex(q["province"]))).fetchall()
        return len(rows)
    if kind == "number":
        rows = db.execute("SELECT ord FROM company WHERE instr(digits, ?) > 0 ORDER BY ord",
                          (q["digits"],)).fetchall()
        return len(rows)
    raise SystemExit("unknown query kind " + kind)


def query(peer, queries_path, results_path, repeat):
    db = sqlite3.connect(peer)
    queries = json.load(open(queries_path))
    results = {}
    for q in queries:
        run_query(db, q)  # warm the cache
        best, count = None, None
        for _ in range(repeat):
            t = time.perf_counter()
            count = run_query(db, q)
            ms = (time.perf_counter() - t) * 1000.0
            best = ms if best is None or ms < best else best
        results[q["name"]] = {"count": count, "ms": best}
    json.dump(results, open(results_path, "w"), indent=1)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "build":
        build(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 5 and sys.argv[1] == "query":
        query(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]) if len(sys.argv) > 5 else 5)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
