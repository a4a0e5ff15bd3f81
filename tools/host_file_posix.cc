// The writer's files on a POSIX build host: the one-step replace is a file written beside the
// output and rename(2)d onto it, made to last by fsync of the file and of its directory. Each
// writer holds an flock(2) lock on its new file until the rename: the lock, not a process id,
// tells a live writer's file from an abandoned one, in any process id namespace that shares the
// directory (a container's bind mount) and on a network share whose locks reach the server.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Removes what writers that were ended before their rename left in the directory of `path`:
// names of the form .~mkl-<digits>-<digits> whose lock this process can take. A live writer
// holds the lock of its file, which then stays.
void RemoveLeftBehind(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  DIR* directory = opendir(dir.c_str());
  if (directory == nullptr) return;
  const std::string prefix = kNewTag;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() ||
        rest.find_first_not_of("0123456789-") != std::string::npos ||
        rest.find('-', dash + 1) != std::string::npos) {
      continue;
    }
    const std::string left = dir + "/" + name;
    ScopedDescriptor file(open(left.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat opened, named;
    // Removed only while locked, and only the file that was locked: not a name that a writer
    // made anew meanwhile.
    if (file.get() >= 0 && flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
        fstat(file.get(), &opened) == 0 && lstat(left.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      unlink(left.c_str());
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

bool ReplaceFileWith(const std::string& output, const std::string& data, std::string* error) {
  // A symbolic link at OUTPUT stays and names the new copy: the file that it leads to is the one
  // checked, whose mode is kept, and which is replaced.
  std::string path = output;
  struct stat status;
  if (lstat(output.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    char* target = realpath(output.c_str(), nullptr);
    if (target == nullptr) {
      *error =
          SystemError("replace", output, errno) + " (it is a symbolic link that leads nowhere)";
      return false;
    }
    path = target;
    free(target);
  }
  const bool exists = stat(path.c_str(), &status) == 0;
  if (exists) {
    if (S_ISDIR(status.st_mode)) {
      *error = "cannot replace " + output + ": it is a directory";
      return false;
    }
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      *error = "cannot replace " + output + ": the file is read-only";
      return false;
    }
  }
  RemoveLeftBehind(path);
  std::string temporary;
  int descriptor = -1;
  for (unsigned number = 0; descriptor < 0; ++number) {
    temporary =
        DirectoryOf(path) + "/" + kNewTag + std::to_string(getpid()) + "-" + std::to_string(number);
    // A first copy gets the umask's mode; a replacing one the mode of the file it replaces.
    descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0777);
    if (descriptor < 0 && (errno != EEXIST || number > 1000)) {
      *error = SystemError("write", output, errno);
      return false;
    }
    if (descriptor < 0) continue;
    // Locked, and still the file of that name: a sweep may have taken the name between the
    // creation and the lock.
    struct stat opened, named;
    if (flock(descriptor, LOCK_EX) != 0 || fstat(descriptor, &opened) != 0 ||
        lstat(temporary.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
      close(descriptor);
      descriptor = -1;
    }
  }
  ScopedDescriptor file(descriptor);
  int code = WriteAll(file.get(), data);
  if (code == 0 && exists && fchmod(file.get(), status.st_mode & 07777) != 0) code = errno;
  if (code == 0 && fsync(file.get()) != 0) code = errno;
  if (code != 0) {
    *error = SystemError("write", output, code);
    unlink(temporary.c_str());
    return false;
  }
  // Renamed while locked: a sweep never takes a file that is about to become OUTPUT.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    *error = SystemError("replace", output, errno);
    unlink(temporary.c_str());
    return false;
  }
  if (file.Close() != 0) {
    *error = SystemError("write", output, errno);
    return false;
  }
  // The rename lasts once the directory that holds it is on the disk.
  ScopedDescriptor directory(open(DirectoryOf(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (directory.get() >= 0) fsync(directory.get());
  return true;
}

void SetWriteLimitForTesting(int64_t bytes) { write_limit_for_testing = bytes; }

}  // namespace tools
}  // namespace morva
