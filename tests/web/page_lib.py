"""What the page's tests share: the command line, the test volumes, the page served on
127.0.0.1 and opened in headless Chromium, the keys, and the native program's snaps."""

import argparse
import contextlib
import fcntl
import functools
import math
import os
import shutil
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "web"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "report"))
import devtools  # noqa: E402
import png_read  # noqa: E402
import serve  # noqa: E402

SKIP = 77
options = None


def parse_arguments():
    """--zirore PROGRAM --page FOLDER --work FOLDER; exits with 77 (skipped) when the page
    has not been built, unless ZIRORE_REQUIRE_PAGE is set (the README's test command)."""
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--zirore", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    options, rest = parser.parse_known_args()
    missing = [p for p in (os.path.join(options.page, "zirore.wasm"), options.chromium)
               if not os.path.exists(p)]
    if missing:
        print(f"not there: {', '.join(missing)} (scripts/setup.sh web builds the page)")
        sys.exit(1 if os.environ.get("ZIRORE_REQUIRE_PAGE") else SKIP)
    options.zirore = os.path.abspath(options.zirore)
    options.page = os.path.abspath(options.page)
    options.work = os.path.abspath(options.work)
    os.makedirs(options.work, exist_ok=True)
    return rest


def main():
    rest = parse_arguments()
    unittest.main(argv=[sys.argv[0], *rest])


def run(args, cwd=None, check=True, **kwargs):
    return subprocess.run(args, cwd=cwd, check=check, capture_output=True, **kwargs)


# ---- the volumes ------------------------------------------------------------------------------

