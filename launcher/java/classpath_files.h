// The Java launcher's classpath files where they need the system: the argument file's bytes in
// the ANSI code page, the classpath jar's plan of entries and junctions (which looks at the
// files the entries name), and the reasons of junctions that cannot be made. The texts
// themselves (the classpath, its route, the Class-Path entries, the manifest's bytes) are in
// classpath_text.h. The rules here return a status and a text; they never print or end the
// process.
#ifndef LAUNCHER_JAVA_CLASSPATH_FILES_H_
#define LAUNCHER_JAVA_CLASSPATH_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/java/classpath_text.h"
#include "src/main/native/windows/junction.h"

namespace morva {
namespace launcher {

// `text` in the code page `code_page`, where every character must have an exact form: false,
// *bytes untouched, when one has none (no character is replaced, by '?' or by a best-fit
// lookalike that would name another file). The JVM reads its command line and its argument
// files in the ANSI code page.
bool EncodeForCodePage(const std::wstring& text, unsigned code_page, std::string* bytes);

// `path` as Windows resolves it (GetFullPathNameW: made absolute against the current directory,
// "." and ".." segments taken, a trailing dot or blank of a name dropped), the name that the
// system and the JVM reach; a path with a namespace prefix is taken as it is. False with the
// system's reason in *error.
bool ResolvedPath(const std::wstring& path, std::wstring* resolved, std::string* error);

// The classpath flag file's bytes: the classpath with '/' for '\' in double quotes, CR LF, in
// the code page `code_page`. False when a character has no form there.
bool ClasspathFlagfileBytes(const std::wstring& classpath, unsigned code_page, std::string* bytes);

// What a classpath jar needs: the Class-Path text (empty when no entry is left: the manifest
// then has no Class-Path line) and the junctions (name, target) to make first. Empty entries
// are left out. Entries on another drive than `jar_dir` (the drives of the absolute forms,
// without a namespace prefix) are reached through numbered junctions under `junction_base`, one
// per target directory. An entry that names an existing directory (a relative one taken from
// `jar_dir`) gets a final "/" after its encoded text, as the JVM reads only such an entry as a
// directory; a ';' in an entry is written "%3B", which the JVM reads back as part of the one
// entry. An absolute entry is first resolved as Windows resolves it (ResolvedPath), as a
// relative one is. A share's entry ("\\\\server\\share\\...", "\\\\?\\UNC\\...") is written as the
// absolute file URL "file://server/share/..." (no junction leads to a share, no relative entry
// reaches one). False, *plan untouched and the reason in *error (UTF-8), when an entry cannot be
// canonicalised or made relative.
struct ClasspathJarPlan {
  std::string class_path;
  std::vector<std::pair<std::wstring, std::wstring>> junctions;
};
bool PlanClasspathJar(const std::vector<std::wstring>& entries, const std::wstring& jar_dir,
                      const std::wstring& junction_base, ClasspathJarPlan* plan,
                      std::string* error);

// Why a junction of a classpath jar could not be made: the module's error text for the results
// that carry one, the reason for the others.
std::wstring JunctionFailureReason(windows::JunctionResult result, const std::wstring& name,
                                   const std::wstring& target, const std::wstring& error);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_JAVA_CLASSPATH_FILES_H_
