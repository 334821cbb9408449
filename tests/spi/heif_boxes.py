#!/usr/bin/env python3
"""Edits the item boxes of a HEIF file (HEIC or AVIF), for the HEIF plug-in's test files:

  heif_boxes.py grid IN OUT COLUMNS ROWS WIDTH HEIGHT [PROPERTY...]
      IN holds COLUMNS x ROWS pictures of one size (heif-enc with several inputs);
      OUT has them as the hidden tiles, row by row, of a WIDTH x HEIGHT grid that is
      the primary picture, as a phone stores its photographs, with the PROPERTYs after
      the grid's size.
  heif_boxes.py add IN OUT PROPERTY...      the PROPERTYs after the primary's others
  heif_boxes.py size-last IN OUT            the primary's size after its other properties
  heif_boxes.py size IN OUT WIDTH HEIGHT    the primary's size replaced
  heif_boxes.py tile-size IN OUT WIDTH HEIGHT   the first tile's size replaced
  heif_boxes.py alpha-size IN OUT           the alpha item's size removed
  heif_boxes.py thumbnail-primary IN OUT    the primary item the thumbnail

A PROPERTY is irot:QUARTER_TURNS, imir:AXIS or clap:WN/WD,HN/HD,HON/HOD,VON/VOD.
The file is written anew: its items' data in one 'mdat' after the 'meta' box.
"""
import struct
import sys


