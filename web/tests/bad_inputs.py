"""Files a user may hand the converter by mistake or by malice, made from
a good picture: for the node comparison and the browser test alike."""
import struct


def header(width, height, bits, bf_size, off_bits=54):
    return (b"BM" + struct.pack("<iHHi", bf_size, 0, 0, off_bits) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, 0, 0))


def bad_files(picture):
    """name -> bytes, from the bytes of a 40-byte-header BMP."""
    pixels = picture[54:]
    return {
        "empty.bmp": b"",
        "ten-bytes.bmp": b"BM" + bytes(8),
        "notes.txt": b"These are not the pixels you are looking for.\n" * 3,
        "header-53.bmp": picture[:53],
        "header-only.bmp": picture[:54],
        "far-offbits.bmp": header(102, 64, 24, len(picture), off_bits=0x7FFFFFF0) + pixels,
        "widest.bmp": header(2**31 - 1, 64, 24, len(picture)) + pixels,
        "negative-widest.bmp": header(-(2**31 - 1), 64, 24, len(picture)) + pixels,
        "tallest.bmp": header(102, 2**31 - 1, 24, 2**31 - 1) + pixels,
        "huge-claim.bmp": header(30000, 30000, 24, len(picture)) + pixels,
        "süd ost.bmp": b"MB" + picture[2:],
    }
