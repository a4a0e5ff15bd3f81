#include "launcher/runfiles/runfiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>

#include "launcher/binary_launcher_base.h"
#include "launcher/runfiles/manifest_lookup.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::WriteFileBytes;

// The mapped pass and the pass in blocks read a file alike: a byte order mark, CR LF, a line
// longer than a block, a NUL run that crosses blocks, the last line without LF.
TEST(ReadManifestTest, MappedAndInBlocksAlike) {
  TempDir dir;
  const std::wstring path = dir.Path(L"MANIFEST");
  std::string text = "\xEF\xBB\xBFws/first 1\r\nws/long C:/" + std::string(3 << 20, 'y') +
                     "\nws/nul 2" + std::string(3 << 20, '\0') + "tail\n";
  for (int i = 0; i < 30000; ++i)
    text += "ws/f" + std::to_string(i) + " r" + std::to_string(i) + "\n";
  text += "ws/last end";
  WriteFileBytes(path, text);
  const std::vector<std::string> keys = {
      "ws/first", "ws/long", "ws/nul", "ws/f29999", "ws/last", "ws/none", "\xEF\xBB\xBFws/first"};
  std::vector<std::string> values[2];
  for (const bool mapped : {true, false}) {
    ManifestLookup lookup;
    for (const std::string& key : keys) lookup.Want(key);
    BinaryLauncherBase::ReadManifest(path, &lookup, mapped);
    EXPECT_EQ(lookup.lines_seen(), 30004u);
    for (const std::string& key : keys) {
      std::string value = "(missing)";
      lookup.Find(key, &value);
      values[mapped].push_back(value.size() > 20 ? value.substr(0, 20) : value);
    }
  }
  EXPECT_EQ(values[0], values[1]);
  EXPECT_EQ(values[1], (std::vector<std::string>{"1", "C:/yyyyyyyyyyyyyyyyy", "2", "r29999", "end",
                                                 "(missing)", "(missing)"}));
}

TEST(EnvironmentPathTest, PrefixedDriveForms) {
  const std::wstring long_rest = L"C:\\" + std::wstring(MAX_PATH, L'd') + L"/x";
  const std::wstring short_rest = L"C:\\" + std::wstring(MAX_PATH - 4, L'd');  // 259 characters
  // 260 characters: MAX_PATH counts the NUL, so the plain form would not fit.
  const std::wstring full_rest = L"C:\\" + std::wstring(MAX_PATH - 3, L'd');
  const struct {
    std::wstring path;
    std::wstring normalized;
  } cases[] = {
      {L"\\\\?\\C:\\x", L"C:\\x"},
      {L"\\\\?\\z:\\a b/c\\MANIFEST", L"z:\\a b/c\\MANIFEST"},
      {L"\\\\?\\" + short_rest, short_rest},
      {L"\\\\?\\" + full_rest, L"\\\\?\\" + full_rest},
      {L"\\\\?\\" + long_rest, L"\\\\?\\C:\\" + std::wstring(MAX_PATH, L'd') + L"\\x"},
      {L"C:\\plain/x", L"C:\\plain/x"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
      {L"\\??\\C:\\x", L"\\??\\C:\\x"},
      {L"\\\\?\\C:", L"\\\\?\\C:"},
      {L"\\\\?\\C:x", L"\\\\?\\C:x"},
      {L"", L""},
      // What was read, without a separator after it; a root keeps its own.
      {L"C:\\dir\\MANIFEST\\", L"C:\\dir\\MANIFEST"},
      {L"C:/dir/rd//", L"C:/dir/rd"},
      {L"\\\\?\\C:\\x\\", L"C:\\x"},
      {L"C:\\", L"C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(NormalizeEnvironmentPath(c.path), c.normalized);
  }
  // Rooted on the current drive: that drive, by the system's rules, the case kept.
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, cwd), 2u);
  const std::wstring drive(cwd, 2);
  EXPECT_EQ(NormalizeEnvironmentPath(L"\\Dir\\MANIFEST"), drive + L"\\Dir\\MANIFEST");
  EXPECT_EQ(NormalizeEnvironmentPath(L"\\Dir/Sub\\..\\rd"), drive + L"\\Dir\\rd");
  EXPECT_EQ(NormalizeEnvironmentPath(L"\\Dir\\MANIFEST\\"), drive + L"\\Dir\\MANIFEST");
  EXPECT_EQ(JoinBelow(L"c:\\r", L"ws/a/b"), L"c:\\r/ws/a/b");
  EXPECT_EQ(JoinBelow(L"\\\\?\\c:\\r", L"ws/a/b"), L"\\\\?\\c:\\r\\ws\\a\\b");
}

