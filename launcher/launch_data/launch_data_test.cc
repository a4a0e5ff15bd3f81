// Where the launch data lies in signed and unsigned copies: synthetic signed files made from
// the real launcher.exe, malformed headers, and random mutations of the headers.
#include "launcher/launch_data/launch_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "launcher/launch_data/pe_layout.h"
#include "test/test_support.h"
#include "tools/launch_data_writer.h"

namespace morva {
namespace launcher {
namespace {

void Put32(std::string* data, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*data)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string Trailer(uint64_t size) { return tools::SizeTrailer(size); }

// Offsets in the real launcher.exe (a PE32+ image).
struct Image {
  std::string bytes = testing::ReadFileBytes(testing::BuildProgram(L"launcher.exe"));
  size_t pe =
      static_cast<unsigned char>(bytes[0x3c]) | (static_cast<unsigned char>(bytes[0x3d]) << 8);
  size_t optional = pe + 24;
  size_t security = optional + 112 + 4 * 8;  // data directory 4: file offset and size
};

// `image` + `tail` + `padding` zero bytes + a certificate table of `table_size` bytes, the
// directory entry pointing at the table.
std::string Signed(const Image& image, const std::string& tail, size_t padding,
                   size_t table_size = 1560) {
  std::string file = image.bytes + tail + std::string(padding, '\0');
  Put32(&file, image.security, static_cast<uint32_t>(file.size()));
  Put32(&file, image.security + 4, static_cast<uint32_t>(table_size));
  return file + std::string(table_size, '\x30');
}

struct Located {
  LaunchDataStatus status;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string error;
};

Located Locate(const std::string& file) {
  Located located;
  located.status =
      LocateLaunchData(MemoryBytes(file), &located.offset, &located.size, &located.error);
  return located;
}

struct LocateCase {
  const char* name;
  std::string file;
  LaunchDataStatus status;
  uint64_t offset;
  std::string error;
};

void ExpectLocated(const std::vector<LocateCase>& cases) {
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Located located = Locate(c.file);
    EXPECT_EQ(located.status, c.status) << located.error;
    EXPECT_EQ(located.error, c.error);
    EXPECT_EQ(located.offset, c.offset);
  }
}

TEST(LocateLaunchDataTest, SignedCopiesWithEveryPadding) {
  const Image image;
  const std::string block("binary_type=Bash\0workspace_name=ws", 34);
  for (size_t padding = 0; padding <= 7; ++padding) {
    SCOPED_TRACE(padding);
    const Located located = Locate(Signed(image, block + Trailer(block.size()), padding));
    EXPECT_EQ(located.status, LaunchDataStatus::kFound) << located.error;
    EXPECT_EQ(located.offset, image.bytes.size());
    EXPECT_EQ(located.size, block.size());
    // A signed bare launcher carries no launch data, also when its image ends in bytes that
    // are not zero (an unstripped launcher ends in its string table of symbol names).
    EXPECT_EQ(Locate(Signed(image, "", padding)).status, LaunchDataStatus::kNoData);
    Image ends_in_text;
    ends_in_text.bytes.replace(ends_in_text.bytes.size() - 8 - 7, 7, "symbols");
    const Located bare = Locate(Signed(ends_in_text, "", padding));
    EXPECT_EQ(bare.status, LaunchDataStatus::kNoData) << bare.error;
  }
}

TEST(LocateLaunchDataTest, FilesReadAsBeforeOrWithOneClearLine) {
  const Image image;
  const std::string block = "a=b";
  const std::string copy = image.bytes + block + Trailer(block.size());
  std::string outside = copy;
  Put32(&outside, image.security, static_cast<uint32_t>(copy.size() - 16));
  Put32(&outside, image.security + 4, 64);
  std::string short_optional = copy;
  short_optional[image.pe + 4 + 16] = 100;  // SizeOfOptionalHeader below the directories
  // A table with data appended after it no longer ends the file: the last 8 bytes count.
  const std::string after_table = Signed(image, "", 0, 32) + block + Trailer(block.size());
  const std::string headers_pointer = Signed(
      image, block + Trailer(image.bytes.size() + block.size() - 0x100), 0);  // block at 0x100
  ExpectLocated({
      {"unsigned copy", copy, LaunchDataStatus::kFound, image.bytes.size(), ""},
      {"bare launcher", image.bytes, LaunchDataStatus::kNoData, 0, ""},
      {"not a PE", "xy" + block + Trailer(3), LaunchDataStatus::kFound, 2, ""},
      {"table not at the end", after_table, LaunchDataStatus::kFound, after_table.size() - 11, ""},
      {"table outside the file", outside, LaunchDataStatus::kInvalid, 0,
       "The binary's headers are malformed: the certificate table lies outside the file"},
      {"optional header too short", short_optional, LaunchDataStatus::kInvalid, 0,
       "The binary's headers are malformed: the optional header is cut short"},
      {"headers cut short", image.bytes.substr(0, 0xa0), LaunchDataStatus::kInvalid, 0,
       "The binary's headers are malformed: the optional header is cut short"},
      {"DOS header cut short", "MZ" + Trailer(0), LaunchDataStatus::kInvalid, 0,
       "The binary's headers are malformed: the DOS header is cut short"},
      {"trailer into the headers", headers_pointer, LaunchDataStatus::kInvalid, 0,
       "Invalid launch data in the signed binary: no size trailer in front of its certificate "
       "table fits the end of its image"},
  });
}

// A copy signed and then unsigned again keeps the signer's 0 to 7 zero bytes of padding at its
// end: it reads as before it was signed, with a small block and with one of over 64 KiB (whose
// trailer, shifted, would give a nonsense size).
TEST(LocateLaunchDataTest, CopiesWhoseSignatureWasRemoved) {
  const Image image;
  for (const size_t block_size : {size_t{34}, size_t{70000}}) {
    const std::string block = "k=" + std::string(block_size - 2, 'v');
    for (size_t padding = 0; padding <= 7; ++padding) {
      SCOPED_TRACE(std::to_string(block_size) + " bytes, padding " + std::to_string(padding));
      const Located located =
          Locate(image.bytes + block + Trailer(block.size()) + std::string(padding, '\0'));
      EXPECT_EQ(located.status, LaunchDataStatus::kFound) << located.error;
      EXPECT_EQ(located.offset, image.bytes.size());
      EXPECT_EQ(located.size, block.size());
      // The bare launcher, signed and unsigned, carries none.
      EXPECT_EQ(Locate(image.bytes + std::string(padding, '\0')).status, LaunchDataStatus::kNoData);
    }
  }
  // A copy made from a copy, never signed: its last block, as always.
  const std::string first = "a=1";
  const std::string second = "b=2";
  const std::string twice = image.bytes + first + Trailer(first.size()) + second + Trailer(3);
  const Located located = Locate(twice);
  EXPECT_EQ(located.status, LaunchDataStatus::kFound);
  EXPECT_EQ(located.offset, twice.size() - 11);
  // Nothing fits in front of the zero bytes: read as its last 8 bytes say.
  const std::string nothing_fits =
      image.bytes + "abcdefgh" + Trailer(uint64_t{0xFF} << 40) + std::string(3, '\0');
  EXPECT_EQ(Locate(nothing_fits).error, "Launch data size 16711680 is larger than the " +
                                            std::to_string(nothing_fits.size() - 8) +
                                            " bytes in front of it");
}

// The real launcher as if linked without -s: its COFF symbol table and string table after the
// sections, then the eight zero bytes of a bare launcher.
struct Unstripped {
  const Image image;
  std::string bytes;
  size_t image_end;
  Unstripped(uint32_t pointer = 0, uint32_t strings_size = 16) {
    bytes = image.bytes.substr(0, image.bytes.size() - 8);
    const uint32_t symbols = static_cast<uint32_t>(bytes.size());
    bytes += std::string(3 * 18, 's');
    std::string strings(4, '\0');
    Put32(&strings, 0, strings_size);
    bytes += strings + std::string(12, 't');
    image_end = bytes.size();
    Put32(&bytes, image.pe + 4 + 8, pointer == 0 ? symbols : pointer);
    Put32(&bytes, image.pe + 4 + 12, 3);
    bytes += std::string(8, '\0');
  }
};

TEST(LocateLaunchDataTest, ASymbolTableAfterTheSections) {
  const std::string block = "a=b";
  const Unstripped unstripped;
  const std::string copy = unstripped.bytes + block + Trailer(block.size());
  ExpectLocated({
      {"unsigned", copy, LaunchDataStatus::kFound, unstripped.bytes.size(), ""},
      {"bare", unstripped.bytes, LaunchDataStatus::kNoData, 0, ""},
      // A table inside the sections' data is theirs: the image ends with the sections.
      {"inside the sections",
       Unstripped(0x400).bytes.substr(0, unstripped.image.bytes.size() - 8) + std::string(8, '\0') +
           block + Trailer(3),
       LaunchDataStatus::kFound, unstripped.image.bytes.size(), ""},
      {"past the file", Unstripped(0x7fffffff).bytes, LaunchDataStatus::kInvalid, 0,
       "The binary's headers are malformed: the symbol table lies outside the file"},
      {"string table past the file", Unstripped(0, 0x7fffffff).bytes, LaunchDataStatus::kInvalid, 0,
       "The binary's headers are malformed: the string table lies outside the file"},
  });
  // Signed: the block still starts right after the string table and the eight zero bytes.
  for (size_t padding = 0; padding <= 7; ++padding) {
    std::string file =
        unstripped.bytes + block + Trailer(block.size()) + std::string(padding, '\0');
    Put32(&file, unstripped.image.security, static_cast<uint32_t>(file.size()));
    Put32(&file, unstripped.image.security + 4, 64);
    const Located located = Locate(file + std::string(64, '\x30'));
    EXPECT_EQ(located.status, LaunchDataStatus::kFound) << padding << located.error;
    EXPECT_EQ(located.offset, unstripped.bytes.size()) << padding;
  }
}

// Random mutations of the real headers and of a signed copy's tail: the parser reads only the
// bytes it is given, and whatever it accepts lies inside the file.
TEST(PeLayoutTest, Fuzz) {
  const Image image;
  const std::string head = image.bytes.substr(0, 1024);
  std::mt19937 random(20261221);
  const unsigned char values[] = {0, 1, 0x20, 0x7f, 0x80, 0xff};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = head.substr(0, round % 3 == 0 ? random() % head.size() : head.size());
    for (int i = random() % 4; i >= 0 && !bytes.empty(); --i) {
      const size_t at =
          round % 2 == 0 ? random() % bytes.size() : (image.pe + random() % 400) % bytes.size();
      bytes[at] = static_cast<char>(values[random() % sizeof(values)]);
    }
    std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() + 1]);
    memcpy(exact.get(), bytes.data(), bytes.size());
    const uint64_t file_size = bytes.size() + random() % 300000;
    PeLayout layout;
    std::string error;
    if (ParsePeLayout(exact.get(), bytes.size(), file_size, &layout, &error)) {
      ASSERT_LE(layout.image_end, file_size) << round;
      ASSERT_LE(layout.symbols_end + (layout.symbols_end == 0 ? 0 : 4), file_size) << round;
      if (layout.symbols_end != 0 &&
          AddStringTable(static_cast<uint32_t>(random() % 400000), file_size, &layout, &error)) {
        ASSERT_LE(layout.image_end, file_size) << round;
      }
      ASSERT_LE(layout.certificate_offset + layout.certificate_size,
                layout.certificate_size == 0 ? UINT64_MAX : file_size)
          << round;
    } else {
      ASSERT_FALSE(error.empty()) << round;
      ASSERT_EQ(error.find('\n'), std::string::npos) << round;
    }
    unsigned char before[15];
    const size_t count = random() % 16;
    for (size_t i = 0; i < count; ++i) before[i] = values[random() % 3];
    uint64_t size = 0;
    const uint64_t table = count + random() % 64;
    if (FindSignedTrailer(before, count, table, random() % 64, &size) == SignedTrailer::kFound) {
      ASSERT_GT(size, 0u);
      ASSERT_LE(size, table) << round;
    }
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
