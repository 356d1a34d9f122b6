"""How close what the display shows comes to the picture it was given.

Both pictures are taken as luminance in linear light, 0 black to 1 white,
blurred by a Gaussian of sigma 1 pixel (the eye does not see single
pixels of a dither at arm's length), turned into CIE L* and compared: the
score is the root mean square of the difference, in L*. 0 is a perfect
match; 1 is about the smallest difference a person notices between two
flat areas side by side.

A picture here is (width, height, values), values a list of floats, rows
top first.
"""
import math

# The luminance of linear sRGB: the weights of its primaries (Rec. 709's).
# BT.601's 0.299, 0.587 and 0.114 are luma weights for encoded values, the
# converter's own rule for the BMPs it reads, and no measure of light.
RED_WEIGHT, GREEN_WEIGHT, BLUE_WEIGHT = 0.2126, 0.7152, 0.0722

SIGMA = 1.0
RADIUS = 3  # taps beyond 3 sigma add less than 0.5 % of the weight


def linear_of_encoded(value):
    """An sRGB component, 0 to 255, in linear light, 0 to 1."""
    v = value / 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


# Each weight times each encoded component in linear light, by table: a
# photo of four megapixels asks for twelve million of them.
_WEIGHED = [[weight * linear_of_encoded(v) for v in range(256)] for weight in (RED_WEIGHT, GREEN_WEIGHT, BLUE_WEIGHT)]


def linear_luminance(red, green, blue):
    """The luminance of an sRGB colour in linear light."""
    return _WEIGHED[0][red] + _WEIGHED[1][green] + _WEIGHED[2][blue]


def lightness(luminance):
    """CIE L*, 0 to 100, of a luminance in linear light relative to white."""
    epsilon = (6 / 29) ** 3
    f = luminance ** (1 / 3) if luminance > epsilon else luminance / (3 * (6 / 29) ** 2) + 4 / 29
    return 116 * f - 16


def gaussian_taps(sigma=SIGMA, radius=RADIUS):
    return [math.exp(-(d * d) / (2 * sigma * sigma)) for d in range(-radius, radius + 1)]


def blur(picture, sigma=SIGMA, radius=RADIUS):
    """The picture blurred by a Gaussian, along the rows and then down the
    columns. At the edges the taps that fall outside are left out and the
    rest weighed up, so no pixel is made up beyond the picture."""
    width, height, values = picture
    taps = gaussian_taps(sigma, radius)

    def one_pass(source, count, length, at):
        """Blurs `count` lines of `length` values; at(line, i) is the index
        of value i of a line."""
        out = [0.0] * len(source)
        for line in range(count):
            for i in range(length):
                total = weight = 0.0
                for offset, tap in enumerate(taps, -radius):
                    j = i + offset
                    if 0 <= j < length:
                        total += tap * source[at(line, j)]
                        weight += tap
                out[at(line, i)] = total / weight
        return out

    rows = one_pass(values, height, width, lambda y, x: y * width + x)
    return width, height, one_pass(rows, width, height, lambda x, y: y * width + x)


def score(shown, wanted):
    """The RMS difference in L* between two pictures of linear luminance of
    the same size, both blurred first."""
    if shown[:2] != wanted[:2]:
        raise ValueError(f"pictures of {shown[:2]} and {wanted[:2]} pixels")
    a = blur(shown)[2]
    b = blur(wanted)[2]
    total = sum((lightness(p) - lightness(q)) ** 2 for p, q in zip(a, b))
    return math.sqrt(total / len(a))
