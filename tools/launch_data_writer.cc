#include "tools/launch_data_writer.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_set>

#include "launcher/launch_data/launch_data.h"
#include "launcher/launch_data/launch_keys.h"
#include "launcher/launch_data/pe_layout.h"
#include "launcher/launch_data/utf8_text.h"
#include "tools/host_file.h"

namespace morva {
namespace tools {
namespace {

using launcher::IsUtf8Text;
using launcher::KeyNeed;
using launcher::LaunchKeyRule;

// The keys that `type` reads, for a message: "a, b and c".
std::string KnownKeys(const std::string& type) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < launcher::kLaunchKeyRuleCount; ++i) {
    const LaunchKeyRule& rule = launcher::kLaunchKeyRules[i];
    // A rule whose type is 0 applies to every binary type, so its key is listed whichever type is
    // asked for.
    if (rule.type == 0 || type == rule.binary_type()) keys.push_back(rule.key);
  }
  std::string text;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The separator goes before each key but the first, and the last one gets " and ": three keys
    // give "a, b and c", two give "a and b", one stands alone.
    if (i != 0) text += i + 1 == keys.size() ? " and " : ", ";
    text += keys[i];
  }
  return text;
}

}  // namespace

bool AddEntry(const std::string& entry, LaunchDataEntries* entries, std::string* error) {
  const size_t equal = entry.find('=');
  if (equal == std::string::npos) {
    *error = "entry \"" + entry + "\" has no \"=\"";
    return false;
  }
  // Later "=" signs stay in the value: "v=a=b" becomes key "v" and value "a=b". An entry such as
  // "=v" is accepted here with an empty key, which the callers' checks then refuse.
  entries->emplace_back(entry.substr(0, equal), entry.substr(equal + 1));
  return true;
}

bool AddEntriesFromText(const std::string& text, const std::string& source,
                        LaunchDataEntries* entries, std::string* error,
                        std::vector<std::string>* where) {
  // UTF-16, with a byte order mark or without (text of ASCII keys: every other byte NUL), as
  // PowerShell's ">" and Out-File write a file.
  const bool utf16 = text.size() >= 2 &&
                     (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
                      ((text[0] == '\0') != (text[1] == '\0')));
  if (utf16) {
    *error = source +
             ": the file is UTF-16 text, and entries are UTF-8: save it as UTF-8 (in PowerShell, "
             "Set-Content -Encoding utf8)";
    return false;
  }
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (size_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string place = source + ":" + std::to_string(number);
    if (!IsUtf8Text(line)) {
      *error = place + ": the line is not UTF-8 text";
      return false;
    }
    std::string why;
    if (line.find('\0') != std::string::npos) {
      *error = place + ": the entry holds a NUL byte";
      return false;
    }
    if (!AddEntry(line, entries, &why)) {
      *error = place + ": " + why;
      return false;
    }
    if (entries->back().first.empty()) {
      *error = place + ": empty key (value \"" + entries->back().second + "\")";
      return false;
    }
    if (where != nullptr) where->push_back(place);
  }
  return true;
}

bool CheckEntries(const LaunchDataEntries& entries, std::string* error) {
  if (entries.empty()) {
    *error = "no KEY=VALUE entries: the launcher refuses a copy without launch data";
    return false;
  }
  std::unordered_set<std::string> seen;
  for (const auto& entry : entries) {
    const std::string& key = entry.first;
    if (key.empty()) {
      *error = "empty key (value \"" + entry.second + "\")";
      return false;
    }
    // The pair ("a=b", "v") would be encoded as "a=b=v", the same bytes as key "a" with value
    // "b=v".
    if (key.find('=') != std::string::npos) {
      *error = "key \"" + key + "\" holds \"=\"";
      return false;
    }
    if (key.find('\0') != std::string::npos || entry.second.find('\0') != std::string::npos) {
      *error = "entry \"" + key + "\" holds a NUL byte";
      return false;
    }
    // insert reports false when the key is already in the set. Comparison is by exact bytes, so
    // "a" and "A" are different keys.
    if (!seen.insert(key).second) {
      *error = "key \"" + key + "\" is given twice";
      return false;
    }
  }
  return true;
}

