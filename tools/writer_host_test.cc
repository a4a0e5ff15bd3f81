// The writer on a POSIX build host: its checks and its text rules through the library, and the
// native mklauncher as a process (a synthetic launcher image, files in a directory of the test's
// own, exact bytes of its output and exact exit codes).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/launch_data/utf8_text.h"
#include "tools/host_file.h"
#include "tools/launch_data_writer.h"

namespace morva {
namespace tools {
namespace {

using launcher::IsUtf8Text;
using launcher::WithReplacementCharacters;

void Put(std::string* data, size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    (*data)[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A bare launcher as the writer sees one: a PE32+ image of one section (its raw data ends the
// image at 0x400) followed by the eight zero bytes of an empty size trailer.
std::string BareLauncher() {
  std::string image(0x400, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  Put(&image, 0x3c, 0x40, 4);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  Put(&image, 0x44, 0x8664, 2);    // machine
  Put(&image, 0x46, 1, 2);         // one section
  Put(&image, 0x54, 240, 2);       // size of the optional header
  Put(&image, 0x58, 0x20b, 2);     // PE32+
  Put(&image, 0x58 + 108, 16, 4);  // data directories
  image.replace(0x148, 5, ".text");
  Put(&image, 0x148 + 16, 0x200, 4);  // size of raw data
  Put(&image, 0x148 + 20, 0x200, 4);  // pointer to raw data
  for (size_t i = 0x200; i < 0x400; ++i) image[i] = static_cast<char>(0xC3);
  return image + std::string(8, '\0');
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A directory of the test's own, removed with what is in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/writer_host_test.XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted by their bytes.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    DIR* directory = opendir(path_.c_str());
    while (const dirent* entry = directory != nullptr ? readdir(directory) : nullptr) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    if (directory != nullptr) closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };

  // Runs `args` with standard input from `input` (or /dev/null), its output captured in files.
  Result Run(const std::vector<std::string>& args, const std::string& input = "/dev/null") const {
    const std::string out = path_ + "/../" + Base() + ".out";
    const std::string err = path_ + "/../" + Base() + ".err";
    const pid_t child = fork();
    if (child == 0) {
      const int in_fd = open(input.c_str(), O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    Result result;
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
  }

 private:
  std::string Base() const { return path_.substr(path_.rfind('/') + 1); }
  std::string path_;
};

const std::vector<std::string> kBash = {"binary_type=Bash", "workspace_name=ws",
                                        "symlink_runfiles_enabled=0", "bash_bin_path=bash",
                                        "bash_file_rlocationpath=ws/t.sh"};
const char kBashPrinted[] =
    "binary_type=Bash\nworkspace_name=ws\nsymlink_runfiles_enabled=0\nbash_bin_path=bash\n"
    "bash_file_rlocationpath=ws/t.sh\n";

std::vector<std::string> Mklauncher(std::vector<std::string> head,
                                    const std::vector<std::string>& tail = {}) {
  head.insert(head.begin(), MKLAUNCHER_PATH);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::vector<std::string> WithBash(std::vector<std::string> head,
                                  const std::vector<std::string>& tail = {}) {
  head.insert(head.end(), kBash.begin(), kBash.end());
  return Mklauncher(head, tail);
}

TEST(WriterHostTest, Utf8Text) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},          // an overlong NUL
      {"\xE0\x80\xAF", false},      // an overlong "/"
      {"\xED\xA0\x80", false},      // an encoded surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},              // a continuation byte alone
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsUtf8Text(c.text), c.valid);
  }
}

// Text that is not UTF-8 reads with one U+FFFD for each maximal part of an ill-formed sequence.
TEST(Utf8TextTest, ReadsIllFormedTextWithReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string text, read;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"ws\xFF", "ws" + r},
      {"a\xE2\x82"
       "b",
       "a" + r + "b"},  // a cut sequence is one part
      {"a\xC0\xAF"
       "b",
       "a" + r + r + "b"},                  // an overlong lead byte, and its follower
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF: no lead of a character
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF0\x9F\x98", r},                  // a four-byte sequence cut short
      {"\x80\x80x", r + r + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithReplacementCharacters(c.text), c.read);
  }
}

// The copy is the launcher part and the block; --print gives the entries back, one a line.
TEST(WriterHostTest, MakesACopyAndPrintsIt) {
  TempDir dir;
  WriteFile(dir.Path("launcher.exe"), BareLauncher());
  const std::string copy = dir.Path("t.exe");
  auto result = dir.Run(WithBash({dir.Path("launcher.exe"), copy}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  LaunchDataEntries entries;
  std::string error;
  for (const std::string& entry : kBash) ASSERT_TRUE(AddEntry(entry, &entries, &error));
  EXPECT_EQ(ReadFile(copy), BareLauncher() + EncodeLaunchData(entries));

  result = dir.Run(Mklauncher({"--print", copy}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kBashPrinted);

  // A copy of a copy takes its launcher part alone.
  result = dir.Run(WithBash({"--allow-unknown-keys", copy, dir.Path("u.exe")}, {"n=2"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Run(Mklauncher({"--print", dir.Path("u.exe")})).out,
            std::string(kBashPrinted) + "n=2\n");

  result = dir.Run(Mklauncher({"--print", dir.Path("launcher.exe")}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "mklauncher: no launch data in " + dir.Path("launcher.exe") + "\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"launcher.exe", "t.exe", "u.exe"}));
}

TEST(WriterHostTest, VersionAndHelp) {
  TempDir dir;
  auto result = dir.Run(Mklauncher({"--version"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "mklauncher " LAUNCHER_VERSION "\n");
  result = dir.Run(Mklauncher({"--help"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find(
                "usage: mklauncher [--allow-unknown-keys] [--gui] LAUNCHER OUTPUT ENTRY...\n"),
            0u);
  const auto wrong = dir.Run(Mklauncher({"--print"}));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, result.out);
  EXPECT_EQ(wrong.out, "");
}

// Entries from a file and from standard input, in order with those of the command line.
TEST(WriterHostTest, EntriesFromAFileAndStandardInput) {
  TempDir dir;
  WriteFile(dir.Path("launcher.exe"), BareLauncher());
  WriteFile(dir.Path("entries"),
            "\xEF\xBB\xBF"
            "binary_type=Bash\r\n\r\nworkspace_name=ws\nsymlink_runfiles_enabled=0");
  WriteFile(dir.Path("more"), "bash_bin_path=bash\nbash_file_rlocationpath=ws/t.sh\n");
  const std::string copy = dir.Path("t.exe");
  auto result =
      dir.Run(Mklauncher({dir.Path("launcher.exe"), copy, "@" + dir.Path("entries"), "@-"}),
              dir.Path("more"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Run(Mklauncher({"--print", copy})).out, kBashPrinted);
}

TEST(WriterHostTest, Refusals) {
  TempDir dir;
  WriteFile(dir.Path("launcher.exe"), BareLauncher());
  WriteFile(dir.Path("bad"), "binary_type=Bash\nnovalue\n");
  mkdir(dir.Path("sub").c_str(), 0700);
  const std::string out = dir.Path("t.exe");
  const std::string launcher = dir.Path("launcher.exe");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Mklauncher({launcher, out, "binary_type=Perl"}),
       "binary_type \"Perl\" is unknown: the launcher runs Bash, Python or Java"},
      {WithBash({launcher, out}, {"extra=1"}),
       "unknown key \"extra\": a Bash copy reads binary_type, workspace_name, "
       "symlink_runfiles_enabled, bash_bin_path and bash_file_rlocationpath "
       "(--allow-unknown-keys writes it all the same)"},
      {Mklauncher({launcher, out, "@" + dir.Path("bad")}),
       dir.Path("bad") + ":2: entry \"novalue\" has no \"=\""},
      {Mklauncher({launcher, out, "@" + dir.Path("none")}),
       "cannot read " + dir.Path("none") + ": No such file or directory"},
      {Mklauncher({launcher, out, "@/dev/null"}),
       "cannot read /dev/null: it is a device, not a file"},
      {Mklauncher({launcher, out, "@" + dir.Path("sub")}),
       "cannot read " + dir.Path("sub") + ": it is a directory"},
      {Mklauncher({launcher, out, "@"}),
       "\"@\" names no file: write @FILE, or @- for standard input"},
      {WithBash({launcher, dir.Path("missing/t.exe")}),
       "cannot write " + dir.Path("missing/t.exe") + ": No such file or directory"},
      {WithBash({dir.Path("bad"), out}),
       dir.Path("bad") +
           " is no launcher: its image is not followed by the eight zero bytes that a bare "
           "launcher ends in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const auto result = dir.Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "mklauncher: " + c.err + "\n");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"bad", "launcher.exe", "sub"}));
}

// The Bash entries with KEY=VALUE in place of that key's entry.
std::vector<std::string> BashWith(const std::string& key, const std::string& value) {
  std::vector<std::string> entries = kBash;
  for (std::string& entry : entries) {
    if (entry.compare(0, key.size() + 1, key + "=") == 0) entry = key + "=" + value;
  }
  return entries;
}

// What the launcher would misread is refused in one line that names the key, also with
// --allow-unknown-keys; from a file, the line names the file and the line; the same bytes on the
// command line and in a file are held to one text rule; UTF-16 files are named as such.
TEST(WriterHostTest, ValuesAreCheckedByTheirMeaning) {
  TempDir dir;
  WriteFile(dir.Path("launcher.exe"), BareLauncher());
  const std::string launcher = dir.Path("launcher.exe");
  const std::string out = dir.Path("t.exe");
  const struct {
    std::string key, value, err;
  } cases[] = {
      {"symlink_runfiles_enabled", "yes",
       "the value of \"symlink_runfiles_enabled\" (\"yes\") is neither 0 nor 1: the launcher reads "
       "anything but 1 as 0"},
      {"symlink_runfiles_enabled", "",
       "the value of \"symlink_runfiles_enabled\" is neither 0 nor 1: "
       "the launcher reads anything but 1 as 0"},
      {"bash_bin_path", "",
       "the value of \"bash_bin_path\" is empty: it names a program or a file"},
      {"workspace_name", "", "the value of \"workspace_name\" is empty: it names the workspace"},
      {"bash_file_rlocationpath", "ws/x.sh ",
       "the value of \"bash_file_rlocationpath\" (\"ws/x.sh \") begins or ends with a blank, which "
       "the launcher would take as part of the path"},
      {"bash_bin_path", "\tbash",
       "the value of \"bash_bin_path\" (\"\tbash\") begins or ends with a blank, which the "
       "launcher "
       "would take as part of the path"},
      {"workspace_name", "ws\xFF",
       "argument 4 (\"workspace_name=ws\xEF\xBF\xBD\") is not UTF-8 text: give the entry as UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    for (const bool allow : {false, true}) {
      std::vector<std::string> args = {launcher, out};
      if (allow) args.insert(args.begin(), "--allow-unknown-keys");
      const std::vector<std::string> entries = BashWith(c.key, c.value);
      auto result = dir.Run(Mklauncher(args, entries));
      EXPECT_EQ(result.status, 1);
      std::string err = c.err;
      if (allow && err.compare(0, 9, "argument ") == 0) err[9] += 1;  // one argument more
      EXPECT_EQ(result.err, "mklauncher: " + err + "\n");
      // From a file, at its line 3 (after a blank line): the place first.
      std::string text = "\n";
      for (const std::string& entry : entries) text += entry + "\n";
      WriteFile(dir.Path("entries"), text);
      args.push_back("@" + dir.Path("entries"));
      result = dir.Run(Mklauncher(args));
      EXPECT_EQ(result.status, 1);
      size_t line = 2;
      while (entries[line - 2].compare(0, c.key.size() + 1, c.key + "=") != 0) ++line;
      const std::string place = dir.Path("entries") + ":" + std::to_string(line) + ": ";
      EXPECT_EQ(result.err, c.value == "ws\xFF"
                                ? "mklauncher: " + place + "the line is not UTF-8 text\n"
                                : "mklauncher: " + place + c.err + "\n");
    }
  }
  // A key with a leading blank, and an unknown key, from a file: named with their place.
  WriteFile(dir.Path("entries"), "binary_type=Bash\n bash_bin_path=bash\n");
  EXPECT_EQ(dir.Run(Mklauncher({launcher, out, "@" + dir.Path("entries")})).err,
            "mklauncher: " + dir.Path("entries") +
                ":2: key \" bash_bin_path\" holds a blank or a control character\n");
  WriteFile(dir.Path("entries"), "binary_type=Bash\nextra=1\n");
  const std::string unknown = dir.Run(Mklauncher({launcher, out, "@" + dir.Path("entries")})).err;
  const std::string prefix = "mklauncher: " + dir.Path("entries") + ":2: unknown key \"extra\"";
  EXPECT_EQ(unknown.rfind(prefix, 0), 0u) << unknown;
  // UTF-16, as PowerShell writes it, with and without a byte order mark.
  for (const std::string& utf16 : {std::string("\xFF\xFE"
                                               "b\0=\0",
                                               6),
                                   std::string("b\0=\0", 4), std::string("\xFE\xFF\0b\0=", 6)}) {
    WriteFile(dir.Path("entries"), utf16);
    EXPECT_EQ(dir.Run(Mklauncher({launcher, out, "@" + dir.Path("entries")})).err,
              "mklauncher: " + dir.Path("entries") +
                  ": the file is UTF-16 text, and entries are UTF-8: save it as UTF-8 (in "
                  "PowerShell, Set-Content -Encoding utf8)\n");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"entries", "launcher.exe"}));
}

// On any failure the output is what it was, and nothing of the write stays beside it; what a
// writer that was ended left beside an output goes with the next write, unless that writer
// still holds its file's lock.
TEST(WriterHostTest, OneStepReplace) {
  TempDir dir;
  WriteFile(dir.Path("launcher.exe"), BareLauncher());
  const std::string copy = dir.Path("t.exe");
  LaunchDataEntries entries = {{"a", "1"}};
  std::string error;
  ASSERT_TRUE(WriteLauncherCopy(dir.Path("launcher.exe"), copy, entries, &error)) << error;
  const std::string before = ReadFile(copy);
  entries = {{"a", "2"}};
  SetWriteLimitForTesting(100);
  EXPECT_FALSE(WriteLauncherCopy(copy, copy, entries, &error));
  SetWriteLimitForTesting(-1);
  EXPECT_EQ(error, "cannot write " + copy + ": No space left on device");
  EXPECT_EQ(ReadFile(copy), before);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"launcher.exe", "t.exe"}));

  chmod(copy.c_str(), 0444);
  EXPECT_FALSE(WriteLauncherCopy(copy, copy, entries, &error));
  EXPECT_EQ(error, "cannot replace " + copy + ": the file is read-only");
  chmod(copy.c_str(), 0644);
  EXPECT_EQ(ReadFile(copy), before);

  // Left by writers: one that holds its file's lock (at work, whatever its process id says, as
  // a writer in another process id namespace), and two that hold none (ended: one named by a
  // process id that is gone, one by an id that a live process has taken since).
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string gone = ".~mkl-" + std::to_string(ended) + "-0";
  const std::string reused = ".~mkl-" + std::to_string(getppid()) + "-0";
  const std::string at_work = ".~mkl-" + std::to_string(ended) + "-1";
  for (const std::string& name : {gone, reused, at_work}) WriteFile(dir.Path(name), "partial");
  const int held = open(dir.Path(at_work).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_TRUE(WriteLauncherCopy(copy, copy, entries, &error)) << error;
  close(held);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{at_work, "launcher.exe", "t.exe"}));
  std::vector<std::string> printed;
  ASSERT_TRUE(ReadLaunchDataEntries(copy, &printed, &error)) << error;
  EXPECT_EQ(printed, std::vector<std::string>{"a=2"});
}

// A copy keeps the mode of the file it replaces, whatever the umask; a first copy gets the
// umask's. A symbolic link at OUTPUT stays and leads to the new copy: the file it leads to is
// checked, keeps its mode and is replaced; a link that leads nowhere is refused.
TEST(WriterHostTest, ModesAndSymbolicLinks) {
  TempDir dir;
  WriteFile(dir.Path("launcher.exe"), BareLauncher());
  const std::string launcher = dir.Path("launcher.exe");
  const LaunchDataEntries entries = {{"a", "1"}};
  std::string error;
  const auto mode_of = [](const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
  };
  const mode_t umask_before = umask(027);
  ASSERT_TRUE(WriteLauncherCopy(launcher, dir.Path("first.exe"), entries, &error)) << error;
  EXPECT_EQ(mode_of(dir.Path("first.exe")), 0750u);
  for (const mode_t mode : {mode_t{0640}, mode_t{0775}, mode_t{0700}}) {
    umask(077);
    chmod(dir.Path("first.exe").c_str(), mode);
    ASSERT_TRUE(WriteLauncherCopy(launcher, dir.Path("first.exe"), entries, &error)) << error;
    EXPECT_EQ(mode_of(dir.Path("first.exe")), mode);
  }
  umask(umask_before);

  mkdir(dir.Path("real").c_str(), 0700);
  const std::string target = dir.Path("real") + "/t.exe";
  ASSERT_TRUE(WriteLauncherCopy(launcher, target, entries, &error)) << error;
  chmod(target.c_str(), 0751);
  ASSERT_EQ(symlink("real/t.exe", dir.Path("link.exe").c_str()), 0);
  ASSERT_TRUE(WriteLauncherCopy(launcher, dir.Path("link.exe"), {{"a", "2"}}, &error)) << error;
  struct stat link;
  ASSERT_EQ(lstat(dir.Path("link.exe").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  std::vector<std::string> printed;
  ASSERT_TRUE(ReadLaunchDataEntries(target, &printed, &error)) << error;
  EXPECT_EQ(printed, std::vector<std::string>{"a=2"});
  EXPECT_EQ(mode_of(target), 0751u);
  chmod(target.c_str(), 0444);
  EXPECT_FALSE(WriteLauncherCopy(launcher, dir.Path("link.exe"), entries, &error));
  EXPECT_EQ(error, "cannot replace " + dir.Path("link.exe") + ": the file is read-only");
  ASSERT_EQ(symlink("real/none.exe", dir.Path("dangling.exe").c_str()), 0);
  EXPECT_FALSE(WriteLauncherCopy(launcher, dir.Path("dangling.exe"), entries, &error));
  EXPECT_EQ(error, "cannot replace " + dir.Path("dangling.exe") +
                       ": No such file or directory (it is a symbolic link that leads nowhere)");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"dangling.exe", "first.exe", "launcher.exe",
                                                  "link.exe", "real"}));
}

}  // namespace
}  // namespace tools
}  // namespace morva
