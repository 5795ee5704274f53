"""What the page offers beside the map, against the command line on the same images: the
reports downloaded as JSON (byte for byte), the whole-volume picture downloaded as PNG (pixel
for pixel), the drives of a partitioned disk, and what the page says of images it cannot
read."""

import os
import unittest

import page_lib

# (volume, the drive chosen in the page or "", report kind)
REPORTS = [
    ("floppy", "", "summary"),
    ("floppy", "", "files"),
    ("partitioned", "", "summary"),
    ("partitioned", "@2", "files"),
    ("fat32", "", "damage"),
    ("fat32", "", "lost"),
    ("exfat", "", "summary"),
    ("exfat", "", "deleted"),
]

VOLUMES = {
    "floppy": page_lib.floppy,
    "partitioned": page_lib.partitioned,
    "fat32": lambda: page_lib.fat32("small"),
    "exfat": page_lib.exfat,
}


def choose(browser, selector, value):
    browser.evaluate(f"(() => {{ const s = document.querySelector('{selector}');"
                     f" s.value = {value!r}; s.dispatchEvent(new Event('change')); }})()")


class PageAnswersTest(unittest.TestCase):
    def test_reports_download_as_the_command_line_writes_them(self):
        for name in VOLUMES:
            image = VOLUMES[name]()
            with page_lib.page() as browser:
                page_lib.open_image(browser, image)
                browser.wait_for("document.querySelectorAll('#drive option').length >= 1")
                for volume, drive, kind in REPORTS:
                    if volume != name:
                        continue
                    with self.subTest(volume=name, drive=drive, report=kind):
                        if drive:
                            # Choosing a drive opens its map; the report is of that drive.
                            browser.wait_for(f"[...document.querySelectorAll('#drive option')]"
                                             f".some(o => o.value === '{drive}')")
                            choose(browser, "#drive", drive)
                        choose(browser, "#report", kind)
                        browser.evaluate("document.getElementById('download-report').click()")
                        path, suggested = browser.wait_download()
                        with open(path, "rb") as f:
                            downloaded = f.read()
                        native = page_lib.run([page_lib.options.zirore,
                                               os.path.basename(image) + drive, "--report", kind,
                                               "--json"], cwd=os.path.dirname(image), check=False)
                        self.assertGreater(len(native.stdout), 0)
                        self.assertEqual(downloaded, native.stdout)
                        base = os.path.splitext(os.path.basename(image))[0]
                        self.assertEqual(suggested, f"{base}-{kind}.json")

    def test_picture_downloads_as_the_export_draws_it(self):
        for name in ("floppy", "fat32"):
            image = VOLUMES[name]()
            with self.subTest(volume=name), page_lib.page() as browser:
                page_lib.open_image(browser, image)
                browser.evaluate("document.getElementById('download-picture').click()")
                path, suggested = browser.wait_download()
                exported = os.path.join(page_lib.options.work, f"export-{name}.png")
                if os.path.exists(exported):
                    os.remove(exported)
                page_lib.run([page_lib.options.zirore, os.path.basename(image), "--export-map",
                              exported], cwd=os.path.dirname(image))
                shown = page_lib.png_rgb(path)
                native = page_lib.png_rgb(exported)
                self.assertEqual(page_lib.differences(shown, native), (0, None))
                self.assertTrue(suggested.endswith(".png"))

    def test_drives_are_the_partitions_and_each_opens_its_map(self):
        image = page_lib.partitioned()
        listed = page_lib.run([page_lib.options.zirore, "--partitions",
                               os.path.basename(image)], cwd=os.path.dirname(image))
        partitions = [line.split()[0] for line in listed.stdout.decode().splitlines()]
        self.assertEqual(partitions, ["@1", "@2"])
        with page_lib.page() as browser:
            page_lib.open_image(browser, image)
            browser.wait_for("document.querySelectorAll('#drive option').length === 3")
            offered = browser.evaluate(
                "[...document.querySelectorAll('#drive option')].map(o => o.value)")
            self.assertEqual(offered, ["", *partitions])
            for drive in partitions:
                with self.subTest(drive=drive):
                    choose(browser, "#drive", drive)
                    browser.wait_for("zirore.waits >= 1 && zirore.picture !== null")
                    page_lib.type_keys(browser, ["Right"])
                    shown = page_lib.canvas_rgb(browser)
                    native = page_lib.native_snap(image + drive, ["Right"], "drive" + drive[1:])
                    self.assertEqual(page_lib.differences(shown, native), (0, None))

    def test_what_cannot_be_read_is_told_as_the_command_line_tells_it(self):
        floppy = page_lib.floppy()
        with open(floppy, "rb") as f:
            sound = f.read()
        boot = bytearray(sound[:512])
        boot[13] = 0  # no sectors a cluster
        huge_fat = bytearray(sound)
        huge_fat[22:24] = b"\xff\xff"  # a FAT that reaches past the end of the image
        random = bytes((i * 2654435761 >> 13) & 255 for i in range(65536))
        cases = {
            "empty.img": b"",
            "zeros.img": bytes(1474560),
            "noise.img": random,
            "cut.img": sound[:4096],
            "no-clusters.img": bytes(boot) + sound[512:],
            "long-fat.img": bytes(huge_fat),
        }
        for name, data in cases.items():
            image = os.path.join(page_lib.options.work, name)
            with open(image, "wb") as f:
                f.write(data)
            native = page_lib.run([page_lib.options.zirore, "--headless", "--keys", "Esc", name],
                                  cwd=page_lib.options.work, check=False)
            with self.subTest(image=name), page_lib.page() as browser:
                page_lib.open_image(browser, image)
                if browser.evaluate("zirore.ended") is None:
                    # The map opened, as it did on the command line: it ends as it did there.
                    page_lib.type_keys(browser, ["Esc"])
                browser.wait_for("zirore.ended !== null")
                self.assertEqual(browser.evaluate("zirore.ended"), native.returncode)
                self.assertEqual(browser.evaluate("document.getElementById('output').textContent"),
                                 (native.stdout + native.stderr).decode())

    def test_a_container_says_its_library_cannot_be_loaded(self):
        floppy = page_lib.floppy()
        image = os.path.join(page_lib.options.work, "floppy.qcow2")
        if not os.path.exists(image):
            page_lib.run(["qemu-img", "convert", "-f", "raw", "-O", "qcow2", floppy, image])
        with page_lib.page() as browser:
            page_lib.open_image(browser, image)
            browser.wait_for("zirore.ended !== null")
            self.assertEqual(browser.evaluate("zirore.ended"), 2)
            self.assertEqual(browser.evaluate("document.getElementById('output').textContent"),
                             "zirore: floppy.qcow2: the library libqcow cannot be loaded in the "
                             "web page\n")


if __name__ == "__main__":
    page_lib.main()
