#!/usr/bin/env python3
"""The page's speed on the 32 GiB FAT32 card, in headless Chromium on this machine: the first
map from the file pick (ms), and a key's cost in the page against the native headless run.

Usage: bench/page_run.py [ZIRORE [PAGE [WORK]]]  (defaults: build/release/zirore,
build/web/page, build/release/web_volumes). The page times itself: from the pick to the
program's first wait for a key, and from each key's press (the page's keydown) to the end of
the worker's turn in which the program took it, drew its frame on the canvas and waits again;
and, beside it, to the display's next frame, which shows that frame (the headless browser's
display runs at 60 frames a second, so this adds up to 16.7 ms of waiting that no work of the
page shortens). The native key cost is (run with 20 presses - run with none) / 20, medians of
25 runs; the native headless run shows no frame at all."""

import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import page_lib  # noqa: E402

KEYS = ["-", "+"] * 10


def native_ms(zirore, image, keys, runs=25):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([zirore, "--headless", "--keys", " ".join([*keys, "q"]), image],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    args = sys.argv[1:] + [None] * 3
    zirore = args[0] or os.path.join(ROOT, "build/release/zirore")
    page = args[1] or os.path.join(ROOT, "build/web/page")
    work = args[2] or os.path.join(ROOT, "build/release/web_volumes")
    sys.argv = [sys.argv[0], "--zirore", zirore, "--page", page, "--work", work]
    page_lib.parse_arguments()
    image = page_lib.fat32("card")
    picks = []
    key_ms = []
    screen_ms = []
    with page_lib.page() as browser:
        for _ in range(5):
            page_lib.open_image(browser, image)
            picks.append(browser.evaluate("zirore.firstMapMs"))
            # As a user has it: the tests' copy of the canvas after each key is not made.
            browser.evaluate("zirore.keepPictures = false")
            page_lib.type_keys(browser, KEYS)
            key_ms += browser.evaluate("zirore.keyMs")
            screen_ms += browser.evaluate("zirore.screenMs")
    size = sum(os.path.getsize(os.path.join(page, f)) for f in os.listdir(page))
    base = native_ms(zirore, image, [])
    pressed = native_ms(zirore, image, KEYS)
    native_key = (pressed - base) / len(KEYS)
    page_key = statistics.median(key_ms)
    print(f"first map from the pick: {picks[0]:.0f} ms the first time (the program compiled), "
          f"then median {statistics.median(picks[1:]):.0f} ms")
    print(f"a key ('-' and '+' in turn): page median {page_key:.2f} ms, native headless "
          f"{native_key:.2f} ms ({page_key / native_key:.1f} x)" if native_key > 0 else
          f"a key: page median {page_key:.2f} ms, native below measure")
    print("to the display's frame that shows it: page median "
          f"{statistics.median(screen_ms):.2f} ms")
    print(f"native headless run: {base:.1f} ms without keys, {pressed:.1f} ms with {len(KEYS)}")
    print(f"the page's download: {size / 1024:.0f} KiB ({', '.join(sorted(os.listdir(page)))})")


if __name__ == "__main__":
    main()
