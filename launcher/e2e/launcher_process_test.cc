// The real launcher.exe, run as a process: its exact error lines and exit codes, and what the
// executable file itself carries.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <imagehlp.h>

#include <cstring>
#include <vector>

#include "launcher/error_output.h"
#include "launcher/launch_data/launch_info.h"
#include "test/test_support.h"
#include "tools/launch_data_writer.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::MakeLauncherCopy;
using morva::testing::ProcessResult;
using morva::testing::RunProcess;
using morva::testing::TempDir;

// The second line of output when reading the launch data itself fails. Cases that parse but then
// lack a key or name an unknown type don't expect it, so it tells the two stages apart.
const char kParseFailed[] = "LAUNCHER ERROR: Failed to parse launch info.\r\n";

// A launcher copy followed by exactly these bytes, run without arguments.
ProcessResult RunWithAppended(const TempDir& dir, const std::string& appended) {
  // The name is fixed, so callers that loop over cases with one TempDir replace the previous copy.
  // That works because the earlier process has already ended and given its exit code.
  const std::wstring copy = dir.Path(L"target.exe");
  std::string error;
  // EXPECT and not ASSERT, because the gtest ASSERT macros return without a value and can't be
  // used in a function that returns a result. After a failed write the run still goes ahead.
  EXPECT_TRUE(
      tools::WriteCopyWithAppendedBytes(BuildProgram(L"launcher.exe"), copy, appended, &error))
      << error;
  return RunProcess(copy, {});
}

// Well-formed launch data: the entries, then a trailer holding their length. Block("=x") is two
// bytes of entries and a trailer that says 2. Cases that need a wrong trailer spell out its bytes
// instead.
std::string Block(const std::string& entries) {
  return entries + tools::SizeTrailer(entries.size());
}

// Each case appends its bytes to a fresh launcher copy and compares the whole of stderr, line ends
// included. Three outcomes are told apart: unreadable data, readable data without binary_type, and
// a binary_type that matches none of the listed names exactly, so case and a trailing blank count.
TEST(LaunchDataFailureTest, ExactLinesAndExitStatus) {
  const struct {
    const char* name;
    // Entries are separated by NUL, so literals with one inside give their length explicitly;
    // otherwise the string would end at the NUL. For "binary_type=Bash\0oops" that is 16 + 1 + 4 =
    // 21. Five NULs alone hold no entry, yet still parse, and fail only at the key lookup.
    std::string appended;
    // The full expected stderr, except for the trailer beyond the file, where it is just the
    // beginning. That trailer is 0x7fffffffffffffff stored low byte first, hence
    // 9223372036854775807 in the message.
    std::string err;
  } cases[] = {
      {"no data appended", "",
       "LAUNCHER ERROR: No data appended, cannot launch anything!\r\n" + std::string(kParseFailed)},
      {"zero trailer", std::string("binary_type=Bash") + std::string(8, '\0'),
       "LAUNCHER ERROR: No data appended, cannot launch anything!\r\n" + std::string(kParseFailed)},
      {"no equal sign", Block(std::string("binary_type=Bash\0oops", 21)),
       "LAUNCHER ERROR: Cannot find equal symbol in line: oops\r\n" + std::string(kParseFailed)},
      {"empty key", Block("=x"),
       "LAUNCHER ERROR: Key is empty string in line: =x\r\n" + std::string(kParseFailed)},
      {"duplicated key", Block(std::string("k=1\0k=2", 7)),
       "LAUNCHER ERROR: Duplicated launch info key: k\r\n" + std::string(kParseFailed)},
      {"trailer beyond the file", std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8),
       "LAUNCHER ERROR: Launch data size 9223372036854775807 is larger than the "},
      {"only NULs", Block(std::string(5, '\0')),
       "LAUNCHER ERROR: Cannot find key \"binary_type\" from launch data.\r\n"},
      {"no binary_type", Block("workspace_name=ws"),
       "LAUNCHER ERROR: Cannot find key \"binary_type\" from launch data.\r\n"},
      {"lower case", Block("binary_type=python"),
       "LAUNCHER ERROR: Unknown binary type, cannot launch anything.\r\nLAUNCHER ERROR: "
       "binary_type is \"python\"; the types: Bash, Python, Java\r\n"},
      {"trailing blank", Block("binary_type=Python "),
       "LAUNCHER ERROR: Unknown binary type, cannot launch anything.\r\nLAUNCHER ERROR: "
       "binary_type is \"Python \"; the types: Bash, Python, Java\r\n"},
      {"empty type", Block("binary_type="),
       "LAUNCHER ERROR: Unknown binary type, cannot launch anything.\r\nLAUNCHER ERROR: "
       "binary_type is \"\"; the types: Bash, Python, Java\r\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = RunWithAppended(dir, c.appended);
    EXPECT_EQ(result.exit_code, 1u);
    // Diagnostics belong on stderr alone, so a caller that reads stdout gets nothing from a failed
    // launch.
    EXPECT_EQ(result.out, "");
    // This message goes on with a number that depends on the size of the built launcher, so only
    // its fixed start and the closing parse line are compared.
    if (std::string(c.name) == "trailer beyond the file") {
      EXPECT_EQ(result.err.find(c.err), 0u) << result.err;
      EXPECT_EQ(result.err.substr(result.err.size() - strlen(kParseFailed)), kParseFailed);
    } else {
      EXPECT_EQ(result.err, c.err);
    }
  }
}