bool CheckLaunchKeys(const LaunchDataEntries& entries, bool allow_unknown_keys, std::string* error,
                     const std::vector<std::string>* places) {
  // "FILE:LINE: " for an entry that came from a file.
  const auto place_of = [places](size_t i) {
    return places != nullptr && i < places->size() && !(*places)[i].empty() ? (*places)[i] + ": "
                                                                            : std::string();
  };
  const auto value_of = [&entries](const char* key) -> const std::string* {
    for (const auto& entry : entries) {
      if (entry.first == key) return &entry.second;
    }
    return nullptr;
  };
  std::string types;
  for (size_t i = 0; i < launcher::kBinaryTypeCount; ++i) {
    types += std::string(i == 0                                ? ""
                         : i + 1 == launcher::kBinaryTypeCount ? " or "
                                                               : ", ") +
             launcher::kBinaryTypes[i];
  }
  const std::string* type = value_of("binary_type");
  if (type == nullptr) {
    *error = "the key \"binary_type\" is missing: it names the target's type, " + types;
    return false;
  }
  if (!launcher::IsBinaryType(type->c_str())) {
    size_t i = 0;
    while (entries[i].first != "binary_type") ++i;
    *error = place_of(i) + "binary_type \"" + *type + "\" is unknown: the launcher runs " + types;
    return false;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].first;
    const std::string& value = entries[i].second;
    const auto odd = std::find_if(key.begin(), key.end(), [](char c) {
      return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
    });
    if (odd != key.end()) {
      *error = place_of(i) + "key \"" + key + "\" holds a blank or a control character";
      return false;
    }
    if (value.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) {
      *error = place_of(i) + "the value of \"" + key +
               "\" holds a line feed, a CR or a NUL, which --print could not show";
      return false;
    }
    const LaunchKeyRule* rule = launcher::FindLaunchKeyRule(type->c_str(), key.c_str());
    if (rule == nullptr && !allow_unknown_keys) {
      *error = place_of(i) + "unknown key \"" + key + "\": a " + *type + " copy reads " +
               KnownKeys(*type) + " (--allow-unknown-keys writes it all the same)";
      return false;
    }
    const char* refused =
        rule == nullptr ? nullptr
                        : launcher::RefusedValueReason(rule->value, value.data(), value.size());
    if (refused != nullptr) {
      *error = place_of(i) + "the value of \"" + key + "\"" +
               (value.empty() ? std::string() : " (\"" + value + "\")") + " " + refused;
      return false;
    }
  }
  const char* missing = launcher::FirstMissingLaunchKey(type->c_str(), true, value_of);
  if (missing != nullptr) {
    const LaunchKeyRule* rule = launcher::FindLaunchKeyRule(type->c_str(), missing);
    *error = "the key \"" + std::string(missing) + "\" is missing: a " + *type +
             " copy cannot run without it";
    if (rule->need == KeyNeed::kRequiredUnless) {
      *error += " when \"" + std::string(rule->unless) + "\" is absent or empty";
    }
    return false;
  }
  return true;
}

std::string SizeTrailer(uint64_t size) {
  std::string bytes;
  // The lowest byte goes out first, whatever the host's byte order: 300 (0x12C) gives 2C 01 and
  // six zero bytes.
  for (int i = 0; i < 8; ++i, size >>= 8) bytes += static_cast<char>(size & 0xff);
  return bytes;
}

// Each entry ends in a NUL, the last one included, and the trailer counts the block without
// itself. {a: b}, {c: empty} gives "a=b\0c=\0", 7 bytes, then 07 and seven zeros. No entries give
// just eight zero bytes, the same ending as a bare launcher's.
std::string EncodeLaunchData(const LaunchDataEntries& entries) {
  std::string block;
  for (const auto& entry : entries) {
    block += entry.first;
    block += '=';
    block += entry.second;
    block += '\0';
  }
  return block + SizeTrailer(block.size());
}

