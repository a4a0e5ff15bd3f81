// The launcher's table of launch data keys: which type reads which key, which keys a run cannot
// do without, and which values a key's meaning refuses.
#include "launcher/launch_data/launch_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace morva {
namespace launcher {
namespace {

TEST(LaunchKeysTest, WhichTypeReadsWhichKey) {
  const struct {
    const char* type;
    const char* key;
    bool read;
  } cases[] = {
      {"Bash", "bash_bin_path", true},  {"Python", "bash_bin_path", false},
      {"Java", "workspace_name", true}, {"Python", "use_zip_file", true},
      {"Java", "jar_bin_path", true},   {"Bash", "classpath", false},
      {"Perl", "binary_type", true},    {"Java", "JVM_FLAGS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.key);
    EXPECT_EQ(FindLaunchKeyRule(c.type, c.key) != nullptr, c.read);
  }
  EXPECT_TRUE(IsBinaryType("Java"));
  EXPECT_FALSE(IsBinaryType("java"));
}

TEST(LaunchKeysTest, TheFirstKeyARunCannotDoWithout) {
  const struct {
    const char* type;
    bool target_run;
    std::map<std::string, std::string> values;
    const char* missing;  // null: none
  } cases[] = {
      {"Java",
       false,
       {{"binary_type", "Java"},
        {"workspace_name", "ws"},
        {"symlink_runfiles_enabled", "0"},
        {"java_bin_path", "j"}},
       nullptr},
      {"Java",
       true,
       {{"binary_type", "Java"},
        {"workspace_name", "ws"},
        {"symlink_runfiles_enabled", "0"},
        {"java_bin_path", "j"}},
       "java_start_class"},
      {"Python",
       true,
       {{"binary_type", "Python"},
        {"workspace_name", "ws"},
        {"symlink_runfiles_enabled", "0"},
        {"python_bin_path", "p"},
        {"python_file_short_path", ""}},
       "use_zip_file"},
      {"Python",
       true,
       {{"binary_type", "Python"},
        {"workspace_name", "ws"},
        {"symlink_runfiles_enabled", "0"},
        {"python_bin_path", "p"},
        {"python_file_short_path", "m.py"}},
       nullptr},
      {"Bash", true, {{"binary_type", "Bash"}}, "workspace_name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.target_run ? " run" : " check"));
    const char* missing =
        FirstMissingLaunchKey(c.type, c.target_run, [&c](const char* key) -> const std::string* {
          const auto entry = c.values.find(key);
          return entry == c.values.end() ? nullptr : &entry->second;
        });
    EXPECT_STREQ(missing, c.missing);
  }
}

TEST(LaunchKeysTest, ValuesRefusedByTheirMeaning) {
  const struct {
    KeyValue kind;
    std::string value;
    bool refused;
  } cases[] = {
      {KeyValue::kBoolean, "0", false},      {KeyValue::kBoolean, "1", false},
      {KeyValue::kBoolean, "yes", true},     {KeyValue::kBoolean, "", true},
      {KeyValue::kBoolean, "10", true},      {KeyValue::kName, "", true},
      {KeyValue::kName, " ws", false},       {KeyValue::kPath, "", true},
      {KeyValue::kPath, "ws/x.sh ", true},   {KeyValue::kPath, "\tbash", true},
      {KeyValue::kPath, "a b", false},       {KeyValue::kOptionalPath, "", false},
      {KeyValue::kOptionalPath, " x", true}, {KeyValue::kList, "", false},
      {KeyValue::kList, " -Da=1 ", false},   {KeyValue::kText, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RefusedValueReason(c.kind, c.value.data(), c.value.size()) != nullptr, c.refused);
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
