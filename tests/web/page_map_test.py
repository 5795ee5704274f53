"""The map in the page against the native program: the picture on the page's canvas after
each step of keys is the native headless snap after the same keys on the same image, pixel for
pixel, on a FAT12 floppy, a partitioned FAT16 disk, a FAT32 card and an exFAT card a real
driver wrote."""

import unittest

import page_lib

# Each step's keys are typed after the ones before it; the canvas is compared after each step.
STEPS = {
    "floppy": [[], ["Right", "Right", "Down"], ["Enter"], ["Right"], ["F1"], ["Esc"], ["?"],
               ["Enter"], ["u"], ["a", "-"], ["+", "3"], ["P"]],
    "partitioned": [[], ["End"], ["Enter"], ["d"], ["a", "P"], ["Esc"], ["?"], ["Enter"]],
    # The pointer: a click boxes a block and answers for it, a click on the answer closes it,
    # the wheel scrolls, with Ctrl it changes the block size, a click on a text screen is a key.
    "pointer": [["click:100,20"], ["click:100,20"], ["move:300,60", "click:300,60"],
                ["wheel:1"], ["ctrl-wheel:1"], ["ctrl-wheel:-1"], ["F1"], ["click:10,10"]],
    "fat32": [[], ["PgDn"], ["Down", "Down", "Enter"], ["Right"], ["l"], ["a", "-", "-"], ["?"],
              ["Enter"], ["F1"]],
    "exfat": [[], ["Down", "Enter"], ["Right"], ["u"], ["a", "?"], ["Enter"], ["e"], ["F1"]],
}


class PageMapTest(unittest.TestCase):
    def check_steps(self, name, image):
        with page_lib.page() as browser:
            page_lib.open_image(browser, image)
            typed = []
            for step, keys in enumerate(STEPS[name]):
                page_lib.type_keys(browser, keys)
                typed += keys
                with self.subTest(image=name, keys=" ".join(typed)):
                    self.assertIsNone(browser.evaluate("zirore.ended"),
                                      "the map ended before its keys were typed")
                    shown = page_lib.canvas_rgb(browser)
                    native = page_lib.native_snap(image, typed, f"{name}-{step}")
                    diff = page_lib.differences(shown, native)
                    self.assertIsNotNone(diff, f"canvas {shown[:2]}, snap {native[:2]}")
                    self.assertEqual(diff[0], 0, f"{diff[0]} pixels differ, the first at {diff[1]}")

    def test_fat12_floppy(self):
        self.check_steps("floppy", page_lib.floppy())

    def test_partitioned_fat16_disk(self):
        self.check_steps("partitioned", page_lib.partitioned())

    def test_pointer_on_a_floppy(self):
        self.check_steps("pointer", page_lib.floppy())

    def test_status_line_below_the_canvas_follows_the_pointer(self):
        with page_lib.page() as browser:
            page_lib.open_image(browser, page_lib.floppy())
            status = "document.getElementById('status').textContent"
            page_lib.type_keys(browser, ["move:5,5"])
            first = browser.wait_for(f"{status}.includes('pointer') && {status}")
            page_lib.type_keys(browser, ["move:400,200"])
            second = browser.wait_for(f"{status} !== {first!r} && {status}")
            # The status line is not in the picture: the canvas stays the program's snap.
            shown = page_lib.canvas_rgb(browser)
        for line in (first, second):
            self.assertTrue(line.startswith("A:  FAT12"), line)
        self.assertNotEqual(first, second)
        native = page_lib.native_snap(page_lib.floppy(), ["move:5,5", "move:400,200"], "status")
        self.assertEqual(page_lib.differences(shown, native), (0, None))

    def test_fat32_card(self):
        self.check_steps("fat32", page_lib.fat32("card4k"))

    def test_exfat_card(self):
        self.check_steps("exfat", page_lib.exfat())

    def test_the_map_is_drawn_at_the_largest_whole_scale_that_fits(self):
        with page_lib.page() as browser:
            page_lib.open_image(browser, page_lib.floppy())
            for width, height in ((1000, 800), (1400, 1100), (2100, 1650)):
                with self.subTest(window=f"{width}x{height}"):
                    browser.send("Emulation.setDeviceMetricsOverride",
                                 {"width": width, "height": height, "deviceScaleFactor": 1,
                                  "mobile": False})
                    browser.evaluate("window.dispatchEvent(new Event('resize'))")
                    shown = browser.evaluate(
                        "(() => { const r = screen.getBoundingClientRect(); return {w: r.width,"
                        " h: r.height, top: r.top, bottom: r.bottom, iw: innerWidth,"
                        " ih: innerHeight, cw: screen.width, ch: screen.height}; })()"
                        .replace("screen", "document.getElementById('screen')"))
                    scale = shown["w"] / shown["cw"]
                    self.assertEqual(scale, int(scale))
                    self.assertEqual(shown["h"], scale * shown["ch"])
                    self.assertGreaterEqual(scale, 1)
                    if scale > 1:  # one pixel a pixel is the least, fitting or not
                        self.assertLessEqual(shown["w"], shown["iw"])
                        self.assertLessEqual(shown["bottom"], shown["ih"])
                    # One step larger would not fit beside or below what the page shows.
                    larger = scale + 1
                    self.assertTrue(larger * shown["cw"] > shown["iw"] or
                                    shown["top"] + larger * shown["ch"] > shown["ih"])
            self.assertGreaterEqual(scale, 3)

    def test_leaving_the_map_ends_the_run_as_the_program_does(self):
        image = page_lib.floppy()
        with page_lib.page() as browser:
            page_lib.open_image(browser, image)
            page_lib.type_keys(browser, ["Esc"])
            browser.wait_for("zirore.ended !== null")
            code = browser.evaluate("zirore.ended")
            shown = browser.evaluate("document.getElementById('output').textContent")
        native = page_lib.run([page_lib.options.zirore, "--headless", "--keys", "Esc",
                               "floppy.img"], cwd=page_lib.options.work, check=False)
        self.assertEqual(code, native.returncode)
        self.assertEqual(shown, (native.stdout + native.stderr).decode())


if __name__ == "__main__":
    page_lib.main()