bool MakeLauncherCopy(const std::string& launcher, const std::string& name,
                      const LaunchDataEntries& entries, std::string* copy, std::string* error,
                      bool windowless) {
  launcher::PeLayout layout;
  std::string layout_error;
  if (!launcher::ReadPeLayout(launcher::MemoryBytes(launcher), &layout, &layout_error)) {
    *error = name + ": " + layout_error;
    return false;
  }
  if (layout.certificate_size != 0) {
    // Appending would break the signature, which Windows treats worse than none.
    *error = name +
             " is signed: make copies from an unsigned launcher.exe and sign each copy after "
             "writing its launch data";
    return false;
  }
  // The launcher part: the image and the eight zero bytes after it, whatever a copy carries
  // behind them (the blocks of earlier copies, a removed signature's padding).
  const uint64_t launcher_size = layout.image_end + 8;
  if (!layout.is_pe || launcher_size > launcher.size() ||
      launcher.compare(static_cast<size_t>(layout.image_end), 8, std::string(8, '\0')) != 0) {
    *error = name +
             " is no launcher: its image is not followed by the eight zero bytes that a "
             "bare launcher ends in";
    return false;
  }
  *copy = launcher.substr(0, static_cast<size_t>(launcher_size)) + EncodeLaunchData(entries);
  // The subsystem the copy asks for, whatever its input's was (a launcher's image is of the
  // console or of the GUI subsystem); the header checksum over it is zero (none), as the
  // launcher's own is.
  const uint64_t subsystem = layout.subsystem_offset;
  if ((layout.subsystem == launcher::kSubsystemConsole ||
       layout.subsystem == launcher::kSubsystemGui) &&
      subsystem >= 4 && subsystem + 2 <= layout.image_end) {
    (*copy)[subsystem] =
        static_cast<char>(windowless ? launcher::kSubsystemGui : launcher::kSubsystemConsole);
    (*copy)[subsystem + 1] = '\0';
    copy->replace(subsystem - 4, 4, 4, '\0');
  }
  return true;
}

namespace {

// LaunchDataEntriesOf, where a file without launch data gives an empty list when `none_is_empty`.
bool EntriesOf(const std::string& file, const std::string& name, bool none_is_empty,
               std::vector<std::string>* entries, std::string* error,
               std::vector<std::string>* notes) {
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string why;
  switch (launcher::LocateLaunchData(launcher::MemoryBytes(file), &offset, &size, &why)) {
    case launcher::LaunchDataStatus::kFound:
      break;
    case launcher::LaunchDataStatus::kNoData:
      if (none_is_empty) {
        entries->clear();
        return true;
      }
      *error = "no launch data in " + name;
      return false;
    case launcher::LaunchDataStatus::kInvalid:
      *error = name + ": " + why;
      return false;
  }
  std::vector<std::string> found;
  std::unordered_set<std::string> keys;
  const bool taken = launcher::ForEachLaunchDataEntry(
      file.data() + offset, static_cast<size_t>(size),
      [&](const std::string& key, const std::string& value) {
        if (!keys.insert(key).second) {
          why = "Duplicated launch info key: " + key;
          return false;
        }
        if (IsUtf8Text(value)) {
          found.push_back(key + "=" + value);
          return true;
        }
        // The launcher takes such a value as its conversion reads it.
        found.push_back(key + "=" + launcher::WithReplacementCharacters(value));
        if (notes != nullptr) {
          notes->push_back(name + ": the value of \"" + key +
                           "\" is not UTF-8 text: the launcher reads each ill-formed sequence in "
                           "it as U+FFFD, as shown");
        }
        return true;
      },
      &why);
  if (!taken) {
    *error = name + ": the launcher refuses its launch data: " + why;
    return false;
  }
  *entries = std::move(found);
  return true;
}

}  // namespace

bool IsWindowlessImage(const std::string& file) {
  launcher::PeLayout layout;
  std::string error;
  return launcher::ReadPeLayout(launcher::MemoryBytes(file), &layout, &error) &&
         layout.subsystem == launcher::kSubsystemGui;
}

