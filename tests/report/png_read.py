"""Decodes the PNG files the program writes (palette or RGB, 8 bits or fewer a sample, no
interlacing; RGBA too, as a browser's canvas writes them, its alpha left out) into rows of
0xRRGGBB values, independently of the program's own code."""
import struct
import zlib


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ': not a PNG file')
    pos, idat, palette, header = 8, b'', [], None
    while pos < len(data):
        length, kind = struct.unpack_from('>I4s', data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack_from('>I', data, pos + 8 + length)[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError(path + ': bad CRC in ' + kind.decode())
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = [(body[i] << 16) | (body[i + 1] << 8) | body[i + 2] for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if interlace or colour not in (2, 3, 6) or (colour in (2, 6) and depth != 8):
        raise ValueError(path + ': unsupported PNG form')
    channels = {2: 3, 3: 1, 6: 4}[colour]
    bits = depth * channels
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        prev = line
        if colour in (2, 6):
            rows.append([(line[channels * x] << 16) | (line[channels * x + 1] << 8) | line[channels * x + 2]
                         for x in range(width)])
        else:
            per = 8 // depth
            mask = (1 << depth) - 1
            row = []
            for x in range(width):
                byte = line[x // per] if depth < 8 else line[x]
                index = (byte >> ((per - 1 - x % per) * depth)) & mask if depth < 8 else byte
                row.append(palette[index])
            rows.append(row)
    return width, height, rows
