// The App Execution Alias reparse data against a reading of its layout of its own: the tag
// 0x8000001B, a 16-bit data length that the buffer holds, version 3, then three UTF-16 strings,
// each ended by a NUL unit, within the data length.
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/app_exec_link.h"

namespace {

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool Model(const unsigned char* p, size_t size, std::wstring strings[3]) {
  if (size < 12 || Le32(p) != 0x8000001B) return false;
  const size_t length = static_cast<size_t>(p[4] | p[5] << 8);
  if (length < 4 || 8 + length > size || Le32(p + 8) != 3) return false;
  size_t at = 12;
  const size_t end = 8 + length;
  for (int s = 0; s < 3; ++s) {
    std::wstring text;
    for (;;) {
      if (at + 2 > end) return false;
      const wchar_t unit = static_cast<wchar_t>(p[at] | p[at + 1] << 8);
      at += 2;
      if (unit == 0) break;
      text += unit;
    }
    strings[s] = text;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const morva::fuzz::ExactBytes input(data, size);
  std::wstring strings[3];
  const bool model_ok = Model(input.bytes(), input.size(), strings);
  morva::launcher::AppExecLink link;
  link.target = L"untouched";
  const bool parsed = morva::launcher::ParseAppExecLink(input.bytes(), input.size(), &link);
  FUZZ_EXPECT(parsed == model_ok);
  if (!parsed) {
    FUZZ_EXPECT(link.target == L"untouched");
    return 0;
  }
  FUZZ_EXPECT(link.package_family == strings[0] && link.app_user_model_id == strings[1] &&
              link.target == strings[2]);
  morva::launcher::IsPythonInstallerAlias(link);
  return 0;
}
