/*
 * Checks the reparse bytes in memory first, then CreateJunction against real directories. The
 * layout tests pin exact offsets and the size limit, so they need no file system support for
 * junctions. The others cover refused arguments, entries already in the way, and a new junction,
 * where the last accepts either outcome because support depends on the file system.
 */
#include "src/main/native/windows/junction.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "src/main/native/windows/file.h"
#include "test/test_support.h"

namespace morva {
namespace windows {
namespace {

using morva::testing::TempDir;

TEST(ReparseDataTest, MountPointLayout) {
  uint8_t buffer[kReparseBufferSize] = {};
  // n = 4, so the size is 4 * 4 + 28 = 44 bytes, the length of the array below.
  ASSERT_EQ(BuildMountPointReparseData(L"D:\\t", buffer), 4u * 4 + 28);
  const uint8_t expected[] = {0x03, 0x00, 0x00, 0xA0,  // tag
                              36,   0,                 // data length 4n + 20
                              0,    0,                 // reserved
                              0,    0,    16,   0,     // substitute name: offset 0, 2n + 8 bytes
                              18,   0,    8,    0,     // print name: offset 2n + 10, 2n bytes
                              '\\', 0,    '?',  0,    '?', 0, '\\', 0, 'D',  0, ':', 0, '\\', 0,
                              't',  0,    0,    0,    'D', 0, ':',  0, '\\', 0, 't', 0, 0,    0};
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + sizeof(expected)),
            std::vector<uint8_t>(expected, expected + sizeof(expected)));
  // The first byte past the data is still zero: the builder wrote no further than the size it
  // returned.
  EXPECT_EQ(buffer[sizeof(expected)], 0);

  EXPECT_TRUE(ReparseDataNamesTarget(buffer, L"D:\\t"));
  // Letter case is ignored when targets are compared.
  EXPECT_TRUE(ReparseDataNamesTarget(buffer, L"d:\\T"));
  EXPECT_FALSE(ReparseDataNamesTarget(buffer, L"D:\\u"));
  // Five characters would need a stored length of 18 bytes, but 16 are there, so the length check
  // already refuses it. The two-character case below needs 12.
  EXPECT_FALSE(ReparseDataNamesTarget(buffer, L"D:\\tt"));
  EXPECT_FALSE(ReparseDataNamesTarget(buffer, L"D:"));
}

TEST(ReparseDataTest, TheLongestTargetFillsTheBuffer) {
  std::vector<uint8_t> buffer(kReparseBufferSize);
  // "C:\" takes three of the 4089 characters; 4 * 4089 + 28 is exactly 16384.
  const std::wstring target = L"C:\\" + std::wstring(kMaxJunctionTarget - 3, L'x');
  EXPECT_EQ(BuildMountPointReparseData(target, buffer.data()), kReparseBufferSize);
  EXPECT_TRUE(ReparseDataNamesTarget(buffer.data(), target));
}

TEST(CreateJunctionTest, Refusals) {
  std::wstring error = L"untouched";
  // A relative name is refused before the target is looked at.
  EXPECT_EQ(CreateJunction(L"jars\\j1", L"C:\\t", &error), JUNCTION_ERROR);
  EXPECT_EQ(error,
            L"ERROR: src/main/native/windows/file(234): CreateJunction(jars\\j1): expected an "
            L"absolute Windows path for junction_name");
  // The name passes here; the forward slash makes the target malformed.
  EXPECT_EQ(CreateJunction(L"C:\\j", L"C:/t", &error), JUNCTION_ERROR);
  EXPECT_EQ(error,
            L"ERROR: src/main/native/windows/file(242): CreateJunction(C:/t): expected an "
            L"absolute Windows path for junction_target");
  TempDir dir;
  const std::wstring name = dir.Path(L"j");
  // One character over the limit: 3 + 4087 = 4090.
  const std::wstring too_long = L"C:\\" + std::wstring(kMaxJunctionTarget - 2, L'x');
  // The prefix is removed before the length is measured, so the message shows the target without
  // it.
  EXPECT_EQ(CreateJunction(name, L"\\\\?\\" + too_long, &error), JUNCTION_TARGET_TOO_LONG);
  EXPECT_EQ(error, L"ERROR: src/main/native/windows/file(277): CreateJunction(" + too_long +
                       L"): target path is too long");
  // The refusal came before any directory was made.
  EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
  // A null error pointer is allowed on a path that would otherwise write a text.
  EXPECT_EQ(CreateJunction(L"C:\\j", L"C:/t", nullptr), JUNCTION_ERROR);
}

TEST(CreateJunctionTest, WhatIsInTheWay) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.Path(L"d").c_str(), nullptr));
  testing::WriteFileBytes(dir.Path(L"f"), "x");
  std::wstring error = L"untouched";
  // The directory is empty and could hold reparse data, yet one that was there before the call is
  // not converted.
  EXPECT_EQ(CreateJunction(dir.Path(L"d"), dir.path(), &error), JUNCTION_EXISTS_NOT_JUNCTION);
  EXPECT_EQ(CreateJunction(dir.Path(L"f"), dir.path(), &error), JUNCTION_EXISTS_NOT_JUNCTION);
  // The parent is absent too, and it is not created on the way.
  EXPECT_EQ(CreateJunction(dir.Path(L"missing\\j"), dir.path(), &error), JUNCTION_MISSING);
  // None of these three results writes an error text.
  EXPECT_EQ(error, L"untouched");
}

TEST(CreateJunctionTest, NewJunction) {
  TempDir dir;
  const std::wstring name = dir.Path(L"j");
  std::wstring error;
  const JunctionResult result = CreateJunction(name, dir.path(), &error);
  if (result == JUNCTION_OK) {
    // A file system that holds junctions: the second call finds it and compares.
    printf("[ junctions ] supported here: the junction branch ran\n");
    // The same junction under its prefixed name: both spellings lead to one entry, and the
    // matching target counts as success.
    EXPECT_EQ(CreateJunction(L"\\\\?\\" + name, dir.path(), &error), JUNCTION_OK);
    // The other target need not exist, since only the stored text is compared.
    EXPECT_EQ(CreateJunction(name, dir.path() + L"\\other", &error), JUNCTION_OTHER_TARGET);
    // Removes the junction itself; the directory it leads to stays.
    EXPECT_TRUE(RemoveDirectoryW(name.c_str()));
    return;
  }
  // A file system that cannot hold them (Wine refuses the reparse data, error 50): a refusal
  // with its text, and the directory made for it stays.
  printf("[ junctions ] unsupported here (result %d): the refusal branch ran\n", result);
  EXPECT_TRUE(result == JUNCTION_ERROR || result == JUNCTION_UNSUPPORTED) << result;
  if (result == JUNCTION_ERROR) {
    // Position 0 means the text starts this way. What follows is the system's own message, which
    // is not compared.
    EXPECT_EQ(error.find(L"ERROR: src/main/native/windows/file(466): DeviceIoControl(\\\\?\\" +
                         name + L"): "),
              0u)
        << testing::Utf8(error);
  }
  EXPECT_NE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

}  // namespace
}  // namespace windows
}  // namespace morva