// A file is mapped only when every answer says that its pages are on a local fixed volume.
TEST(MapDecisionTest, EveryDoubtReadsInBlocks) {
  OpenedFileFacts local;
  local.attributes_known = true;
  local.attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  local.volume_known = true;
  local.drive_type = DRIVE_FIXED;
  EXPECT_TRUE(MayMapFile(local));
  const struct {
    const char* name;
    void (*change)(OpenedFileFacts*);
  } doubts[] = {
      {"attributes unknown", [](OpenedFileFacts* f) { f->attributes_known = false; }},
      {"offline", [](OpenedFileFacts* f) { f->attributes |= FILE_ATTRIBUTE_OFFLINE; }},
      {"recall on open", [](OpenedFileFacts* f) { f->attributes |= 0x00040000; }},
      {"recall on data access", [](OpenedFileFacts* f) { f->attributes |= 0x00400000; }},
      {"a redirector's file", [](OpenedFileFacts* f) { f->remote_protocol = true; }},
      {"volume unknown", [](OpenedFileFacts* f) { f->volume_known = false; }},
      {"network drive", [](OpenedFileFacts* f) { f->drive_type = DRIVE_REMOTE; }},
      {"removable drive", [](OpenedFileFacts* f) { f->drive_type = DRIVE_REMOVABLE; }},
      {"optical drive", [](OpenedFileFacts* f) { f->drive_type = DRIVE_CDROM; }},
      {"RAM disk", [](OpenedFileFacts* f) { f->drive_type = DRIVE_RAMDISK; }},
      {"unknown drive type", [](OpenedFileFacts* f) { f->drive_type = DRIVE_UNKNOWN; }},
  };
  for (const auto& doubt : doubts) {
    OpenedFileFacts facts = local;
    doubt.change(&facts);
    EXPECT_FALSE(MayMapFile(facts)) << doubt.name;
  }
}

// The facts of real files: a local one is mapped; one on a network drive is read in blocks
// (LAUNCHER_TEST_NETWORK_DIR names a directory there: Wine's runner of this build makes N: a
// network drive; on Windows set it to a mapped share, or the case is skipped and says so).
TEST(MapDecisionTest, RealFiles) {
  TempDir dir;
  WriteFileBytes(dir.Path(L"MANIFEST"), "ws/a b\n");
  const auto facts_of = [](const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path);
    const OpenedFileFacts facts = FactsOfOpenedFile(file);
    CloseHandle(file);
    return facts;
  };
  OpenedFileFacts facts = facts_of(dir.Path(L"MANIFEST"));
  EXPECT_TRUE(facts.attributes_known);
  EXPECT_FALSE(facts.remote_protocol);
  EXPECT_TRUE(facts.volume_known);
  EXPECT_EQ(facts.drive_type, static_cast<unsigned>(DRIVE_FIXED));
  EXPECT_TRUE(MayMapFile(facts));

  wchar_t network_dir[MAX_PATH];
  if (GetEnvironmentVariableW(L"LAUNCHER_TEST_NETWORK_DIR", network_dir, MAX_PATH) == 0) {
    printf("[ network  ] no LAUNCHER_TEST_NETWORK_DIR: the network case did not run\n");
    return;
  }
  const std::wstring remote =
      std::wstring(network_dir) + L"\\map_decision_" + std::to_wstring(GetCurrentProcessId());
  WriteFileBytes(remote, "ws/a b\n");
  facts = facts_of(remote);
  DeleteFileW(remote.c_str());
  printf("[ network  ] %s: drive type %u, remote-protocol answer %d\n", Utf8(network_dir).c_str(),
         facts.drive_type, facts.remote_protocol);
  EXPECT_TRUE(facts.drive_type == DRIVE_REMOTE || facts.remote_protocol);
  EXPECT_FALSE(MayMapFile(facts));
}

