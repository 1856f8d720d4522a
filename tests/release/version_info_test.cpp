// The version resources of the shipped modules as Windows' file properties
// read them (GetFileVersionInfoA): the project's version in the fixed part and
// in the texts of every language block, the module's own file name, a true
// copyright, and X_Vitrel's descriptions in English and French.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A language that version blocks are written in, with the wording expected in that language. The
// id is a Windows language identifier, the first half of the block's name.
struct Language {
  WORD id;
  const char* productName;
  const char* licence;  // as this language's copyright names it
};

const Language kEnglish = {0x0409, "Vitrel and Quadrel", "MIT License"};
const Language kFrench = {0x040C, "Vitrel et Quadrel", "Licence MIT"};
const char kCopyright[] = "Copyright (c) The Vitrel and Quadrel developers";
const WORD kUnicode = 1200;

// One expected language block of a module.
struct LanguageBlock {
  const Language* language;
  // The description or, when `whole` is false, how it starts ("" for any).
  const char* description;
  bool whole;
};

// What one module's resource must hold. The blocks stand in the order of the resource's own
// Translation list, since the two are compared as sequences.
struct ShippedModule {
  const char* file;
  DWORD fileType;
  std::vector<LanguageBlock> blocks;
};

// X_Vitrel describes itself as its GetDescription does; util.dll, our
// stand-in, must say what it is.
const ShippedModule kModules[] = {
    {"X_Vitrel.dll", VFT_DLL,
     {{&kEnglish, "Vitrel - The zapping plugin of Ondavi", true},
      {&kFrench, "Vitrel - Le plugin de zapping de Ondavi", true}}},
    {"FLT_Quadrel.dll", VFT_DLL, {{&kEnglish, "", false}}},
    {"util.dll", VFT_DLL, {{&kEnglish, "Stand-in", false}}},
    {"standin_host.exe", VFT_APP, {{&kEnglish, "", false}}},
};

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
};

// A plain EXPECT is used because ASSERT needs a void function; parts that could not be read stay
// 0. Text after the third number is ignored here, but the FileVersion and ProductVersion texts are
// compared with the whole version text.
Version ProjectVersion() {
  Version version;
  EXPECT_EQ(std::sscanf(PROJECT_VERSION_TEXT, "%u.%u.%u", &version.major, &version.minor, &version.patch), 3)
      << "the project's version " << PROJECT_VERSION_TEXT;
  return version;
}

// Holds one module's version resource in memory. The queries read from that buffer, so call
// Found() first, and use the pointer from Fixed() only while this object lives.
class VersionResource {
 public:
  explicit VersionResource(const char* file) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (size == 0) return;
    bytes.resize(size);
    // A failed read empties the buffer, so Found() reports it just like a file without a resource.
    if (!GetFileVersionInfoA(file, 0, size, bytes.data())) bytes.clear();
  }

  bool Found() const { return !bytes.empty(); }

  const VS_FIXEDFILEINFO* Fixed() const {
    UINT length = 0;
    void* value = nullptr;
    // The path "\" names the root block, which is the fixed part.
    if (!VerQueryValueA(bytes.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The "Translation" list: language and code page of every block.
  std::vector<std::pair<WORD, WORD>> Translations() const {
    UINT length = 0;
    void* value = nullptr;
    std::vector<std::pair<WORD, WORD>> list;
    if (!VerQueryValueA(bytes.data(), "\\VarFileInfo\\Translation", &value, &length)) return list;
    const WORD* words = static_cast<const WORD*>(value);
    // The length is in bytes: two blocks give 8 bytes, so 4 words and pairs at i = 0 and 2. An
    // incomplete last pair is dropped.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) list.emplace_back(words[i], words[i + 1]);
    return list;
  }

  // Text `key` of the block of `language` in Unicode; "(none)" when absent.
  std::string Text(WORD language, const char* key) const {
    char path[96];
    // A block is named by language and code page, four hex digits each. English in Unicode (1200 =
    // 0x04B0) gives \StringFileInfo\040904B0\FileVersion.
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s", language, kUnicode, key);
    UINT length = 0;
    void* value = nullptr;
    if (!VerQueryValueA(bytes.data(), path, &value, &length) || !value) return "(none)";
    return static_cast<const char*>(value);
  }

 private:
  std::vector<BYTE> bytes;
};

TEST(VersionInfo, EveryShippedModuleCarriesTheProjectVersion) {
  const Version version = ProjectVersion();
  for (const ShippedModule& module : kModules) {
    SCOPED_TRACE(module.file);
    VersionResource resource(module.file);
    ASSERT_TRUE(resource.Found()) << "no version resource, error " << GetLastError();
    const VS_FIXEDFILEINFO* fixed = resource.Fixed();
    ASSERT_NE(fixed, nullptr) << "no fixed part";
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first. Version 1.2.3 is 0x00010002 here and 0x00030000 in the LS
    // half, whose low word, the fourth number, must be 0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(version.minor, version.major));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, version.patch));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(version.minor, version.major));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, version.patch));
    EXPECT_EQ(fixed->dwFileType, module.fileType);
    // A flag counts only where the mask marks it as valid.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask & (VS_FF_DEBUG | VS_FF_PRERELEASE), 0u)
        << "a release is no debug or pre-release build";
  }
}

TEST(VersionInfo, EveryLanguageBlockNamesTheModuleItsProductAndItsCopyright) {
  for (const ShippedModule& module : kModules) {
    SCOPED_TRACE(module.file);
    VersionResource resource(module.file);
    ASSERT_TRUE(resource.Found()) << "no version resource, error " << GetLastError();

    std::vector<std::pair<WORD, WORD>> expected;
    for (const LanguageBlock& block : module.blocks) expected.emplace_back(block.language->id, kUnicode);
    // A block too many, one too few or a different order fails here.
    EXPECT_EQ(resource.Translations(), expected) << "the blocks that the Translation list names";

    const std::string file = module.file;
    // The name without its extension: X_Vitrel.dll gives X_Vitrel.
    const std::string internalName = file.substr(0, file.rfind('.'));
    for (const LanguageBlock& block : module.blocks) {
      const WORD language = block.language->id;
      SCOPED_TRACE(testing::Message() << "language block " << std::hex << language);
      EXPECT_EQ(resource.Text(language, "FileVersion"), PROJECT_VERSION_TEXT);
      EXPECT_EQ(resource.Text(language, "ProductVersion"), PROJECT_VERSION_TEXT);
      EXPECT_EQ(resource.Text(language, "OriginalFilename"), file);
      EXPECT_EQ(resource.Text(language, "InternalName"), internalName);
      EXPECT_EQ(resource.Text(language, "ProductName"), block.language->productName);
      EXPECT_EQ(resource.Text(language, "CompanyName"), "The Vitrel and Quadrel developers");

      const std::string copyright = resource.Text(language, "LegalCopyright");
      // rfind from position 0 can match only at the start, so this is a "starts with" test.
      EXPECT_EQ(copyright.rfind(kCopyright, 0), 0u) << "got '" << copyright << "'";
      EXPECT_NE(copyright.find(block.language->licence), std::string::npos) << "got '" << copyright << "'";

      const std::string description = resource.Text(language, "FileDescription");
      // Needed for the modules whose expected start is "": every text starts with that, even the
      // "(none)" of an absent description.
      EXPECT_NE(description, "(none)");
      if (block.whole) {
        EXPECT_EQ(description, block.description);
      } else {
        EXPECT_EQ(description.rfind(block.description, 0), 0u) << "got '" << description << "'";
      }
    }
  }
}

}  // namespace
