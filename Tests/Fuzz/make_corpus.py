#!/usr/bin/python3
# Writes the fuzzers' seed corpus: one or two tiny valid files per format (Pillow for the library formats, by hand
# for the rest). Run from anywhere; the files land in corpus/<target>/ beside this script. The OpenEXR seeds
# (corpus/exr) are two 5 x 3 pictures written through the OpenEXR library with Tests/Image/HDRFixtures.hpp.
import io, os, struct
from PIL import Image

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')

def put(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    with open(os.path.join(here, target, name), 'wb') as f:
        f.write(data)

def picture(mode):
    im = Image.new('RGBA', (5, 3))
    im.putdata([(x * 60, y * 120, 200, 255 - x * 40) for y in range(3) for x in range(5)])
    if mode == 'P':
        return im.convert('RGB').quantize(4)
    return im if mode == 'RGBA' else im.convert(mode)

def pil(fmt, mode='RGBA', **options):
    out = io.BytesIO()
    picture(mode).save(out, fmt, **options)
    return out.getvalue()

put('png', 'rgba.png', pil('PNG'))
put('png', 'palette.png', pil('PNG', 'P'))
put('jpeg', 'rgb.jpg', pil('JPEG', 'RGB', quality=50))
put('jp2', 'rgb.jp2', pil('JPEG2000', 'RGB'))
put('webp', 'lossless.webp', pil('WEBP', lossless=True))
put('webp', 'lossy.webp', pil('WEBP', quality=50))
put('gif', 'palette.gif', pil('GIF', 'P'))
put('tiff', 'rgba.tiff', pil('TIFF'))
put('tiff', 'lzw.tiff', pil('TIFF', 'RGB', compression='tiff_lzw'))
put('bmp', 'rgb.bmp', pil('BMP', 'RGB'))
put('bmp', 'palette.bmp', pil('BMP', 'P'))
put('tga', 'rgba.tga', pil('TGA'))
put('tga', 'rle.tga', pil('TGA', compression='tga_rle'))
put('ppm', 'plain.ppm', b'P3\n# seed\n2 2\n15\n15 0 7  1 2 3\n4 5 6  7 8 9\n')
put('ppm', 'binary.ppm', b'P6\n2 1\n255\n' + bytes([1, 2, 3, 250, 251, 252]))

# Radiance: a flat 3 x 2 picture and a run-length 9 x 2 one (a run and a literal stretch per channel).
def radiance(w, rows):
    return b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n' % (len(rows), w) + b''.join(rows)
put('hdr', 'flat.hdr', radiance(3, [bytes([10, 20, 30, 128] * 3), bytes([200, 100, 50, 130] * 3)]))
rle_row = bytes([2, 2, 0, 9]) + b''.join(bytes([128 + 5, c, 4, c, c + 1, c + 2, c + 3]) for c in (40, 80, 120, 129))
put('hdr', 'rle.hdr', radiance(9, [rle_row, rle_row]))

# Uncompressed 2 x 2 DDS with 32-bit RGBA masks.
header = struct.pack('<4s7I44s8I5I', b'DDS ', 124, 0x100F, 2, 2, 8, 0, 0, b'\0' * 44,
                     32, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0x1000, 0, 0, 0, 0)
put('dds', 'rgba.dds', header + bytes(range(16)))

def archive(entries):
    head = b'KVAF' + struct.pack('<II12x', 0, len(entries))
    offset = 24 + sum(24 + 2 * len(n) for n, _ in entries)
    data = b''
    for name, payload in entries:
        head += struct.pack('<IIQQ', 0, len(name), len(payload), offset) + name.encode('utf-16-le')
        offset += len(payload)
        data += payload
    return head + data

put('archive', 'two.kva', archive([('a', b'hello'), ('b.png', b'\x89PNG')]))
put('archive', 'empty.kva', archive([]))
