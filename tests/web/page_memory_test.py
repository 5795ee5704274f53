"""The page on a 32 GiB FAT32 card: the image is read in place from the File, never copied, so
the page's memory grows by no more than the card's FAT plus 64 MiB."""

import os
import struct
import unittest

import page_lib

MiB = 1 << 20


def fat_bytes(image):
    with open(image, "rb") as f:
        boot = f.read(512)
    bytes_per_sector = struct.unpack_from("<H", boot, 11)[0]
    sectors_per_fat = struct.unpack_from("<H", boot, 22)[0] or struct.unpack_from("<I", boot, 36)[0]
    return bytes_per_sector * sectors_per_fat


class PageMemoryTest(unittest.TestCase):
    def test_32_gib_card_opens_within_its_fat_and_64_mib(self):
        image = page_lib.fat32("card")
        self.assertGreaterEqual(os.path.getsize(image), 32 << 30)
        budget = fat_bytes(image) + 64 * MiB
        with page_lib.page() as browser:
            page_before = browser.evaluate("performance.memory.usedJSHeapSize")
            page_lib.open_image(browser, image)
            self.assertIsNone(browser.evaluate("zirore.ended"))
            # The map as the user works it: the whole card at one block a cluster and back,
            # a file's chain, the statistics.
            page_lib.type_keys(browser, ["+", "+", "End", "Enter", "Right", "?", "Enter", "-"])
            self.assertIsNone(browser.evaluate("zirore.ended"))
            program = browser.evaluate("zirore.memory")
            workers = browser.worker_heap_bytes()
            browser.send("HeapProfiler.collectGarbage")
            page_after = browser.evaluate("performance.memory.usedJSHeapSize")
        self.assertTrue(workers, "no worker heap was measured")
        grown = program + sum(workers) + max(0, page_after - page_before)
        print(f"FAT {fat_bytes(image) / MiB:.1f} MiB; program {program / MiB:.1f} MiB, worker "
              f"heaps {sum(workers) / MiB:.1f} MiB, page heap {(page_after - page_before) / MiB:+.1f}"
              f" MiB; budget {budget / MiB:.1f} MiB")
        self.assertLessEqual(grown, budget)


if __name__ == "__main__":
    page_lib.main()