TEST(LaunchDataFailureTest, NonAsciiEntriesArriveAsUtf8) {
  TempDir dir;
  // The entry has no equal sign, so the launcher echoes it in the error line. It mixes UTF-8
  // sequences of two, three and four bytes; the last character needs a surrogate pair in UTF-16,
  // so converting unit by unit would damage it.
  const ProcessResult result =
      RunWithAppended(dir, Block("caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"));
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: Cannot find equal symbol in line: caf\xc3\xa9 \xe4\xb8\xad "
            "\xf0\x9f\x98\x80\r\n" +
                std::string(kParseFailed));
}

// Calls ReadLaunchInfo inside the test process on small made-up files, since a real launcher copy
// can't be this short. It covers the size limits around the trailer.
TEST(ReadLaunchInfoTest, FilesThatCannotHoldLaunchData) {
  TempDir dir;
  const struct {
    const wchar_t* name;
    // The whole file, with no executable in front. Seven bytes are one fewer than the eight-byte
    // trailer. "ab" plus a trailer of 3 claims one byte more than there is. Block("a=1") is the
    // boundary that must pass: its data starts at offset 0.
    std::string bytes;
    // Empty marks the case that must succeed; the check on the return value below relies on this.
    std::string err;
  } cases[] = {
      {L"short.exe", "1234567", "LAUNCHER ERROR: The binary is too short to hold launch data\r\n"},
      {L"big.exe", std::string("ab") + std::string("\x03\0\0\0\0\0\0\0", 8),
       "LAUNCHER ERROR: Launch data size 3 is larger than the 2 bytes in front of it\r\n"},
      {L"exact.exe", Block("a=1"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    testing::WriteFileBytes(dir.Path(c.name), c.bytes);
    LaunchInfoMap map;
    std::string errors;
    // The capture holds a pointer to this local string, so it has to be reset before the string
    // goes out of scope at the end of the pass.
    SetErrorCaptureForTesting(&errors);
    const bool ok = ReadLaunchInfo(dir.Path(c.name), &map);
    SetErrorCaptureForTesting(nullptr);
    EXPECT_EQ(ok, c.err.empty());
    EXPECT_EQ(errors, c.err);
  }
  std::string errors;
  SetErrorCaptureForTesting(&errors);
  LaunchInfoMap map;
  // No file of this name was written to the directory, so opening it fails before any size is
  // looked at.
  EXPECT_FALSE(ReadLaunchInfo(dir.Path(L"missing.exe"), &map));
  SetErrorCaptureForTesting(nullptr);
  EXPECT_EQ(errors, "LAUNCHER ERROR: Cannot open the binary to read launch data\r\n");
}

// The DLL names in the import table of a PE file.
std::vector<std::string> ImportedDlls(const std::string& image) {
  std::vector<std::string> names;
  // Bounds-checked access to the file's bytes: null when the range doesn't fit. The lookups below
  // go through it and stop at null, so a truncated image yields the names found so far.
  auto at = [&](size_t offset, size_t size) -> const char* {
    return offset + size <= image.size() ? image.data() + offset : nullptr;
  };
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
  if (dos == nullptr) return names;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
      at(static_cast<size_t>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS64)));
  if (nt == nullptr) return names;
  // The section headers start right after the optional header, whose length is taken from the file
  // header and not from the size of the struct.
  const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
      at(static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
             nt->FileHeader.SizeOfOptionalHeader,
         sizeof(IMAGE_SECTION_HEADER) * nt->FileHeader.NumberOfSections));
  if (sections == nullptr) return names;
  // The image is in its on-disk layout, so addresses relative to the loaded image must be mapped
  // through the sections. With a section at 0x2000 whose raw data is at 0x600, 0x2010 becomes
  // 0x610. An address in no section gives image.size(), which `at` then refuses.
  auto file_offset = [&](DWORD rva) -> size_t {
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const auto& s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return image.size();
  };
  const DWORD import_rva =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // The descriptor array carries no count; it ends at an entry whose Name is zero. Without an
  // import directory the address is 0, which lies before the first section, so the loop stops at
  // once.
  for (size_t offset = file_offset(import_rva);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        at(offset, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    if (descriptor == nullptr || descriptor->Name == 0) break;
    const char* name = at(file_offset(descriptor->Name), 1);
    if (name == nullptr) break;
    // Only the first byte of the name was checked, so the length is limited to what is left of the
    // image in case no NUL follows.
    names.emplace_back(name, strnlen(name, image.data() + image.size() - name));
  }
  return names;
}

