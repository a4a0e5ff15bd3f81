// Which launch data keys each binary type reads, and which of them it cannot run without: one
// table that the launcher checks a copy against before it starts, and that the writer checks
// entries against before it writes them. No Windows header.
#ifndef LAUNCHER_LAUNCH_DATA_LAUNCH_KEYS_H_
#define LAUNCHER_LAUNCH_DATA_LAUNCH_KEYS_H_

#include <cstddef>
#include <cstdint>

namespace morva {
namespace launcher {

// The binary types, as `binary_type` names them (exact, case-sensitive), in the order of
// BinaryType: the one list of them, for the entry point, the key table and the writer.
enum class BinaryType : uint8_t { kBash, kPython, kJava };
extern const char* const kBinaryTypes[];
extern const size_t kBinaryTypeCount;

enum class KeyNeed : uint8_t {
  // Read by every run: the launcher refuses a copy without it before it starts anything.
  kRequired,
  // Read by every run that starts the target, so a copy must have it; a Java run that only
  // prints the Java binary (--print_javabin) or runs the deploy jar (--singlejar) does without,
  // and the launcher refuses its absence where it reads it.
  kRequiredForTarget,
  kOptional,
  // Required unless the key `unless` of the same rule has a non-empty value.
  kRequiredUnless,
};

// What a value means, and so which values the writer refuses as ones the launcher would misread.
enum class KeyValue : uint8_t {
  kText,          // any text (a class name, the binary type, checked by its own rule)
  kBoolean,       // "0" or "1": the launcher reads anything but "1" as false
  kName,          // not empty: the workspace's name
  kPath,          // not empty, no blank at either end: a program's or a runfile's path
  kOptionalPath,  // as kPath, or empty, which the launcher reads as absent
  kList,          // may be empty: its items keep their blanks
};

struct LaunchKeyRule {
  const char* key;
  const char* unless;  // for kRequiredUnless
  uint8_t type;        // 0: every binary type; otherwise 1 + its BinaryType
  KeyNeed need;
  KeyValue value;
  // The binary type that reads the key; nullptr for every binary type.
  const char* binary_type() const { return type == 0 ? nullptr : kBinaryTypes[type - 1]; }
};

// The rules, every binary type's keys in the order the launcher reads them. `jar_bin_path` is
// optional here: a Java copy needs it only when its classpath goes by a classpath jar, which
// depends on the run (its length, --classpath_limit=, --java_version=).
extern const LaunchKeyRule kLaunchKeyRules[];
extern const size_t kLaunchKeyRuleCount;

// True when the NUL-terminated texts are equal.
bool SameText(const char* a, const char* b);

// True when `type` is one of kBinaryTypes.
bool IsBinaryType(const char* type);

// The rule of `key` for `binary_type`, or nullptr when that type does not read it.
const LaunchKeyRule* FindLaunchKeyRule(const char* binary_type, const char* key);

// Why `value` is no value of the kind `kind` means, as the end of a sentence that names the key
// and the value ("is empty: it names a program or a file"); nullptr when it is one.
const char* RefusedValueReason(KeyValue kind, const char* value, size_t size);

// The first key that `binary_type` requires and the entries lack, or nullptr; the keys that only
// a run of the target reads count when `target_run` is true. `value(key)` gives a pointer to the
// value of `key` (a string with empty()), or nullptr when there is none.
template <typename ValueOf>
const char* FirstMissingLaunchKey(const char* binary_type, bool target_run, ValueOf&& value) {
  for (size_t i = 0; i < kLaunchKeyRuleCount; ++i) {
    const LaunchKeyRule& rule = kLaunchKeyRules[i];
    if (rule.type != 0 && !SameText(rule.binary_type(), binary_type)) continue;
    if (rule.need == KeyNeed::kOptional || value(rule.key) != nullptr) continue;
    if (rule.need == KeyNeed::kRequiredForTarget && !target_run) continue;
    if (rule.need == KeyNeed::kRequiredUnless) {
      const auto* other = value(rule.unless);
      if (other != nullptr && !other->empty()) continue;
    }
    return rule.key;
  }
  return nullptr;
}

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_LAUNCH_DATA_LAUNCH_KEYS_H_
