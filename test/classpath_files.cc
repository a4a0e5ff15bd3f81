// Writes the Java launcher's classpath files to stdout, for checks with a real JDK:
//
//   classpath_files flagfile CODE_PAGE CLASSPATH the argument file's bytes in CODE_PAGE, a
//                                                number or "ansi" (the one the launcher uses)
//   classpath_files manifest JAR_DIR ENTRY...    the classpath jar's manifest bytes for the
//                                                entries (one argument each: an entry may hold
//                                                ';')
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/java/java_launcher.h"
#include "launcher/launcher_util.h"

int wmain(int argc, wchar_t* argv[]) {
  using namespace morva::launcher;
  std::string bytes;
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"flagfile" && argc == 4) {
    const std::wstring code_page = argv[2];
    if (!ClasspathFlagfileBytes(argv[3], code_page == L"ansi" ? GetACP() : _wtoi(code_page.c_str()),
                                &bytes)) {
      return 1;
    }
  } else if (command == L"manifest" && argc >= 3) {
    std::wstring jar_dir;
    if (!CanonicalizePath(argv[2], &jar_dir)) return 1;
    const std::vector<std::wstring> entries(argv + 3, argv + argc);
    morva::launcher::ClasspathJarPlan plan;
    std::string error;
    if (!PlanClasspathJar(entries, jar_dir, jar_dir + L"\\j", &plan, &error)) return 1;
    bytes = JarManifestBytes(plan.class_path);
  } else {
    return 2;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
  return written == bytes.size() ? 0 : 1;
}
