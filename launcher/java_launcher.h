// The launcher of Java targets: wrapper flags, the JVM command line, and long classpaths
// through an argument file or a classpath jar (with junctions for entries on other drives).
#ifndef LAUNCHER_JAVA_LAUNCHER_H_
#define LAUNCHER_JAVA_LAUNCHER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/binary_launcher_base.h"
#include "src/main/native/windows/junction.h"

namespace morva {
namespace launcher {

// The Java version when "--java_version=" is not given: unknown, which selects the classpath
// jar that every JVM reads.
constexpr int32_t kJavaVersionUnknown = 0;

// True when `argument` starts with `prefix`; the rest, with one enclosing pair of double
// quotes removed, goes to *value. False leaves *value alone.
bool GetFlagValue(const std::wstring& argument, const std::wstring& prefix, std::wstring* value);

// The classpath text that the JVM gets: the entries that are not empty, joined by ';'. It holds
// no empty element (none at the end either), which the JVM would read as the current directory.
std::wstring JoinClasspath(const std::vector<std::wstring>& entries);
// The length that the route choice compares with the limit: every entry followed by ';', the
// empty ones included.
size_t ClasspathRouteLength(const std::vector<std::wstring>& entries);

// One Class-Path entry, percent-encoded: ASCII letters, digits and . - _ ~ stay, '\' becomes
// '/', every other character is written as the %XX bytes of its UTF-8 form.
std::string EncodeClassPathEntry(const std::wstring& entry);

// The jar manifest file's bytes for the Class-Path text: "Manifest-Version: 1.0", then the
// text in pieces of 71 characters, every further piece on a continuation line after one blank;
// each line ends in CR LF.
std::string JarManifestBytes(const std::string& class_path);

// `text` in the code page `code_page`, where every character must have an exact form: false,
// *bytes untouched, when one has none (no character is replaced, by '?' or by a best-fit
// lookalike that would name another file). The JVM reads its command line and its argument
// files in the ANSI code page.
bool EncodeForCodePage(const std::wstring& text, unsigned code_page, std::string* bytes);

// The classpath flag file's bytes: the classpath with '/' for '\' in double quotes, CR LF, in
// the code page `code_page`. False when a character has no form there.
bool ClasspathFlagfileBytes(const std::wstring& classpath, unsigned code_page, std::string* bytes);

// How the classpath reaches the JVM.
enum class ClasspathRoute { kCommandLine, kArgumentFile, kClasspathJar };
// Up to `limit` characters on the command line; beyond it an argument file for Java versions
// above 8, else (and for an unknown version) the classpath jar. A classpath that the ANSI code
// page cannot represent reaches the JVM intact only through the jar, whose Class-Path is
// percent-encoded UTF-8: it takes the jar whatever its length, when there is a jar tool.
ClasspathRoute ChooseClasspathRoute(size_t length, uint64_t limit, int32_t java_version,
                                    bool representable, bool has_jar_tool);

// What a classpath jar needs: the Class-Path text and the junctions (name, target) to make
// first. Entries on another drive than `jar_dir` are reached through numbered junctions under
// `junction_base`, one per target directory. An entry that names an existing directory (a
// relative one taken from `jar_dir`) gets a final "/" after its encoded text, as the JVM reads
// only such an entry as a directory. Ends the process when an entry cannot be canonicalised or
// made relative.
struct ClasspathJarPlan {
  std::string class_path;
  std::vector<std::pair<std::wstring, std::wstring>> junctions;
};
ClasspathJarPlan PlanClasspathJar(const std::wstring& classpath, const std::wstring& jar_dir,
                                  const std::wstring& junction_base);

// Why a junction of a classpath jar could not be made: the module's error text for the results
// that carry one, the reason for the others.
std::wstring JunctionFailureReason(windows::JunctionResult result, const std::wstring& name,
                                   const std::wstring& target, const std::wstring& error);

class JavaBinaryLauncher : public BinaryLauncherBase {
 public:
  JavaBinaryLauncher(const LaunchInfoMap& launch_info, const std::wstring& launcher_path, int argc,
                     wchar_t* argv[]);
  ExitCode Launch() override;

  // The program's arguments; the wrapper flags among the launcher's arguments set the
  // settings. Ends the process for an invalid "--wrapper_script_flag=".
  std::vector<std::wstring> ProcessWrapperArguments();
  // Applies one wrapper flag; false (nothing changed) when the argument is none.
  bool ProcessWrapperArgument(const std::wstring& argument);

  // `path` as the JVM (and the jar tool) can receive it in the ANSI code page: itself, or its
  // 8.3 short form (it must exist) when it has characters outside the code page. Ends the
  // process when neither can be passed.
  std::wstring JvmVisiblePath(const std::wstring& path) const;
  // `path` as the JVM can receive it: itself, or its 8.3 short form (it must exist) when it has
  // characters outside the code page or is in its long form ("\\?\" or MAX_PATH characters and
  // more). A long path without a usable short form is kept; false when a path outside the code
  // page has none.
  bool FindJvmVisiblePath(const std::wstring& path, std::wstring* visible) const;

  // The classpath files of this run, beside the launcher. Each ends the process on failure.
  std::wstring WriteClasspathFlagfile(const std::wstring& classpath);
  std::wstring CreateClasspathJar(const std::wstring& classpath);
  static std::wstring GetManifestJarDir(const std::wstring& base_path);
  // The directory of this run's junctions; false when the path cannot be canonicalised.
  bool JunctionBaseDir(std::wstring* dir) const;
  // The same, ending the process when the path cannot be canonicalised.
  std::wstring GetJunctionBaseDir() const;
  // Removes the junctions and their base directory; failures are reported, not fatal.
  void DeleteJunctionDirectory() const;
  // The classpath flag file, jar manifest and classpath jar, and the junctions, of this run.
  void RemoveTemporaryFiles() const override;

 protected:
  // <launcher without .exe>-<random name><suffix>: the name of one of this run's files.
  std::wstring TemporaryFilePath(const wchar_t* suffix) const;

  std::wstring jvm_debug_port;
  std::wstring main_advice;
  std::wstring main_advice_classpath;
  std::vector<std::wstring> jvm_flags_cmdline;
  bool singlejar;
  bool print_javabin;
  int32_t classpath_limit;
  int32_t java_version;
  const std::wstring random_name;
  std::wstring handed_jar;  // the classpath jar's path as the jar tool and the JVM got it
  unsigned code_page;       // the ANSI code page, in which the JVM reads its command line
};

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_JAVA_LAUNCHER_H_
