"""Pictures the build draws for resource scripts: 32 x 32 icons of 32 bits
with a mask, and 16-colour bitmaps in the standard 16-colour palette."""
import struct

PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def write_icon(path, paint, size=32):
    """An icon file of one image: paint(x, y) gives (r, g, b), or None for a
    transparent pixel; y counts from the bottom."""
    pixels = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        row_mask = 0
        for x in range(size):
            colour = paint(x, y)
            inside = colour is not None
            r, g, b = colour if inside else (0, 0, 0)
            pixels += bytes((b, g, r, 255 if inside else 0))
            row_mask = (row_mask << 1) | (0 if inside else 1)
        mask += struct.pack(">I", row_mask)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16))
        f.write(image)


def bmp16(rows, width, height):
    """A 16-colour BMP file of rows of palette indexes (top row first):
    bottom-up rows of 4-bit pixels, each padded to 4 bytes."""
    stride = ((width * 4 + 31) // 32) * 4
    bits = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for x in range(0, width, 2):
            lo = row[x + 1] if x + 1 < width else 0
            line.append((row[x] << 4) | lo)
        line.extend(b"\0" * (stride - len(line)))
        bits += line
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(bits), 2835, 2835, 16, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE16)
    offset = 14 + len(header) + len(colours)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + header + colours + bytes(bits)
