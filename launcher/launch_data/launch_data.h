// The launch data appended to a launcher copy, as bytes: a block of NUL-separated key=value
// entries followed by the block's size as an unsigned 64-bit little-endian integer (the last 8
// bytes of the file); where it lies in a signed or unsigned PE file; the map of its entries. No
// Windows header: the file comes in through a ByteSource.
#ifndef LAUNCHER_LAUNCH_DATA_LAUNCH_DATA_H_
#define LAUNCHER_LAUNCH_DATA_LAUNCH_DATA_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace morva {
namespace launcher {

// Raw key bytes to the value converted from UTF-8, in the order of the block. A copy carries a
// dozen entries: a linear search is the smallest and, for so few, the fastest map.
class LaunchInfoMap {
 public:
  typedef std::pair<std::string, std::wstring> Entry;
  typedef std::vector<Entry>::const_iterator const_iterator;

  LaunchInfoMap() = default;
  LaunchInfoMap(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) emplace(entry.first, entry.second);
  }
  const_iterator begin() const { return entry_list.begin(); }
  const_iterator end() const { return entry_list.end(); }
  size_t size() const { return entry_list.size(); }
  // Keys are NUL-free (the launch data separates its entries with NULs), so a key passes as a
  // C string, which a call site with a literal key builds nothing for.
  const_iterator find(const char* key) const;
  size_t count(const char* key) const { return find(key) == end() ? 0 : 1; }
  // Adds the entry unless `key` is there; true when it was added.
  bool emplace(const std::string& key, const std::wstring& value);
  // The value of `key`, added empty when missing.
  std::wstring& operator[](const std::string& key);

 private:
  std::vector<Entry> entry_list;
};

// Random access to the bytes of a file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`; false when it cannot.
  virtual bool Read(uint64_t offset, void* buffer, size_t size) const = 0;
};

// The bytes of a whole file, already in memory; `data` must outlive the object.
class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(const std::string& data) : file_bytes(data) {}
  uint64_t Size() const override { return file_bytes.size(); }
  bool Read(uint64_t offset, void* buffer, size_t size) const override;

 private:
  const std::string& file_bytes;
};

struct PeLayout;

// The layout of the PE file (see ParsePeLayout), its string table counted into the image end. On
// failure a one-line description in *error, *layout untouched.
bool ReadPeLayout(const ByteSource& file, PeLayout* layout, std::string* error);

enum class LaunchDataStatus { kFound, kNoData, kInvalid };

// Where the launch data block of a launcher file lies: in front of the size trailer that ends
// the file, or, in a signed copy, in front of the trailer and padding that the certificate table
// follows. A PE file without a table whose last 8 bytes give no block that starts right after
// its image (a signed copy whose signature was removed, its padding kept) is read in front of
// 1 to 7 zero bytes by the same fit rule; where none fits, it reads as its last 8 bytes say.
// kFound sets *offset and *size (above 0); kNoData: the size is 0; kInvalid: a one-line
// description in *error. *offset and *size are written for kFound alone.
LaunchDataStatus LocateLaunchData(const ByteSource& file, uint64_t* offset, uint64_t* size,
                                  std::string* error);

// Calls on_entry(key, value) (as std::string bytes) for each entry of a launch data block of
// `size` bytes, in block order, and returns true: empty entries (runs of NULs) are skipped; the
// key is everything before an entry's first '='. False at the first entry without '=' or with
// an empty key, with the launcher's message for it in *refusal, or when on_entry returns false
// (it sets *refusal then).
template <typename OnEntry>
bool ForEachLaunchDataEntry(const char* data, size_t size, OnEntry&& on_entry,
                            std::string* refusal) {
  size_t pos = 0;
  while (pos < size) {
    while (pos < size && data[pos] == '\0') ++pos;
    if (pos == size) return true;
    size_t end = pos;
    while (end < size && data[end] != '\0') ++end;
    const std::string line(data + pos, end - pos);
    const size_t equal = line.find('=');
    if (equal == std::string::npos) {
      *refusal = "Cannot find equal symbol in line: " + line;
      return false;
    }
    if (equal == 0) {
      *refusal = "Key is empty string in line: " + line;
      return false;
    }
    if (!on_entry(line.substr(0, equal), line.substr(equal + 1))) return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_LAUNCH_DATA_LAUNCH_DATA_H_
