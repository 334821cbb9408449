#!/usr/bin/env python3
# Edits the boxes of an ISO base media file (HEIF, AVIF) for the tests:
#   isobmff_edit.py IN OUT EDIT...
# EDIT is one of
#   rename:PATH:TYPE        gives the box at PATH another type (e.g. meta -> free)
#   brand:OLD:NEW           replaces a brand of the file-type box
#   append:PATH:HEX         appends a box (type and body as hex, size added) to PATH
#   assoc:ITEM:INDEX:ESS    associates property INDEX (1-based) with ITEM (essential 0/1)
#   truncate:BYTES          cuts the file after BYTES bytes (sizes left as they were)
#   tail:HEX                appends bytes to the media data, to the item whose data ends it
# PATH is box types joined by '/', e.g. meta/iprp/ipco. Offsets into the media data
# (iloc, stco) follow the boxes that moved.
import struct
import sys

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'iprp', b'ipco', b'dinf', b'edts', b'meta', b'grpl'}


class Box:
    def __init__(self, kind, body, children=None, full=b''):
        self.kind, self.body, self.children, self.full = kind, body, children, full


def parse(data, start, end):
    boxes = []
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        head = 8
        if size == 1:
            size = struct.unpack('>Q', data[at + 8:at + 16])[0]
            head = 16
        elif size == 0 or at + size > end:
            size = end - at
        body_start = at + head
        if kind in CONTAINERS:
            full = b''
            if kind == b'meta':
                full = data[body_start:body_start + 4]
                body_start += 4
            boxes.append(Box(kind, None, parse(data, body_start, at + size), full))
        else:
            boxes.append(Box(kind, data[body_start:at + size]))
        at += size
    return boxes


def serialise(boxes):
    out = b''
    for b in boxes:
        body = b.full + serialise(b.children) if b.children is not None else b.body
        out += struct.pack('>I4s', 8 + len(body), b.kind) + body
    return out


def find(boxes, path):
    kinds = path.split('/')
    for b in boxes:
        if b.kind == kinds[0].encode():
            return b if len(kinds) == 1 else find(b.children, '/'.join(kinds[1:]))
    raise SystemExit('no box ' + path)


def walk(boxes):
    for b in boxes:
        yield b
        if b.children is not None:
            yield from walk(b.children)


def mdat_offset(boxes):
    return len(serialise(boxes[:[b.kind for b in boxes].index(b'mdat')])) + 8


def shift_offsets(boxes, delta):
    for b in walk(boxes):
        if b.kind == b'stco':
            n = struct.unpack('>I', b.body[4:8])[0]
            v = [x + delta for x in struct.unpack('>%dI' % n, b.body[8:8 + 4 * n])]
            b.body = b.body[:8] + struct.pack('>%dI' % n, *v) + b.body[8 + 4 * n:]
        elif b.kind == b'iloc':
            b.body = shift_iloc(b.body, delta)


def shift_iloc(body, delta, grow_end=None, grow=0):
    body = bytearray(body)
    version = body[0]
    offset_size, length_size = body[4] >> 4, body[4] & 15
    base_size, index_size = body[5] >> 4, (body[5] & 15 if version in (1, 2) else 0)
    at = 6
    count = struct.unpack('>H' if version < 2 else '>I', body[at:at + (2 if version < 2 else 4)])[0]
    at += 2 if version < 2 else 4

    def read(size):
        nonlocal at
        v = int.from_bytes(body[at:at + size], 'big') if size else 0
        at += size
        return v

    for _ in range(count):
        read(2 if version < 2 else 4)
        method = read(2) & 15 if version in (1, 2) else 0
        read(2)
        base_at = at
        base = read(base_size)
        extents = read(2)
        if method == 0 and base_size:
            body[base_at:base_at + base_size] = (base + delta).to_bytes(base_size, 'big')
        for _ in range(extents):
            read(index_size)
            off_at = at
            off = read(offset_size)
            length_at = at
            length = read(length_size)
            if method == 0 and grow_end is not None and base + off + length == grow_end:
                body[length_at:length_at + length_size] = (length + grow).to_bytes(length_size, 'big')
            if method == 0 and not base_size and offset_size:
                body[off_at:off_at + offset_size] = (off + delta).to_bytes(offset_size, 'big')
    return bytes(body)


def main():
    data = open(sys.argv[1], 'rb').read()
    boxes = parse(data, 0, len(data))
    cut = None
    before = mdat_offset(boxes)
    for edit in sys.argv[3:]:
        op, *args = edit.split(':')
        if op == 'rename':
            find(boxes, args[0]).kind = args[1].encode()
        elif op == 'brand':
            ftyp = find(boxes, 'ftyp')
            ftyp.body = ftyp.body.replace(args[0].encode(), args[1].encode())
        elif op == 'append':
            raw = bytes.fromhex(args[1])
            find(boxes, args[0]).children.append(Box(raw[:4], raw[4:]))
        elif op == 'assoc':
            ipma = find(boxes, 'meta/iprp/ipma')
            item, index, essential = int(args[0]), int(args[1]), int(args[2])
            body = bytearray(ipma.body)
            version, flags = body[0], int.from_bytes(body[1:4], 'big')
            at, count = 8, struct.unpack('>I', body[4:8])[0]
            for _ in range(count):
                id_size = 2 if version < 1 else 4
                this = int.from_bytes(body[at:at + id_size], 'big')
                n = body[at + id_size]
                entry = 2 if flags & 1 else 1
                if this == item:
                    value = (essential << (15 if flags & 1 else 7)) | index
                    body[at + id_size] = n + 1
                    body[at + id_size + 1 + n * entry:at + id_size + 1 + n * entry] = value.to_bytes(entry, 'big')
                    break
                at += id_size + 1 + n * entry
            ipma.body = bytes(body)
        elif op == 'truncate':
            cut = int(args[0])
        elif op == 'tail':
            mdat = find(boxes, 'mdat')
            end = mdat_offset(boxes) + len(mdat.body)
            find(boxes, 'meta/iloc').body = shift_iloc(find(boxes, 'meta/iloc').body, 0, end, len(args[0]) // 2)
            mdat.body += bytes.fromhex(args[0])
    shift_offsets(boxes, mdat_offset(boxes) - before)
    out = serialise(boxes)
    if cut is not None:
        out = out[:cut]
    open(sys.argv[2], 'wb').write(out)


main()
