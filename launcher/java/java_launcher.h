// The launcher of Java targets: wrapper flags, the JVM command line, and long classpaths
// through an argument file or a classpath jar (with junctions for entries on other drives).
#ifndef LAUNCHER_JAVA_JAVA_LAUNCHER_H_
#define LAUNCHER_JAVA_JAVA_LAUNCHER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "launcher/binary_launcher_base.h"
#include "launcher/java/classpath_files.h"
#include "launcher/java/jvm_arguments.h"
#include "launcher/process/run_file_set.h"

namespace morva {
namespace launcher {

// The Java version when "--java_version=" is not given: unknown, which selects the classpath
// jar that every JVM reads.
constexpr int32_t kJavaVersionUnknown = 0;

// True when `argument` starts with `prefix`; the rest, with one enclosing pair of double
// quotes removed, goes to *value. False leaves *value alone.
bool GetFlagValue(const std::wstring& argument, const wchar_t* prefix, std::wstring* value);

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
  bool TryJvmVisiblePath(const std::wstring& path, std::wstring* visible) const;

  // The steps of Launch: the classpath's entries (the deploy jar, or the resolved entries made
  // absolute against the current directory; an entry no file name can hold ends the process),
  // the JVM's flags of the debug agent, the environment, the launch data and the temporary
  // directory, and the classpath as the JVM gets it by the route it takes (*route), its files
  // made.
  std::vector<std::wstring> ClasspathEntries() const;
  JvmArgumentParts JvmFlags() const;
  std::wstring ClasspathArgument(const std::vector<std::wstring>& entries, ClasspathRoute* route);

  // The classpath files of this run, beside the launcher. Each ends the process on failure.
  std::wstring WriteClasspathFlagfile(const std::wstring& classpath);
  std::wstring CreateClasspathJar(const std::vector<std::wstring>& entries);
  // The steps of CreateClasspathJar: the junctions' directory and the junctions of the plan, and
  // the run of the jar tool that writes `jar` with `manifest`.
  void MakeJunctions(const std::wstring& junction_base, const ClasspathJarPlan& plan);
  void RunJarTool(const std::wstring& jar, const std::wstring& manifest) const;
  static std::wstring GetManifestJarDir(const std::wstring& base_path);
  // The directory of this run's junctions; false when the path cannot be canonicalised.
  bool TryGetJunctionBaseDir(std::wstring* dir) const;
  // The same, ending the process when the path cannot be canonicalised.
  std::wstring GetJunctionBaseDir() const;
  // Marks this run's files as a live run's, before the first is made (the lock of RunFileSet),
  // and removes those of the copy's earlier runs that are gone; once. Ends the process when the
  // lock cannot be made.
  void BeginRunFiles();
  // The classpath flag file, jar manifest and classpath jar, the jar tool's directory and the
  // junctions of this run, and then its lock; those that a dry run keeps excepted. Failures are
  // reported, not fatal; without a report and an allocation once memory has run out.
  void RemoveTemporaryFiles(unsigned long long deadline) const override;
  // A dry run (--print_launcher_command) keeps the files that its printed command names (the
  // argument file, or the classpath jar and its junctions) and says so on standard error, one
  // line each.
  void KeepFilesOfDryRun(ClasspathRoute route, const std::wstring& classpath_argument);

 protected:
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
  std::vector<std::wstring> made_junctions;  // the classpath jar's junctions
  std::unique_ptr<RunFileSet> run_files;     // null until BeginRunFiles
  // A dry run's files stay: the command it prints names them.
  bool keeps_run_files = false;
  unsigned code_page;  // the ANSI code page, in which the JVM reads its command line
};

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_JAVA_JAVA_LAUNCHER_H_
