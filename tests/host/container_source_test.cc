/*
 * Checks how disk images are recognised, opened and read through one common source type. Signature
 * tests work on bytes in memory; the others write small files into a scratch directory and open
 * them by path. Content is a run of counting bytes, so a value read back reveals both its offset
 * and the file it came from. Split images are tested from finding the pieces through to reading
 * across them, and the qcow2 and VHDX cases need an external tool and are skipped without it.
 */
#include "host/container_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "host/split_raw_source.h"

namespace {

// Copies the text up to its first NUL and fills the rest with zeros. The size must be at least the
// text's length, or the copy would run past the vector.
std::vector<uint8_t> Bytes(const char* text, size_t size = 512) {
  std::vector<uint8_t> bytes(size, 0);
  std::copy(text, text + std::strlen(text), bytes.begin());
  return bytes;
}

TEST(ContainerBySignatureTest, TellsEachContainerByItsFirstOrLastBytes) {
  const std::vector<uint8_t> none;
  // Spelled out byte by byte because the signature contains a zero, where a C string passed to
  // Bytes would end.
  const std::vector<uint8_t> ewf{'E', 'V', 'F', 0x09, 0x0d, 0x0a, 0xff, 0x00, 1, 1, 0};
  EXPECT_EQ(ContainerBySignature(ewf, none), ContainerKind::Ewf);
  EXPECT_EQ(ContainerBySignature(Bytes("QFI\xfb"), none), ContainerKind::Qcow2);
  EXPECT_EQ(ContainerBySignature(Bytes("KDMV"), none), ContainerKind::Vmdk);
  EXPECT_EQ(ContainerBySignature(Bytes("# Disk DescriptorFile\n"), none), ContainerKind::Vmdk);
  EXPECT_EQ(ContainerBySignature(Bytes("vhdxfile"), none), ContainerKind::Vhdx);
  EXPECT_EQ(ContainerBySignature(Bytes("conectix"), none), ContainerKind::Vhd);
  EXPECT_EQ(ContainerBySignature(Bytes("\xeb\x3c\x90MSDOS5.0"), Bytes("conectix")),
            ContainerKind::Vhd);  // a fixed VHD: the raw disk, then the footer
  EXPECT_EQ(ContainerBySignature(Bytes("\xeb\x3c\x90MSDOS5.0"), Bytes("")), ContainerKind::Raw);
  // The first three letters alone are not enough: the bytes after them must match too.
  EXPECT_EQ(ContainerBySignature(Bytes("EVF"), none), ContainerKind::Raw);
  // Exactly three bytes, one fewer than the qcow2 signature, so input shorter than a signature
  // must be handled as no match.
  EXPECT_EQ(ContainerBySignature(Bytes("QFI", 3), none), ContainerKind::Raw);
  EXPECT_EQ(ContainerBySignature(none, none), ContainerKind::Raw);
}

TEST(ContainerNameTest, NamesAsJsonGivesThem) {
  EXPECT_STREQ(ContainerName(ContainerKind::Raw), "raw");
  EXPECT_STREQ(ContainerName(ContainerKind::SplitRaw), "split raw");
  EXPECT_STREQ(ContainerName(ContainerKind::Ewf), "E01");
  EXPECT_STREQ(ContainerName(ContainerKind::Qcow2), "qcow2");
  EXPECT_STREQ(ContainerName(ContainerKind::Vmdk), "VMDK");
  EXPECT_STREQ(ContainerName(ContainerKind::Vhd), "VHD");
  EXPECT_STREQ(ContainerName(ContainerKind::Vhdx), "VHDX");
}

class ContainerSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side from sharing, or deleting, each other's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("zirore_container_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The stream is closed when the function returns, so the file is complete before the caller
  // opens the returned path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  // Byte n is (first + n) mod 256; a different first value makes two files differ at every offset.
  static std::vector<uint8_t> Counting(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
  }

  std::filesystem::path dir_;
};

TEST_F(ContainerSourceTest, SplitPiecesJoinIntoOneDisk) {
  const std::vector<uint8_t> disk = Counting(2500, 3);
  const std::string first = Write("disk.001", {disk.begin(), disk.begin() + 1000});
  Write("disk.002", {disk.begin() + 1000, disk.begin() + 2000});
  Write("disk.003", {disk.begin() + 2000, disk.end()});
  Write("disk.010", {1, 2, 3});  // after a gap: not a piece of this disk
  std::string missing;
  EXPECT_EQ(SplitRawSource::Pieces(first, &missing).size(), 3u);
  // The search stops at the first absent number and reports its path, although disk.010 exists
  // further on.
  EXPECT_EQ(missing, (dir_ / "disk.004").string());

  // With the stray file gone, no later piece stands beyond a gap when the image is opened.
  std::filesystem::remove(dir_ / "disk.010");
  std::string error;
  std::unique_ptr<ContainerSource> source = ContainerSource::Open(first, &error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->Kind(), ContainerKind::SplitRaw);
  EXPECT_TRUE(source->ConcurrentReads());
  ASSERT_EQ(source->Size(), disk.size());
  std::vector<uint8_t> across(1500);
  // Bytes 600 to 2099 take 400 from the first piece, all 1000 of the second and 100 of the third.
  ASSERT_TRUE(source->ReadAt(600, across));
  EXPECT_TRUE(std::equal(across.begin(), across.end(), disk.begin() + 600));
  std::vector<uint8_t> past(10);
  // Ten bytes from 2495 would end at 2505, past the 2500 there are; the read is refused rather
  // than cut short.
  EXPECT_FALSE(source->ReadAt(2495, past));
  // A run inside one piece stands in that piece's file; one across two stands in none.
  FileRun run;
  // The run ends exactly at the second piece's end, 2000, which still counts as inside it. Disk
  // offset 1100 becomes 100 in that file, since the piece begins at 1000.
  ASSERT_TRUE(source->FileRunAt(1100, 900, &run));
  EXPECT_EQ(run.offset, 100u);
  uint8_t byte = 0;
  ASSERT_EQ(::pread(run.fd, &byte, 1, static_cast<off_t>(run.offset)), 1);
  EXPECT_EQ(byte, disk[1100]);
  EXPECT_FALSE(source->FileRunAt(900, 200, &run));
  // Ends at 2501, a single byte beyond the last piece.
  EXPECT_FALSE(source->FileRunAt(2400, 101, &run));
  std::vector<FileIdentity> files;
  source->AddFilesRead(&files);
  EXPECT_GE(files.size(), 3u);
}