// The pass in blocks when reads give a few bytes at a time (a pipe or a redirector may): the
// byte order mark split over reads is still skipped, lines and NUL runs cross the blocks.
TEST(ReadManifestTest, ShortReads) {
  const std::string text = std::string("\xEF\xBB\xBFws/a 1\r\nws/nul 2\0junk\0\nws/b 3", 32);
  struct Reader {
    const std::string* text;
    size_t at;
    static bool Read(void* context, char* buffer, size_t size, size_t* read) {
      Reader* reader = static_cast<Reader*>(context);
      *read = std::min<size_t>({size, 2, reader->text->size() - reader->at});
      memcpy(buffer, reader->text->data() + reader->at, *read);
      reader->at += *read;
      return true;
    }
  };
  for (const size_t block : {size_t{1}, size_t{2}, size_t{5}}) {
    SCOPED_TRACE(block);
    Reader reader = {&text, 0};
    ManifestLookup lookup;
    for (const char* key : {"ws/a", "ws/nul", "ws/b"}) lookup.Want(key);
    std::string bad_line;
    ASSERT_EQ(ScanManifestInBlocks(&Reader::Read, &reader, block, &lookup, &bad_line),
              BlockScan::kDone)
        << bad_line;
    std::string value;
    EXPECT_EQ(lookup.Find("ws/a", &value), ManifestLookup::Result::kFound);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(lookup.Find("ws/nul", &value), ManifestLookup::Result::kFound);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(lookup.Find("ws/b", &value), ManifestLookup::Result::kFound);
    EXPECT_EQ(value, "3");
  }
}

// A launcher whose Launch does nothing, for looking at what the base found.
class TestLauncher : public BinaryLauncherBase {
 public:
  using BinaryLauncherBase::BinaryLauncherBase;
  using BinaryLauncherBase::GetArguments;
  using BinaryLauncherBase::GetRunfilesPath;
  using BinaryLauncherBase::LookupLaunchInfoOrEmpty;
  using BinaryLauncherBase::Rlocation;
  ExitCode Launch() override { return 0; }
};

const LaunchInfoMap kInfo = {{"workspace_name", L"ws"}, {"symlink_runfiles_enabled", L"0"}};

// The runfiles variables are cleared for each test; tests set what they need.
class RunfilesTest : public ::testing::Test {
 protected:
  ScopedEnv manifest_env_{L"RUNFILES_MANIFEST_FILE"};
  ScopedEnv dir_env_{L"RUNFILES_DIR"};
  TempDir dir_;
  std::wstring launcher_ = dir_.Path(L"bin\\tool.exe");

  // A launcher whose $RUNFILES_MANIFEST_FILE holds `text`, asking for `wanted` before the pass.
  TestLauncher WithManifest(const std::string& text,
                            const std::vector<RunfileRequest>& wanted = {}) {
    const std::wstring manifest = dir_.Path(L"MANIFEST");
    WriteFileBytes(manifest, text);
    SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", manifest.c_str());
    wchar_t name[] = L"tool";
    wchar_t* argv[] = {name};
    return TestLauncher(kInfo, launcher_, 1, argv, wanted);
  }
};