def boxes(data, start=0, end=None):
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack_from(">I4s", data, at)
        header = 8
        if size == 1:
            size = struct.unpack_from(">Q", data, at + 8)[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind.decode("latin-1"), data[at + header:at + size]
        at += size


def box(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind.encode("latin-1")) + body


def full(kind, version, flags, body):
    return box(kind, struct.pack(">I", version << 24 | flags) + body)


def read_int(data, at, size):
    return int.from_bytes(data[at:at + size], "big"), at + size


class Heif:
    def __init__(self, data):
        self.ftyp = b""
        self.other = []      # meta children kept as they are (hdlr, dinf)
        self.items = {}      # id -> dict(infe=body, data=bytes)
        self.order = []
        self.props = []      # property boxes
        self.assoc = {}      # id -> [(essential, index from 0)]
        self.refs = []       # (type, from, [to])
        self.primary = None
        meta = None
        for kind, body in boxes(data):
            if kind == "ftyp":
                self.ftyp = box(kind, body)
            elif kind == "meta":
                meta = body
        idat = b""
        locations = {}
        for kind, body in boxes(meta, 4):
            if kind in ("hdlr", "dinf"):
                self.other.append(box(kind, body))
            elif kind == "pitm":
                self.primary = struct.unpack_from(">H" if body[0] == 0 else ">I", body, 4)[0]
            elif kind == "iinf":
                start = 6 if body[0] == 0 else 8
                for k, infe in boxes(body, start):
                    v = infe[0]
                    item_id = struct.unpack_from(">H" if v == 2 else ">I", infe, 4)[0]
                    self.items[item_id] = {"infe": infe, "data": b""}
                    self.order.append(item_id)
            elif kind == "iprp":
                for k, b in boxes(body):
                    if k == "ipco":
                        self.props = [box(pk, pb) for pk, pb in boxes(b)]
                    elif k == "ipma":
                        version, flags = b[0], int.from_bytes(b[1:4], "big")
                        at = 4
                        count, at = read_int(b, at, 4)
                        for _ in range(count):
                            item_id, at = read_int(b, at, 2 if version < 1 else 4)
                            n, at = read_int(b, at, 1)
                            entries = []
                            for _ in range(n):
                                v, at = read_int(b, at, 2 if flags & 1 else 1)
                                bits = 15 if flags & 1 else 7
                                entries.append((v >> bits, (v & ((1 << bits) - 1)) - 1))
                            self.assoc[item_id] = entries
            elif kind == "iref":
                idb = 2 if body[0] == 0 else 4
                for k, b in boxes(body, 4):
                    at = 0
                    frm, at = read_int(b, at, idb)
                    n, at = read_int(b, at, 2)
                    to = []
                    for _ in range(n):
                        t, at = read_int(b, at, idb)
                        to.append(t)
                    self.refs.append((k, frm, to))
            elif kind == "idat":
                idat = body
            elif kind == "iloc":
                version = body[0]
                sizes = struct.unpack_from(">H", body, 4)[0]
                osz, lsz, bsz = sizes >> 12, sizes >> 8 & 15, sizes >> 4 & 15
                isz = sizes & 15 if version >= 1 else 0
                at = 6
                count, at = read_int(body, at, 2 if version < 2 else 4)
                for _ in range(count):
                    item_id, at = read_int(body, at, 2 if version < 2 else 4)
                    method = 0
                    if version >= 1:
                        method, at = read_int(body, at, 2)
                        method &= 15
                    _, at = read_int(body, at, 2)
                    base, at = read_int(body, at, bsz)
                    n, at = read_int(body, at, 2)
                    extents = []
                    for _ in range(n):
                        _, at = read_int(body, at, isz)
                        off, at = read_int(body, at, osz)
                        length, at = read_int(body, at, lsz)
                        extents.append((base + off, length))
                    locations[item_id] = (method, extents)
        for item_id, (method, extents) in locations.items():
            source = data if method == 0 else idat
            self.items[item_id]["data"] = b"".join(source[o:o + n] for o, n in extents)

    def item_type(self, item_id):
        infe = self.items[item_id]["infe"]
        return infe[8:12] if infe[0] == 2 else infe[10:14]

    def set_hidden(self, item_id, hidden):
        infe = bytearray(self.items[item_id]["infe"])
        infe[3] = (infe[3] & ~1) | (1 if hidden else 0)
        self.items[item_id]["infe"] = bytes(infe)

    def add_property(self, item_id, prop, essential=1, at=None):
        self.props.append(prop)
        entries = self.assoc.setdefault(item_id, [])
        entries.insert(len(entries) if at is None else at, (essential, len(self.props) - 1))

    def property_of(self, item_id, kind):
        for pos, (_, index) in enumerate(self.assoc.get(item_id, [])):
            if self.props[index][4:8] == kind.encode():
                return pos
        return None

    def write(self):
        pitm = full("pitm", 0, 0, struct.pack(">H", self.primary))
        iinf = full("iinf", 0, 0, struct.pack(">H", len(self.order)) +
                    b"".join(box("infe", self.items[i]["infe"]) for i in self.order))
        iref = b""
        if self.refs:
            iref = full("iref", 0, 0, b"".join(
                box(k, struct.pack(">HH", f, len(to)) + b"".join(struct.pack(">H", t) for t in to))
                for k, f, to in self.refs))
        ipma_body = struct.pack(">I", len(self.assoc))
        for item_id, entries in self.assoc.items():
            ipma_body += struct.pack(">HB", item_id, len(entries))
            ipma_body += b"".join(struct.pack(">H", e << 15 | (i + 1)) for e, i in entries)
        iprp = box("iprp", box("ipco", b"".join(self.props)) + full("ipma", 0, 1, ipma_body))

        def iloc(offsets):
            body = struct.pack(">HH", 0x4400, len(self.order))
            for i in self.order:
                body += struct.pack(">HHHHII", i, 0, 0, 1, offsets.get(i, 0), len(self.items[i]["data"]))
            return full("iloc", 1, 0, body)

        meta_len = len(full("meta", 0, 0, b"".join(self.other) + pitm + iinf + iref + iprp + iloc({})))
        at = len(self.ftyp) + meta_len + 8
        offsets = {}
        for i in self.order:
            offsets[i] = at
            at += len(self.items[i]["data"])
        meta = full("meta", 0, 0, b"".join(self.other) + pitm + iinf + iref + iprp + iloc(offsets))
        return self.ftyp + meta + box("mdat", b"".join(self.items[i]["data"] for i in self.order))


def prop(text):
    kind, _, value = text.partition(":")
    if kind == "irot":
        return box("irot", bytes([int(value) & 3]))
    if kind == "imir":
        return box("imir", bytes([int(value) & 1]))
    if kind == "clap":
        numbers = []
        for pair in value.split(","):
            n, _, d = pair.partition("/")
            numbers += [int(n), int(d or 1)]
        return box("clap", struct.pack(">8i", *numbers))
    raise SystemExit("unknown property " + text)


def ispe(width, height):
    return full("ispe", 0, 0, struct.pack(">II", width, height))


def main(argv):
    command, source, target = argv[1:4]
    args = argv[4:]
    with open(source, "rb") as f:
        h = Heif(f.read())
    if command == "grid":
        columns, rows, width, height = map(int, args[:4])
        tiles = [i for i in h.order if h.item_type(i) in (b"hvc1", b"av01")][:columns * rows]
        # heif-enc wraps each picture in a grid of one tile: those grids go, their
        # colour properties stay for the new grid.
        wrappers = [i for i in h.order if h.item_type(i) == b"grid"]
        kept = [(e, i) for w in wrappers[:1] for e, i in h.assoc.get(w, []) if h.props[i][4:8] in (b"colr", b"pixi")]
        for w in wrappers:
            h.order.remove(w)
            del h.items[w]
            h.assoc.pop(w, None)
        h.refs = [r for r in h.refs if r[1] not in wrappers]
        grid_id = max(h.items) + 1
        infe = struct.pack(">BBBBHH4s", 2, 0, 0, 0, grid_id, 0, b"grid") + b"\0"
        h.items[grid_id] = {"infe": infe, "data": struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)}
        h.order.append(grid_id)
        for t in tiles:
            h.set_hidden(t, True)
        h.add_property(grid_id, ispe(width, height), 0)
        h.assoc[grid_id] += kept
        for essential, index in h.assoc.get(tiles[0], []):
            if h.props[index][4:8] in (b"colr", b"pixi"):
                h.assoc[grid_id].append((essential, index))
        h.refs = [r for r in h.refs if r[0] != "thmb"] + [("dimg", grid_id, tiles)]
        h.primary = grid_id
        for p in args[4:]:
            h.add_property(grid_id, prop(p))
    elif command == "add":
        for p in args:
            h.add_property(h.primary, prop(p))
    elif command == "size-last":
        entries = h.assoc[h.primary]
        pos = h.property_of(h.primary, "ispe")
        entries.append(entries.pop(pos))
    elif command == "size":
        pos = h.property_of(h.primary, "ispe")
        h.assoc[h.primary].pop(pos)
        h.add_property(h.primary, ispe(int(args[0]), int(args[1])), 0, pos)
    elif command == "tile-size":
        tile = [r for r in h.refs if r[0] == "dimg" and r[1] == h.primary][0][2][0]
        pos = h.property_of(tile, "ispe")
        h.assoc[tile].pop(pos)
        h.add_property(tile, ispe(int(args[0]), int(args[1])), 0, pos)
    elif command == "thumbnail-primary":
        h.primary = [r[1] for r in h.refs if r[0] == "thmb"][0]
    elif command == "alpha-size":
        alpha = [r[1] for r in h.refs if r[0] == "auxl" and h.primary in r[2]][0]
        h.assoc[alpha].pop(h.property_of(alpha, "ispe"))
    else:
        raise SystemExit(__doc__)
    with open(target, "wb") as f:
        f.write(h.write())


if __name__ == "__main__":
    main(sys.argv)