// Three ways not to be split: a piece with no successor, two-digit numbering, and a start at 002.
// The lone .001 file still opens, as a plain raw image.
TEST_F(ContainerSourceTest, OnlyAFirstNumberedPieceWithSiblingsIsSplit) {
  std::string missing;
  const std::string alone = Write("alone.001", Counting(100, 0));
  EXPECT_TRUE(SplitRawSource::Pieces(alone, &missing).empty());
  Write("two.01", Counting(100, 0));
  Write("two.02", Counting(100, 0));
  EXPECT_TRUE(SplitRawSource::Pieces((dir_ / "two.01").string(), &missing).empty());
  const std::string second = Write("disk.002", Counting(100, 0));
  Write("disk.003", Counting(100, 0));
  EXPECT_TRUE(SplitRawSource::Pieces(second, &missing).empty());
  std::unique_ptr<ContainerSource> raw = ContainerSource::Open(alone, nullptr);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Kind(), ContainerKind::Raw);
}

TEST_F(ContainerSourceTest, AGapInThePiecesIsRefusedNamingIt) {
  const std::string first = Write("card.001", Counting(512, 0));
  Write("card.002", Counting(512, 0));
  Write("card.004", Counting(512, 0));
  std::string error;
  EXPECT_EQ(ContainerSource::Open(first, &error), nullptr);
  // The message begins with the path that was opened and then names the absent piece, so a user
  // knows which file to find.
  EXPECT_EQ(error, first + ": a split raw image whose piece " + (dir_ / "card.003").string() +
                       " is missing");
}

// qemu-img makes the containers; a run without it skips.
bool HaveQemuImg() {
  return std::system("qemu-img --version >/dev/null 2>&1") == 0;
}

TEST_F(ContainerSourceTest, RefreshOpensTheContainerThePathNamesNow) {
  if (!HaveQemuImg()) GTEST_SKIP() << "qemu-img is not installed";
  // The two contents differ at every offset: at 1000 the first holds 1001 mod 256 = 233 and the
  // second 1009 mod 256 = 241.
  const std::string first = Write("first.raw", Counting(1 << 20, 1));
  const std::string second = Write("second.raw", Counting(1 << 20, 9));
  const std::string image = (dir_ / "disk.qcow2").string();
  const std::string other = (dir_ / "other.vhdx").string();
  ASSERT_EQ(std::system(("qemu-img convert -f raw -O qcow2 -c " + first + " " + image).c_str()), 0);
  ASSERT_EQ(std::system(("qemu-img convert -f raw -O vhdx " + second + " " + other).c_str()), 0);
  std::string error;
  std::unique_ptr<ContainerSource> source = ContainerSource::Open(image, &error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->Kind(), ContainerKind::Qcow2);
  std::vector<uint8_t> byte(1);
  ASSERT_TRUE(source->ReadAt(1000, byte));
  EXPECT_EQ(byte[0], static_cast<uint8_t>(1 + 1000));

  // The VHDX now stands under a name ending in .qcow2, so the new kind has to come from the
  // content and not from the extension.
  std::filesystem::rename(other, image);
  source->Refresh();
  EXPECT_EQ(source->Kind(), ContainerKind::Vhdx);
  ASSERT_TRUE(source->ReadAt(1000, byte));
  EXPECT_EQ(byte[0], static_cast<uint8_t>(9 + 1000));

  std::filesystem::remove(image);
  // With nothing at the path, the source object stays usable but reports size 0 and fails its
  // reads.
  source->Refresh();
  EXPECT_EQ(source->Size(), 0u);
  EXPECT_FALSE(source->ReadAt(0, byte));
}

TEST_F(ContainerSourceTest, ABackingFileIsNeverOpened) {
  if (!HaveQemuImg()) GTEST_SKIP() << "qemu-img is not installed";
  // The base exists and is readable, so the refusal comes from the image having a backing file,
  // not from a failure to find it.
  const std::string base = Write("base.raw", Counting(1 << 20, 1));
  const std::string image = (dir_ / "over.qcow2").string();
  ASSERT_EQ(std::system(("qemu-img create -q -f qcow2 -F raw -b " + base + " " + image).c_str()),
            0);
  std::string error;
  EXPECT_EQ(ContainerSource::Open(image, &error), nullptr);
  EXPECT_EQ(error, image + ": a qcow2 image over the backing file " + base +
                       ", which zirore does not open (qemu-img convert -O raw makes it whole)");
}

}  // namespace