TEST_F(RunfilesTest, LocateManifestSearchOrder) {
  CreateDirectoryW(dir_.Path(L"bin").c_str(), nullptr);
  CreateDirectoryW(dir_.Path(L"bin\\tool.exe.runfiles").c_str(), nullptr);
  CreateDirectoryW(dir_.Path(L"rd").c_str(), nullptr);
  const std::wstring env_file = dir_.Path(L"env_manifest");
  const std::wstring dir_file = dir_.Path(L"rd") + L"/MANIFEST";
  const std::wstring beside = launcher_ + L".runfiles/MANIFEST";
  const std::wstring sibling = launcher_ + L".runfiles_manifest";
  for (const std::wstring& f : {env_file, dir_file, beside, sibling}) WriteFileBytes(f, "");

  std::wstring found;
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", env_file.c_str());
  SetEnvironmentVariableW(L"RUNFILES_DIR", dir_.Path(L"rd").c_str());
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, env_file);

  // A variable naming a directory or nothing is passed over.
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", dir_.Path(L"rd").c_str());
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, dir_file);
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", dir_.Path(L"missing").c_str());
  SetEnvironmentVariableW(L"RUNFILES_DIR", dir_.Path(L"bin").c_str());
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, beside);

  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", nullptr);
  SetEnvironmentVariableW(L"RUNFILES_DIR", nullptr);
  ASSERT_TRUE(DeleteFileW(beside.c_str()));
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, sibling);
  ASSERT_TRUE(DeleteFileW(sibling.c_str()));
  EXPECT_FALSE(BinaryLauncherBase::LocateManifest(launcher_, &found));

  // A launcher path without ".exe" gets it before ".runfiles".
  const std::wstring bare = dir_.Path(L"bin\\tool");
  EXPECT_FALSE(BinaryLauncherBase::LocateManifest(bare, &found));
  EXPECT_EQ(found, bare + L".exe.runfiles_manifest");
}

TEST_F(RunfilesTest, RunfilesDirIsAbsoluteNormalisedAndLowered) {
  const std::wstring lowered = testing::AsciiLower(dir_.path());
  EXPECT_EQ(BinaryLauncherBase::GetRunfilesDir(dir_.Path(L"Bin/Tool.EXE")),
            lowered + L"\\bin\\tool.exe.runfiles");
  SetEnvironmentVariableW(L"RUNFILES_DIR", (dir_.path() + L"/X/../Runfiles").c_str());
  EXPECT_EQ(BinaryLauncherBase::GetRunfilesDir(launcher_), lowered + L"\\runfiles");

  testing::ScopedCurrentDirectory cwd_scope(dir_.path());
  ASSERT_TRUE(cwd_scope.ok());
  SetEnvironmentVariableW(L"RUNFILES_DIR", L"Rel\\Dir");
  const std::wstring relative = BinaryLauncherBase::GetRunfilesDir(launcher_);
  EXPECT_EQ(relative, lowered + L"\\rel\\dir");
}

TEST_F(RunfilesTest, RlocationWithAManifest) {
  TestLauncher launcher = WithManifest("ws/pkg/f real-ws\npkg/f real-plain\nother/f real-other\n");
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", false), L"real-ws");
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", true), L"real-plain");
  EXPECT_EQ(launcher.Rlocation(L"../other/f", false), L"real-other");
  EXPECT_EQ(launcher.Rlocation(L"../other/f", true), L"real-other");
  EXPECT_EQ(launcher.Rlocation(L"C:/abs/f", false), L"C:/abs/f");
}

