"""The bench's real pictures: photos and scans that nobody on the project
made, taken from Debian packages of desktop backgrounds and sample images.

They were chosen, and this list written, before anything was tuned on
them. None is kept in the repository: each is read from its package where
the package is installed, and otherwise from the package's .deb, which
`apt-get download` fetches (as any user, no root needed) into a cache
folder, where only the package's files are unpacked; the bench says so
before it does.

pictures() gives {name: RGBA Pillow image}, each decoded by Pillow with
its colour profile, when it has one, applied by Little CMS (Pillow's
ImageCms) into sRGB, as the page applies it: what the page and the
fitted picture both start from.
"""
import io
import os
import subprocess
import sys
from pathlib import Path

from PIL import Image, ImageCms

SKIMAGE_DATA = "usr/lib/python3/dist-packages/skimage/data"
WALLPAPERS = "usr/share/wallpapers"

# name: (Debian package, file inside it, licence and author, why it is here)
PHOTOS = {
    "coffee": ("python3-skimage", f"{SKIMAGE_DATA}/coffee.png",
               "CC0, Rachel Michetti (courtesy of Pikolo Espresso Bar)",
               "a photo of smooth shading and bright highlights"),
    "astronaut": ("python3-skimage", f"{SKIMAGE_DATA}/astronaut.png",
                  "public domain, NASA",
                  "a portrait, faces and flags; an sRGB profile"),
    "rocket": ("python3-skimage", f"{SKIMAGE_DATA}/rocket.jpg",
               "public domain, SpaceX",
               "an embedded ICC profile, Adobe RGB (1998); a launch pad lit at dusk"),
    "page": ("python3-skimage", f"{SKIMAGE_DATA}/page.png",
             "BSD-3-Clause, the scikit-image team",
             "a scanned page of printed text, unevenly lit; a gray profile (Dot Gain 20%)"),
    "logo": ("python3-skimage", f"{SKIMAGE_DATA}/logo.png",
             "BSD-3-Clause, the scikit-image team",
             "transparency: a round logo on a clear background"),
    "darkest hour": ("plasma-workspace-wallpapers", f"{WALLPAPERS}/DarkestHour/contents/images/2560x1600.jpg",
                     "LGPL-3, Risto Saukonpää",
                     "a dark night scene: a lake under a night sky, almost all of it deep blue"),
    "evening glow": ("plasma-workspace-wallpapers", f"{WALLPAPERS}/EveningGlow/contents/images/2560x1600.jpg",
                     "LGPL-3, Ian Hex",
                     "rowing boats on a shore at sunset: fine detail against a bright sky"),
    "path": ("plasma-workspace-wallpapers", f"{WALLPAPERS}/Path/contents/images/2560x1600.jpg",
             "LGPL-3, Risto Saukonpää",
             "a path through a dark forest: many thin trunks"),
    "grey": ("plasma-workspace-wallpapers", f"{WALLPAPERS}/Grey/contents/images/2560x1600.jpg",
             "LGPL-3, Sigi Sagi",
             "a building's facade in black and white: sharp curved bands"),
    "ladybird": ("mate-backgrounds", "usr/share/backgrounds/mate/nature/LadyBird.jpg",
                 "GPL-2+, Charles Barbin",
                 "a ladybird on a stem, flowers out of focus behind it"),
}


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(base) / "velmorn" / "picture-quality"


def package_root(package):
    """The folder under which `package`'s files lie: / when the package is
    installed, else a folder of the cache where its .deb is unpacked."""
    installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    if installed.returncode == 0 and installed.stdout.endswith(" installed"):
        return Path("/")
    root = cache_folder() / package
    if (root / ".unpacked").exists():
        return root
    root.mkdir(parents=True, exist_ok=True)
    print(f"picture quality: {package} is not installed; fetching its .deb with `apt-get download {package}` "
          f"into {root} and unpacking it there (nothing is installed)", file=sys.stderr, flush=True)
    subprocess.run(["apt-get", "download", package], cwd=root, check=True, stdout=subprocess.DEVNULL)
    debs = sorted(root.glob(f"{package}_*.deb"))
    if not debs:
        raise SystemExit(f"picture quality: apt-get download {package} gave no .deb in {root}")
    subprocess.run(["dpkg-deb", "-x", str(debs[-1]), str(root)], check=True)
    debs[-1].unlink()
    (root / ".unpacked").touch()
    return root


SRGB = ImageCms.createProfile("sRGB")


def in_srgb(picture):
    """The picture as RGBA in sRGB: its embedded profile, if any, applied by
    Little CMS (relative colorimetric); without one its values are taken
    as sRGB already, as the page takes them."""
    profile = picture.info.get("icc_profile")
    if picture.mode == "P":
        picture = picture.convert("RGBA" if "transparency" in picture.info else "RGB")
    alpha = picture.getchannel("A") if "A" in picture.getbands() else None
    colours = picture.convert("L" if picture.getbands()[0] == "L" else "RGB")
    if profile:
        source = ImageCms.ImageCmsProfile(io.BytesIO(profile))
        colours = ImageCms.profileToProfile(colours, source, SRGB, outputMode="RGB",
                                            renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
    rgba = colours.convert("RGB").convert("RGBA")
    if alpha is not None:
        rgba.putalpha(alpha)
    return rgba


def pictures(names=None):
    """{name: RGBA image in sRGB} of the bench's photos (all, or `names`)."""
    chosen = {}
    for name in names or PHOTOS:
        package, path, _, _ = PHOTOS[name]
        file = package_root(package) / path
        with Image.open(file) as picture:
            picture.load()
            chosen[name] = in_srgb(picture)
    return chosen