def made_once(maker):
    """The volume is made by one test at a time (they run side by side) and kept between runs."""
    @functools.wraps(maker)
    def locked(*args):
        with open(os.path.join(options.work, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            return maker(*args)
    return locked


def _fill(image, offset=""):
    """A few directories and files of fixed contents, one deleted: chains, free space, an
    entry to find."""
    at = image + offset
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")
    scratch = image + ".files"
    os.makedirs(scratch, exist_ok=True)
    for i, size in enumerate((700, 5000, 12000, 30000, 2000, 64000)):
        with open(os.path.join(scratch, f"F{i}.DAT"), "wb") as f:
            f.write(bytes((i * 37 + j) & 255 for j in range(size)))
    run(["mmd", "-i", at, "::DOS", "::GAMES"], env=env)
    run(["mcopy", "-i", at, os.path.join(scratch, "F0.DAT"), os.path.join(scratch, "F1.DAT"),
         "::DOS"], env=env)
    run(["mcopy", "-i", at, os.path.join(scratch, "F2.DAT"), os.path.join(scratch, "F3.DAT"),
         "::GAMES"], env=env)
    run(["mcopy", "-i", at, os.path.join(scratch, "F4.DAT"), os.path.join(scratch, "F5.DAT"),
         "::"], env=env)
    run(["mdel", "-i", at, "::DOS/F0.DAT"], env=env)
    shutil.rmtree(scratch)


@made_once
def floppy():
    """A 1.44 MB FAT12 floppy."""
    path = os.path.join(options.work, "floppy.img")
    if not os.path.exists(path):
        run(["mkfs.fat", "-C", "-F", "12", "-i", "1A2B3C4D", "-n", "FLOPPY", path + ".new",
             "1440"])
        _fill(path + ".new")
        os.rename(path + ".new", path)
    return path


@made_once
def partitioned():
    """A 64 MiB disk with an MBR and two FAT16 primary partitions (C: and D:)."""
    path = os.path.join(options.work, "harddisk.img")
    if not os.path.exists(path):
        new = path + ".new"
        with open(new, "wb") as f:
            f.truncate(64 << 20)
        run(["sfdisk", "-q", new], input=b"start=2048, size=61440, type=6\n"
                                           b"start=63488, type=6\n")
        run(["mkfs.fat", "-F", "16", "-i", "0C0C0C0C", "-n", "DRIVEC", "--offset=2048", new,
             str(61440 // 2)])
        run(["mkfs.fat", "-F", "16", "-i", "0D0D0D0D", "-n", "DRIVED", "--offset=63488", new,
             str((131072 - 63488) // 2)])
        _fill(new, "@@1M")
        os.rename(new, path)
    return path


@made_once
def fat32(kind):
    """A FAT32 volume that tests/fixtures/make_fat32.sh makes (kept between runs)."""
    done = run(["bash", os.path.join(SOURCE, "tests/fixtures/make_fat32.sh"), "--cached",
                options.work, kind])
    return done.stdout.decode().strip()


@made_once
def exfat(name="card4k"):
    """One of the exFAT samples that real drivers wrote, unpacked keeping its holes."""
    path = os.path.join(options.work, "exfat-" + name + ".img")
    if not os.path.exists(path):
        packed = os.path.join(SOURCE, "..", "shared", "samples", "exfat", name + ".img.xz")
        with open(path + ".new", "wb") as out:
            xz = subprocess.Popen(["xz", "-dc", packed], stdout=subprocess.PIPE)
            subprocess.run(["dd", "of=" + path + ".new", "conv=sparse", "status=none"],
                           stdin=xz.stdout, check=True)
            xz.wait()
        os.rename(path + ".new", path)
    return path


# ---- keys -------------------------------------------------------------------------------------

# Key script names and the key events a browser gets for them: key, code, key code, text and
# modifiers (8 Shift, 2 Ctrl).
KEYS = {
    "Enter": ("Enter", "Enter", 13, "\r", 0),
    "Esc": ("Escape", "Escape", 27, "", 0),
    "Up": ("ArrowUp", "ArrowUp", 38, "", 0),
    "Down": ("ArrowDown", "ArrowDown", 40, "", 0),
    "Left": ("ArrowLeft", "ArrowLeft", 37, "", 0),
    "Right": ("ArrowRight", "ArrowRight", 39, "", 0),
    "PgUp": ("PageUp", "PageUp", 33, "", 0),
    "PgDn": ("PageDown", "PageDown", 34, "", 0),
    "Home": ("Home", "Home", 36, "", 0),
    "End": ("End", "End", 35, "", 0),
    "F1": ("F1", "F1", 112, "", 0),
    "Tab": ("Tab", "Tab", 9, "", 0),
    "Backspace": ("Backspace", "Backspace", 8, "", 0),
    "-": ("-", "Minus", 189, "-", 0),
    "+": ("+", "Equal", 187, "+", 8),
    "?": ("?", "Slash", 191, "?", 8),
    "\\": ("\\", "Backslash", 220, "\\", 0),
    ":": (":", "Semicolon", 186, ":", 8),
    ".": (".", "Period", 190, ".", 0),
    "*": ("*", "Digit8", 56, "*", 8),
}
for letter in "abcdefghijklmnopqrstuvwxyz":
    KEYS[letter] = (letter, "Key" + letter.upper(), ord(letter.upper()), letter, 0)
    KEYS[letter.upper()] = (letter.upper(), "Key" + letter.upper(), ord(letter.upper()),
                            letter.upper(), 8)
for digit in "0123456789":
    KEYS[digit] = (digit, "Digit" + digit, ord(digit), digit, 0)


def press(browser, name):
    key, code, key_code, text, modifiers = KEYS[name]
    browser.key(key, code, key_code, text, modifiers)


# ---- the page in the browser ------------------------------------------------------------------

@contextlib.contextmanager
def page():
    """The page served on 127.0.0.1 and opened in headless Chromium."""
    server = serve.serve(options.page)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    browser = devtools.Browser(options.chromium)
    try:
        browser.open_page(f"http://127.0.0.1:{server.server_address[1]}/index.html")
        yield browser
    finally:
        browser.close()
        server.shutdown()
        server.server_close()


def open_image(browser, path):
    """Picks the image in the file input and waits for the program's first wait for a key (or
    its end)."""
    browser.evaluate("zirore.keepPictures = true")
    opened = browser.evaluate("zirore.opened")
    browser.set_file("#image", path)
    browser.wait_for(f"zirore.opened > {opened} && (zirore.waits >= 1 || zirore.ended !== null)",
                     timeout=120)


def point(browser, token):
    """A pointer token of a key script (click:X,Y, move:X,Y, wheel:N, ctrl-wheel:N) as the mouse
    does it on the canvas, X and Y pixels of the picture."""
    kind, _, value = token.partition(":")
    box = browser.evaluate("(() => { const c = document.getElementById('screen');"
                           " const r = c.getBoundingClientRect();"
                           " return [r.left, r.top, r.width / c.width]; })()")
    if kind in ("click", "move"):
        x, y = (int(v) for v in value.split(","))
        # Within the picture's pixel whatever fraction of a CSS pixel the canvas starts at.
        at = {"x": math.ceil(box[0]) + x * box[2] + box[2] // 2,
              "y": math.ceil(box[1]) + y * box[2] + box[2] // 2}
        if kind == "click":
            browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", **at})
            browser.click(at["x"], at["y"])
        else:
            browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", **at})
    else:
        steps = int(value)
        browser.send("Input.dispatchMouseEvent",
                     {"type": "mouseWheel", "x": box[0] + 10, "y": box[1] + 10, "deltaX": 0,
                      "deltaY": 100 * steps, "modifiers": 2 if kind == "ctrl-wheel" else 0})


def type_keys(browser, names):
    """Types the keys (and pointer tokens) one by one, each once the program has taken all
    that the page has sent it and waits again (or has ended)."""
    for name in names:
        if ":" in name and name not in KEYS:
            point(browser, name)
        else:
            press(browser, name)
        sent = browser.evaluate("zirore.sent")
        browser.wait_for(f"zirore.ended !== null || zirore.taken >= {sent}", timeout=120)


# Whether the canvas on the page shows the picture the worker read off it, pixel for pixel.
SHOWS_PICTURE = """(() => {
  const canvas = document.getElementById('screen');
  const picture = zirore.picture;
  if (canvas.width !== picture.width || canvas.height !== picture.height) return false;
  const copy = new OffscreenCanvas(picture.width, picture.height).getContext('2d');
  copy.drawImage(canvas, 0, 0);
  const shown = copy.getImageData(0, 0, picture.width, picture.height).data;
  return shown.every((byte, i) => byte === picture.data[i]);
})()"""


def canvas_rgb(browser):
    """The canvas as it stood when the program first asked for a key after the last key it took
    (when the native program takes its snaps), as (width, height, RGB)."""
    browser.wait_for("zirore.picture !== null && zirore.pictureTaken === zirore.taken")
    # The worker reads the picture off the canvas it draws on; the page's canvas shows it.
    browser.wait_for(SHOWS_PICTURE, timeout=10)
    width, height, rgba = browser.image_data("zirore.picture")
    rgb = bytearray()
    for i in range(0, len(rgba), 4):
        rgb += rgba[i:i + 3]
    return width, height, bytes(rgb)


def native_snap(image, keys, name):
    """The native program's headless snap after `keys` on `image`, as (width, height, RGB).
    It is run where the image lies, named as the page names it."""
    snap = os.path.join(options.work, name + ".png")
    script = " ".join([*keys, "@snap=" + snap, "Esc", "Esc", "Esc"])
    run([options.zirore, "--headless", "--keys", script, os.path.basename(image)],
        cwd=os.path.dirname(image), check=False)
    return png_rgb(snap)


def png_rgb(path):
    """A PNG file's pixels as (width, height, RGB)."""
    width, height, rows = png_read.read_png(path)
    return width, height, b"".join(bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))
                                   for row in rows for p in row)


def differences(a, b):
    """How many pixels differ between two (width, height, RGB) pictures, and where the first
    one is; None when their sizes differ."""
    if a[:2] != b[:2]:
        return None
    count = 0
    first = None
    for i in range(0, len(a[2]), 3):
        if a[2][i:i + 3] != b[2][i:i + 3]:
            count += 1
            if first is None:
                first = ((i // 3) % a[0], (i // 3) // a[0])
    return count, first
