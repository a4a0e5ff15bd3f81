#include "src/main/native/windows/scoped_handle.h"

#include <gtest/gtest.h>

#include <utility>

namespace morva {
namespace windows {
namespace {

// True while `handle` is an open handle of this process.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

// Neither invalid value is ever closed; the handle held is closed once, by its owner alone; a
// reset to the handle already held keeps it open; a release hands it on unclosed.
TEST(ScopedResourceTest, OwnsExactlyWhatItHolds) {
  for (const HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    ScopedKernelHandle kernel(none);
    ScopedFileHandle file(none);
    EXPECT_FALSE(kernel.IsValid());
    EXPECT_FALSE(file.IsValid());
  }
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    ScopedKernelHandle owner(event);
    owner.Reset(event);
    EXPECT_TRUE(IsOpen(event));
    ScopedKernelHandle moved(std::move(owner));
    EXPECT_FALSE(owner.IsValid());
    EXPECT_EQ(moved.Get(), event);
    moved = std::move(moved);
    EXPECT_TRUE(IsOpen(event));
  }
  EXPECT_FALSE(IsOpen(event));

  const HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    ScopedKernelHandle owner(kept);
    EXPECT_EQ(owner.Release(), kept);
  }
  EXPECT_TRUE(IsOpen(kept));
  // The release keeps the thread's last error.
  {
    ScopedKernelHandle owner(kept);
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(IsOpen(kept));
}

// The attribute list sizes itself for its attributes and takes them.
TEST(ScopedProcThreadAttributeListTest, SizedForItsAttributes) {
  for (const DWORD count : {DWORD{1}, DWORD{2}}) {
    ScopedProcThreadAttributeList list;
    ASSERT_TRUE(list.Initialize(count));
    HANDLE handles[1] = {GetCurrentProcess()};
    EXPECT_TRUE(UpdateProcThreadAttribute(list.Get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                          sizeof(handles), nullptr, nullptr));
  }
}

}  // namespace
}  // namespace windows
}  // namespace morva