TEST(ExecutableTest, ImportsOnlySystemDlls) {
  const std::vector<std::string> dlls =
      ImportedDlls(testing::ReadFileBytes(BuildProgram(L"launcher.exe")));
  // An image that couldn't be parsed also gives an empty list, and the loop below would then pass
  // without checking anything.
  ASSERT_FALSE(dlls.empty());
  for (const std::string& dll : dlls) {
    std::string lower = dll;
    // Linkers write these names in differing case, such as KERNEL32.dll. The cast is needed
    // because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The prefix covers the API set names, which the Windows loader maps to system DLLs.
    // Delay-loaded DLLs are in another table and aren't looked at here.
    const bool system = lower == "kernel32.dll" || lower == "msvcrt.dll" ||
                        lower == "ucrtbase.dll" || lower == "advapi32.dll" ||
                        lower.compare(0, 7, "api-ms-") == 0;
    EXPECT_TRUE(system) << dll;
  }
}

#if defined(LAUNCHER_RELEASE_CONFIG) && !defined(LAUNCHER_HARDENED)
// A copy of the launcher is stored for every target: 80 KB, and the 4 KB of the LAUNCHER_DEBUG
// trace's code and texts.
TEST(ExecutableTest, StaysWithin84KB) {
  // The limit is 86016 bytes and applies to the plain launcher, before any launch data is
  // appended.
  EXPECT_LE(testing::ReadFileBytes(BuildProgram(L"launcher.exe")).size(), 84u * 1024u);
}
#endif

// The header checksum of the shipped programs and of a copy is right or zero, as the system's
// own check computes it: the trailer and the launch data come after the link.
TEST(ExecutableTest, HeaderChecksumsAreRightOrZero) {
  TempDir dir;
  const std::wstring copy = dir.Path(L"copy.exe");
  MakeLauncherCopy(copy, {{"binary_type", "Bash"}});
  for (const std::wstring& program :
       {BuildProgram(L"launcher.exe"), BuildProgram(L"mklauncher.exe"), copy}) {
    SCOPED_TRACE(morva::testing::Utf8(program));
    // The starting values differ and `stored` isn't zero, so outputs left unwritten would fail the
    // check below.
    DWORD stored = 1, computed = 2;
    ASSERT_EQ(MapFileAndCheckSumW(program.c_str(), &stored, &computed), CHECKSUM_SUCCESS);
    EXPECT_TRUE(stored == 0 || stored == computed) << stored << " " << computed;
  }
}

// Debuggers, crash dumps and profilers unwind through the image's function table: the system's
// own lookup finds each listed function's entry, and its unwind data, wherever the linker placed
// it, is where the entry says.
TEST(ExecutableTest, KeepsItsUnwindTables) {
  // Maps the file as an image, with sections at their loaded addresses, but without running its
  // code or loading its imports. The system's lookup needs such a mapping; one made as a plain
  // data file wouldn't do.
  const HMODULE module =
      LoadLibraryExW(BuildProgram(L"launcher.exe").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr);
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& table =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
  const size_t count = table.Size / sizeof(RUNTIME_FUNCTION);
  // Keeps the loop from passing on an empty or nearly empty table.
  EXPECT_GT(count, 100u);
  const auto* functions = reinterpret_cast<const RUNTIME_FUNCTION*>(base + table.VirtualAddress);
  const auto address = [base](DWORD rva) { return reinterpret_cast<DWORD64>(base) + rva; };
  for (size_t i = 0; i < count; ++i) {
    DWORD64 image_base = 0;
    // Compares pointers: the lookup must return this very entry, not just one with equal contents.
    // The system searches the table by halves, so entries out of order would show up here.
    ASSERT_EQ(RtlLookupFunctionEntry(address(functions[i].BeginAddress), &image_base, nullptr),
              functions + i)
        << i;
    EXPECT_EQ(image_base, address(0));
    // Must come before the next line, which reads from the mapped image at this offset.
    ASSERT_LT(functions[i].UnwindData, nt->OptionalHeader.SizeOfImage) << i;
    // The low three bits of the first byte are the version and the upper five are flags, so 0x09,
    // version 1 with a handler flag, passes too.
    EXPECT_EQ(base[functions[i].UnwindData] & 7, 1) << i;  // UNWIND_INFO, version 1
  }
  DWORD64 image_base = 0;
  EXPECT_NE(
      RtlLookupFunctionEntry(address(nt->OptionalHeader.AddressOfEntryPoint), &image_base, nullptr),
      nullptr);
  FreeLibrary(module);
}

