#!/usr/bin/env python3
"""Checks a picture of pcsim --plot from outside, with nothing but Python's own library.

  plot_check.py svg FILE MAX_BYTES [NAME...]  well-formed SVG, self-contained (no script, no
                                               file, font or page from elsewhere), at most
                                               MAX_BYTES, naming each NAME in its text
  plot_check.py png FILE WIDTH HEIGHT          a picture of that size with content: several
                                               colours, the minutes' green among them
"""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

SVG = "{http://www.w3.org/2000/svg}"


def fail(message):
    print("plot_check: " + message)
    sys.exit(1)


def check_svg(path, max_bytes, names):
    data = open(path, "rb").read()
    if len(data) > max_bytes:
        fail(f"{path}: {len(data)} bytes, more than {max_bytes}")
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        fail(f"{path}: not well-formed XML: {e}")
    if root.tag != SVG + "svg":
        fail(f"{path}: the root is {root.tag}, not an SVG element")
    text = []
    for element in root.iter():
        tag = element.tag.replace(SVG, "")
        if not element.tag.startswith(SVG):
            fail(f"{path}: an element from outside SVG: {element.tag}")
        if tag in ("script", "foreignObject", "image", "use", "a", "iframe"):
            fail(f"{path}: a <{tag}> element")
        for name, value in element.attrib.items():
            lowered = value.lower()
            if "href" in name or name.startswith("on") or "url(" in lowered:
                fail(f"{path}: <{tag} {name}=\"{value}\"> refers elsewhere or runs code")
        if tag == "style" and ("@import" in (element.text or "") or "url(" in (element.text or "")):
            fail(f"{path}: a style that loads something")
        text.append(element.text or "")
    joined = " ".join(text)
    for name in names:
        if name not in joined:
            fail(f"{path}: names no {name}")


def png_pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail(f"{path}: a PNG kind this check does not read ({depth} bits, colour {colour})")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def check_png(path, want_width, want_height):
    width, height, channels, rows = png_pixels(path)
    if (width, height) != (want_width, want_height):
        fail(f"{path}: {width}x{height}, not {want_width}x{want_height}")
    colours, inked, green = set(), 0, 0
    for line in rows:
        for x in range(0, len(line), channels):
            r, g, b = line[x], line[x + 1], line[x + 2]
            colours.add((r >> 3, g >> 3, b >> 3))
            if r < 235 or g < 235 or b < 235:
                inked += 1
            # The minutes shown right (#2e9d4f), give or take the renderer's colour handling.
            if abs(r - 0x2E) < 16 and abs(g - 0x9D) < 16 and abs(b - 0x4F) < 16:
                green += 1
    total = width * height
    print(f"plot_check: {path}: {width}x{height}, {len(colours)} colours, "
          f"{100 * inked / total:.1f} % inked, {100 * green / total:.1f} % green")
    if len(colours) < 8:
        fail(f"{path}: {len(colours)} colours: no picture")
    if inked < total * 0.05:
        fail(f"{path}: only {inked} of {total} pixels drawn")
    if green < total * 0.01:
        fail(f"{path}: hardly any green of the minutes shown right")


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "svg":
        check_svg(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
    elif len(sys.argv) == 5 and sys.argv[1] == "png":
        check_png(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        fail(__doc__)
