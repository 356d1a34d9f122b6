"""The fitted picture the display's image is scored against: a picture
fitted inside the display's 102x64 as the page fits it (its sides in
proportion, centred, on white), each pixel the mean of the light of the
part of the picture it covers, in linear light. Light adds up and encoded
values do not, so a mean of the encoded values would make thin dark lines
and text darker than they are. Transparency lets the white behind show
through: each pixel's light is weighed by its opacity.

fitted(width, height, rgba) gives (102, 64, values), the luminance of each
pixel in linear light, rows top first, as scoring.py takes pictures.
Standard library only.
"""
import math

from scoring import linear_luminance

DISPLAY_WIDTH, DISPLAY_HEIGHT = 102, 64


def fit_rectangle(width, height):
    """(x, y, w, h): where a picture of width x height lies once fitted,
    in whole pixels."""
    scale = min(DISPLAY_WIDTH / width, DISPLAY_HEIGHT / height)
    w = max(1, round(width * scale))
    h = max(1, round(height * scale))
    return (DISPLAY_WIDTH - w) // 2, (DISPLAY_HEIGHT - h) // 2, w, h


def footprints(count, start, length, size):
    """For each of `count` output cells along an axis, the source pixels it
    covers and the share of each, [(index, share)], or None outside the
    picture: cell o stands for [(o - start) size / length, (o + 1 -
    start) size / length) of the source's `size` pixels."""
    cells = []
    for o in range(count):
        low = max(0.0, (o - start) * size / length)
        high = min(float(size), (o + 1 - start) * size / length)
        if high <= low:
            cells.append(None)
            continue
        cells.append([(i, min(i + 1, high) - max(i, low)) for i in range(math.floor(low), math.ceil(high))])
    return cells


def fitted(width, height, rgba, background=1.0):
    """The picture of width x height (RGBA bytes, rows top first) fitted
    onto 102x64 over `background` (linear light): (102, 64, values)."""
    light = []
    opacity = []
    for at in range(0, 4 * width * height, 4):
        alpha = rgba[at + 3] / 255
        light.append(linear_luminance(rgba[at], rgba[at + 1], rgba[at + 2]) * alpha)
        opacity.append(alpha)
    x, y, w, h = fit_rectangle(width, height)
    columns = footprints(DISPLAY_WIDTH, x, w, width)
    rows = footprints(DISPLAY_HEIGHT, y, h, height)
    values = []
    for row in rows:
        for column in columns:
            if row is None or column is None:
                values.append(background)
                continue
            lit = covered = area = 0.0
            for j, share_down in row:
                for i, share_across in column:
                    weight = share_down * share_across
                    lit += light[j * width + i] * weight
                    covered += opacity[j * width + i] * weight
                    area += weight
            values.append((lit + background * (area - covered)) / area)
    return DISPLAY_WIDTH, DISPLAY_HEIGHT, values