// The resource of `type` and `id` (language en-US) in `program`, as bytes; empty when missing.
std::string ResourceOf(const std::wstring& program, const wchar_t* type, const wchar_t* id) {
  const HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return "";
  std::string bytes;
  const HRSRC resource =
      FindResourceExW(module, type, id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  if (loaded != nullptr) {
    // The bytes are copied because LockResource points into the mapped module, which is unmapped
    // by FreeLibrary below.
    bytes.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, resource));
  }
  FreeLibrary(module);
  return bytes;
}

// The application manifest: the caller's rights whatever the copy's name, no compatibility layer
// (Windows 7 to 11 named), and long paths where the system allows them.
TEST(ExecutableTest, CarriesItsApplicationManifest) {
  for (const wchar_t* name : {L"launcher.exe", L"mklauncher.exe"}) {
    const std::wstring program = BuildProgram(name);
    SCOPED_TRACE(morva::testing::Utf8(program));
    // Type 24 is RT_MANIFEST, and 1 is the id under which Windows looks for a program's manifest.
    // If the resource isn't there the text is empty and every part below fails.
    const std::string manifest = ResourceOf(program, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    for (const char* part : {
             "<requestedExecutionLevel level=\"asInvoker\"/>",
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
             "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
             "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
             "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
             "</longPathAware>",
         }) {
      EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    }
    // The system's own manifest parser takes it: the file carries it without comments and
    // blanks.
    ACTCTXW context = {};
    context.cbSize = sizeof(context);
    // Without this flag lpResourceName is ignored; with it, lpSource is taken as a program that
    // holds the manifest as a resource.
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = program.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE activation = CreateActCtxW(&context);
    // CreateActCtxW reports failure as INVALID_HANDLE_VALUE, not null, so a null check would let
    // errors through.
    EXPECT_NE(activation, INVALID_HANDLE_VALUE) << GetLastError();
    if (activation != INVALID_HANDLE_VALUE) ReleaseActCtx(activation);
  }
}

// Both programs carry the project's version, product name and licence in their version
// resource, as Explorer and inventory tools read it.
TEST(ExecutableTest, CarriesTheVersion) {
  for (const wchar_t* name : {L"launcher.exe", L"mklauncher.exe"}) {
    SCOPED_TRACE(testing::Utf8(name));
    const std::wstring program = BuildProgram(name);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_NE(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // `fixed` points into `info` and isn't a copy, so the buffer has to outlive the checks below.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit parts. Version 1.2.3 gives 0x00010002 here and 0x00030000 below,
    // with the fourth part zero.
    EXPECT_EQ(fixed->dwFileVersionMS, (LAUNCHER_VERSION_MAJOR << 16) | LAUNCHER_VERSION_MINOR);
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(LAUNCHER_VERSION_PATCH << 16));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    const auto text = [&info](const wchar_t* key) {
      wchar_t* value = nullptr;
      UINT chars = 0;
      // The block name is the language and code page in hex: 0409 for US English, 04B0 for Unicode
      // (1200). Strings stored under another pair aren't found.
      const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
      if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars)) {
        return std::string("(none)");
      }
      return testing::Utf8(value);
    };
    EXPECT_EQ(text(L"FileVersion"), LAUNCHER_VERSION);
    EXPECT_EQ(text(L"ProductVersion"), LAUNCHER_VERSION);
    EXPECT_EQ(text(L"ProductName"), "launcher");
    EXPECT_EQ(text(L"LegalCopyright"), "Apache-2.0");
    EXPECT_EQ(text(L"OriginalFilename"), testing::Utf8(name));
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
