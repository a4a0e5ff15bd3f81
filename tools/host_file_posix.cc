// The writer's files on a POSIX build host: the one-step replace is a file written beside the
// output and rename(2)d onto it, made to last by fsync of the file and of its directory.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/host_file.h"

namespace morva {
namespace tools {
namespace {

// Bytes that a test lets a write take before it fails as a full volume would; -1: no limit.
int64_t write_limit_for_testing = -1;

// "cannot <what> <path>: <reason>" for the error `code`.
std::string SystemError(const char* what, const std::string& path, int code) {
  return std::string("cannot ") + what + " " + path + ": " + strerror(code);
}

// Owns one descriptor. A negative number means none, so the result of a failed open can be handed
// in directly and tested through get().
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~ScopedDescriptor() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  // A second owner would close the same number again, when it may already belong to another file.
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  int get() const { return descriptor_; }
  // Closes it; the result of close(2), which reports a write that failed late.
  int Close() {
    const int result = close(descriptor_);
    // The descriptor counts as given up even when close fails, so the destructor does not close it
    // a second time.
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

// Writes all of `data` to `descriptor`; the error code, or 0.
int WriteAll(int descriptor, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    size_t chunk = std::min<size_t>(data.size() - done, 1 << 20);
    if (write_limit_for_testing >= 0) {
      if (static_cast<int64_t>(done) >= write_limit_for_testing) return ENOSPC;
      // Cuts the chunk so that the file ends exactly at the limit: with a limit of 10 and 25 bytes
      // of data, the first pass writes 10 and the second returns ENOSPC.
      chunk = static_cast<size_t>(
          std::min<int64_t>(chunk, write_limit_for_testing - static_cast<int64_t>(done)));
    }
    const ssize_t written = write(descriptor, data.data() + done, chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Without this, a write that takes nothing would repeat forever.
    if (written == 0) return ENOSPC;
    done += static_cast<size_t>(written);
  }
  return 0;
}

// The directory part without its final slash: "/a/b" gives "/a", "/b" gives "/", and a bare "b"
// gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ReplaceFileWith builds its names from this tag and RemoveLeftBehind recognizes them by it, so
// the two must change together.
constexpr char kNewTag[] = ".~mkl-";

// Removes what writers that no longer run left in the directory of `path`: names of the form
// .~mkl-<process id>-<digits> whose process is gone. A live writer's file stays.
void RemoveLeftBehind(const std::string& path) {
  DIR* directory = opendir(DirectoryOf(path).c_str());
  // The cleanup is optional: a directory that cannot be listed does not stop the write.
  if (directory == nullptr) return;
  const std::string prefix = kNewTag;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    // What follows the tag must be digits, one dash, digits: "412-0" passes, while "-0", "412-",
    // "4-1-2" and "old-4-1" are skipped. At most nine digits before the dash keep the id within
    // the range of pid_t.
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos ||
        rest.find('-', dash + 1) != std::string::npos || dash > 9) {
      continue;
    }
    const long pid = strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    // Signal 0 only asks whether the process exists; an error other than ESRCH, such as EPERM,
    // means that it does, and its file stays. Zero is caught before kill, which would take it as
    // the whole process group. A file under this process's own id can go because ReplaceFileWith
    // creates its new file only after this cleanup.
    if (pid <= 0 || pid == getpid() || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      unlink((DirectoryOf(path) + "/" + name).c_str());
    }
  }
  closedir(directory);
}

}  // namespace

const char kLineEnd[] = "\n";

bool ReadWholeFile(const std::string& path, std::string* data, std::string* error) {
  ScopedDescriptor in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status;
  if (in.get() < 0 || fstat(in.get(), &status) != 0) {
    *error = SystemError("read", path, errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    *error = "cannot read " + path + ": it is a directory";
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *error = "cannot read " + path + ": it is a device, not a file";
    return false;
  }
  if (status.st_size > 0x7fffffff) {
    *error = "cannot read " + path + ": it is larger than 2 GiB, which no launcher copy is";
    return false;
  }
  // The size is the one fstat gave: bytes added later are not read, and an earlier end is an
  // error. Reading into a local string keeps *data unchanged on failure.
  std::string bytes(static_cast<size_t>(status.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(in.get(), &bytes[done], bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got < 0 ? SystemError("read", path, errno)
                       : "cannot read " + path + ": it became shorter while it was read";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  *data = std::move(bytes);
  return true;
}

bool ReadStandardInput(std::string* data, std::string* error) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::string("cannot read standard input: ") + strerror(errno);
      return false;
    }
    if (got == 0) return true;
    // Each block is appended as it arrives, so after a later read error *data keeps what came
    // before it.
    data->append(buffer, static_cast<size_t>(got));
  }
}

void WriteStandardOutput(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

void WriteStandardError(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string directory(PATH_MAX, '\0');
  if (getcwd(&directory[0], directory.size()) == nullptr) return path;
  directory.resize(strlen(directory.c_str()));
  // In the root directory no slash is added: "x" becomes "/x", not "//x". Parts such as ".." are
  // kept as they are.
  return directory + (directory.size() > 1 ? "/" : "") + path;
}

bool ReplaceFileWith(const std::string& path, const std::string& data, std::string* error) {
  struct stat status;
  // For a new output; the umask takes its bits away, so 022 gives 0755, an executable file.
  mode_t mode = 0777;
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      *error = "cannot replace " + path + ": it is a directory";
      return false;
    }
    // Rename needs write permission on the directory, not on the file, so without this check a
    // read-only output would be replaced.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      *error = "cannot replace " + path + ": the file is read-only";
      return false;
    }
    mode = status.st_mode & 07777;
  }
  RemoveLeftBehind(path);
  std::string temporary;
  int descriptor = -1;
  for (unsigned number = 0; descriptor < 0; ++number) {
    temporary =
        DirectoryOf(path) + "/" + kNewTag + std::to_string(getpid()) + "-" + std::to_string(number);
    // O_EXCL makes the open fail on an existing name instead of writing into that file; the loop
    // then tries the next number.
    descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0 && (errno != EEXIST || number > 1000)) {
      *error = SystemError("write", path, errno);
      return false;
    }
  }
  ScopedDescriptor file(descriptor);
  int code = WriteAll(file.get(), data);
  // The data must reach the disk before the rename, or a crash could leave the output's name on an
  // incomplete file. The first step that fails sets the code and the later ones are skipped.
  if (code == 0 && fsync(file.get()) != 0) code = errno;
  if (code == 0 && file.Close() != 0) code = errno;
  if (code != 0) {
    *error = SystemError("write", path, code);
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    *error = SystemError("replace", path, errno);
    unlink(temporary.c_str());
    return false;
  }
  // The rename lasts once the directory that holds it is on the disk.
  ScopedDescriptor directory(open(DirectoryOf(path).c_str(), O_RDONLY | O_CLOEXEC));
  // The result is not checked, since the new file is already in place under its name.
  if (directory.get() >= 0) fsync(directory.get());
  return true;
}

void SetWriteLimitForTesting(int64_t bytes) { write_limit_for_testing = bytes; }

}  // namespace tools
}  // namespace morva
