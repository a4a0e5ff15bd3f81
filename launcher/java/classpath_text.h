// The Java launcher's classpath as text: the classpath that the JVM gets, the route it takes,
// the Class-Path entries and the jar manifest's bytes. No Windows header: the rules are text.
#ifndef LAUNCHER_JAVA_CLASSPATH_TEXT_H_
#define LAUNCHER_JAVA_CLASSPATH_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morva {
namespace launcher {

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
// each line ends in CR LF. An empty text gives no Class-Path line (the jar tool refuses a bare
// "Class-Path:").
std::string JarManifestBytes(const std::string& class_path);

// True when an entry holds ';', which the JVM reads as two entries on the command line and in an
// argument file: such an entry reaches it as one only through a classpath jar (as "%3B").
bool AnyEntryHoldsSeparator(const std::vector<std::wstring>& entries);

// True when `entry` holds a double quote, a CR or a line feed: no Windows file name does, and the
// argument file's quoting could not hold them.
bool HoldsUnpassableCharacter(const std::wstring& entry);

// How the classpath reaches the JVM.
enum class ClasspathRoute { kCommandLine, kArgumentFile, kClasspathJar };
// Up to `limit` characters on the command line; beyond it an argument file for Java versions
// above 8, else (and for an unknown version) the classpath jar. A classpath that the ANSI code
// page cannot represent, or one with an entry that holds ';' (`separator_in_entry`), reaches the
// JVM intact only through the jar, whose Class-Path is percent-encoded UTF-8: it takes the jar
// whatever its length and the Java version, when there is a jar tool.
ClasspathRoute ChooseClasspathRoute(size_t length, uint64_t limit, int32_t java_version,
                                    bool representable, bool separator_in_entry, bool has_jar_tool);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_JAVA_CLASSPATH_TEXT_H_