std::string LauncherVersionOf(const std::string& file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const uint64_t size = file.size();
  // Little-endian numbers, 0 past the end: every offset below is checked before it is used.
  const auto u16 = [&](uint64_t at) -> uint32_t {
    return at + 2 <= size ? static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8) : 0;
  };
  const auto u32 = [&](uint64_t at) -> uint32_t { return u16(at) | u16(at + 2) << 16; };
  const uint64_t pe = u32(0x3c);
  if (size < 2 || bytes[0] != 'M' || bytes[1] != 'Z' || u32(pe) != 0x4550) return "";
  const uint64_t optional = pe + 24;
  const uint64_t directories = optional + (u16(optional) == 0x20b ? 112 : 96);
  if (u32(directories - 4) < 3) return "";
  const uint32_t resources = u32(directories + 16);
  // The file offset of an address, by the section that holds it; 0 when none does.
  const uint64_t table = optional + u16(pe + 20);
  const auto offset_of = [&](uint32_t address) -> uint64_t {
    for (uint32_t i = 0; i < u16(pe + 6); ++i) {
      const uint64_t section = table + 40 * i;
      const uint32_t start = u32(section + 12);
      if (address >= start && address - start < u32(section + 16)) {
        return u32(section + 20) + (address - start);
      }
    }
    return 0;
  };
  const uint64_t root = offset_of(resources);
  if (root == 0) return "";
  // The directory entry of `id` (any: the first) in the directory at `dir`, as its offset field.
  const auto entry_of = [&](uint64_t dir, int64_t id) -> uint32_t {
    const uint32_t count = u16(dir + 12) + u16(dir + 14);
    for (uint32_t i = 0; i < count && i < 64; ++i) {
      const uint64_t entry = dir + 16 + 8 * i;
      if (id < 0 || u32(entry) == static_cast<uint32_t>(id)) return u32(entry + 4);
    }
    return 0;
  };
  uint32_t next = entry_of(root, 16);  // RT_VERSION
  for (int level = 0; level < 2 && (next & 0x80000000u) != 0; ++level) {
    next = entry_of(root + (next & 0x7fffffffu), -1);
  }
  if (next == 0 || (next & 0x80000000u) != 0) return "";
  const uint64_t data = offset_of(u32(root + next));
  const uint32_t data_size = u32(root + next + 4);
  // VS_FIXEDFILEINFO: its signature, then the structure version, then FILEVERSION.
  for (uint64_t at = data; at + 16 <= data + data_size && at + 16 <= size; at += 4) {
    if (u32(at) == 0xFEEF04BDu) {
      const uint32_t high = u32(at + 8), low = u32(at + 12);
      return std::to_string(high >> 16) + "." + std::to_string(high & 0xffff) + "." +
             std::to_string(low >> 16);
    }
  }
  return "";
}

bool LaunchDataEntriesOf(const std::string& file, const std::string& name,
                         std::vector<std::string>* entries, std::string* error,
                         std::vector<std::string>* notes) {
  return EntriesOf(file, name, false, entries, error, notes);
}

bool WriteCopyWithAppendedBytes(const std::string& launcher, const std::string& output,
                                const std::string& appended, std::string* error) {
  std::string data;
  // The appended bytes are not checked, which makes it possible to write blocks that the reader
  // refuses.
  return ReadWholeFile(launcher, &data, error) && ReplaceFileWith(output, data + appended, error);
}

bool WriteLauncherCopy(const std::string& launcher, const std::string& output,
                       const LaunchDataEntries& entries, std::string* error, bool windowless) {
  std::string data;
  std::string copy;
  return CheckEntries(entries, error) && ReadWholeFile(launcher, &data, error) &&
         MakeLauncherCopy(data, launcher, entries, &copy, error, windowless) &&
         ReplaceFileWith(output, copy, error);
}

bool ReadLaunchDataEntries(const std::string& path, std::vector<std::string>* entries,
                           std::string* error) {
  std::string data;
  return ReadWholeFile(path, &data, error) && EntriesOf(data, path, true, entries, error, nullptr);
}

}  // namespace tools
}  // namespace morva