// A path asked for before the pass and one that was not (a pass of its own) read alike; the
// MANIFEST is neither open nor mapped afterwards, so that the target can rewrite it.
TEST_F(RunfilesTest, RlocationOfWantedPathsAndTheFileLeftFree) {
  TestLauncher launcher =
      WithManifest("ws/a real-a\nws/b real-b\n", {{L"a", false}, {L"C:/abs", false}});
  const std::wstring manifest = dir_.Path(L"MANIFEST");
  EXPECT_EQ(launcher.Rlocation(L"a", false), L"real-a");
  EXPECT_EQ(launcher.Rlocation(L"ws/b", true), L"real-b");
  HANDLE exclusive = CreateFileW(manifest.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(SetEndOfFile(exclusive)) << GetLastError();
  CloseHandle(exclusive);
}

TEST_F(RunfilesTest, RlocationWithoutAManifest) {
  SetEnvironmentVariableW(L"RUNFILES_DIR", L"C:\\R");
  wchar_t name[] = L"tool";
  wchar_t* argv[] = {name};
  TestLauncher launcher(kInfo, launcher_, 1, argv);
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", false), L"c:\\r/ws/pkg/f");
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", true), L"c:\\r/pkg/f");
  EXPECT_EQ(launcher.Rlocation(L"a/../b", true), L"c:\\r/a/../b");
  // An empty MANIFEST file leaves the runfiles directory in charge.
  WriteFileBytes(dir_.Path(L"MANIFEST"), "");
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", dir_.Path(L"MANIFEST").c_str());
  TestLauncher with_empty_manifest(kInfo, launcher_, 1, argv);
  EXPECT_EQ(with_empty_manifest.Rlocation(L"pkg/f", true), L"c:\\r/pkg/f");
}

TEST_F(RunfilesTest, ArgumentsAndLookups) {
  wchar_t a0[] = L"prog", a1[] = L"x y", a2[] = L"";
  wchar_t* argv[] = {a0, a1, a2};
  LaunchInfoMap info = kInfo;
  info["empty"] = L"";
  TestLauncher launcher(info, L"C:\\out\\Tool.EXE", 3, argv);
  EXPECT_EQ(launcher.GetArguments(), (std::vector<std::wstring>{L"prog", L"x y", L""}));
  EXPECT_EQ(launcher.LookupLaunchInfoOrEmpty("empty"), L"");
  EXPECT_EQ(launcher.LookupLaunchInfoOrEmpty("missing"), L"");
  EXPECT_EQ(launcher.GetRunfilesPath(), L"C:\\out\\Tool.EXE.runfiles");
  TestLauncher without_exe(info, L"C:/out/tool", 3, argv);
  EXPECT_EQ(without_exe.GetRunfilesPath(), L"C:\\out\\tool.exe.runfiles");
}

// Child actions: construct a TestLauncher from "key=value" arguments.
TEST_CHILD_ACTION(construct) {
  LaunchInfoMap info;
  for (const std::wstring& arg : args) {
    const size_t equal = arg.find(L'=');
    info[Utf8(arg.substr(0, equal))] = arg.substr(equal + 1);
  }
  wchar_t name[] = L"tool";
  wchar_t* argv[] = {name};
  TestLauncher launcher(info, L"C:\\nowhere\\tool.exe", 1, argv);
  return 0;
}

// The second line of a bad MANIFEST line's error: its number and the MANIFEST's path.
std::string At(int line, const std::wstring& manifest) {
  return "LAUNCHER ERROR: That is line " + std::to_string(line) + " of the MANIFEST " +
         Utf8(testing::ForwardSlashes(manifest)) + "\r\n";
}

TEST(BaseConstructionTest, MissingKeysAndBadManifests) {
  TempDir dir;
  WriteFileBytes(dir.Path(L"empty_line"), "a b\n\n");
  WriteFileBytes(dir.Path(L"no_space"), "a b\r\nc d\r\ncaf\xc3\xa9\r\n");
  // A line without a blank of 1,000,000 bytes: its start, cut before a character, and its length.
  const std::string long_line = std::string(299, 'x') + "\xc3\xa9" + std::string(999699, 'y');
  WriteFileBytes(dir.Path(L"long_line"), "a b\n" + long_line + "\n");
  const struct {
    std::vector<std::wstring> args;
    std::wstring manifest;
    std::string err;
  } cases[] = {
      {{}, L"", "LAUNCHER ERROR: Cannot find key \"workspace_name\" from launch data.\r\n\r\n"},
      {{L"workspace_name=ws"},
       L"",
       "LAUNCHER ERROR: Cannot find key \"symlink_runfiles_enabled\" from launch data.\r\n\r\n"},
      {{L"workspace_name=ws", L"symlink_runfiles_enabled=1"},
       dir.Path(L"empty_line"),
       "LAUNCHER ERROR: Wrong MANIFEST format at line: \r\n" + At(2, dir.Path(L"empty_line"))},
      {{L"workspace_name=ws", L"symlink_runfiles_enabled=1"},
       dir.Path(L"no_space"),
       "LAUNCHER ERROR: Wrong MANIFEST format at line: caf\xc3\xa9\r\n" +
           At(3, dir.Path(L"no_space"))},
      {{L"workspace_name=ws", L"symlink_runfiles_enabled=1"},
       dir.Path(L"long_line"),
       "LAUNCHER ERROR: Wrong MANIFEST format at line: " + std::string(299, 'x') +
           "... (1000000 bytes in all)\r\n" + At(2, dir.Path(L"long_line"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScopedEnv manifest(L"RUNFILES_MANIFEST_FILE", c.manifest);
    ScopedEnv runfiles_dir(L"RUNFILES_DIR");
    const auto result = RunChildAction("construct", c.args);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
