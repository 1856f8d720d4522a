// The real FLT_Quadrel.dll as a host meets it: loaded with LoadLibrary, its
// one export, the descriptor and settings read as raw 32-bit words, settings
// changed through FilterSetting::value and onChange, pictures corrected
// through the descriptor's process entry.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "filter_plugin_info.h"
#include "golden_cases.h"
#include "reference_filter.h"
#include "shared_picture_case.h"
#include "test_picture.h"

namespace {

// Each test loads the library afresh, as loaded by a host, and unloads it.
class QuadrelDllTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test's body, yet TearDown still runs, so the members start as
  // null and TearDown checks module_.
  void SetUp() override {
    module_ = LoadLibraryA("FLT_Quadrel.dll");
    ASSERT_NE(module_, nullptr) << "LoadLibraryA(\"FLT_Quadrel.dll\") failed, error " << GetLastError();
    // The cast goes through void* because FARPROC and the export's type are unlike function types,
    // and a direct cast between such types can draw a compiler warning.
    getInfo_ = reinterpret_cast<GetFilterPluginInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "GetFilterPluginInfo")));
    ASSERT_NE(getInfo_, nullptr) << "FLT_Quadrel.dll does not export GetFilterPluginInfo";
    info_ = getInfo_();
    ASSERT_NE(info_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // An HMODULE is the address at which the image is mapped: the DOS header lies at its start, and
  // e_lfanew leads from there to the PE headers. The 32-bit header type fits only a 32-bit
  // library.
  const IMAGE_NT_HEADERS32* Headers() const {
    const auto* base = reinterpret_cast<const BYTE*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  }
  bool InImage(uint32_t address) const {
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module_));
    // The first comparison keeps the unsigned subtraction from wrapping. With base 0x10000000 and
    // an image size of 0x5000, 0x10004FFF lies inside and 0x10005000 does not.
    return address >= base && address - base < Headers()->OptionalHeader.SizeOfImage;
  }
  static const char* Text(uint32_t address) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(address)); }

  HMODULE module_ = nullptr;
  GetFilterPluginInfoFunction getInfo_ = nullptr;
  const FilterPluginInfo* info_ = nullptr;
};

TEST_F(QuadrelDllTest, ExportsOnlyGetFilterPluginInfo) {
  // The addresses in the export tables are offsets from the image's base, so each is added to base
  // before it is read.
  const IMAGE_DATA_DIRECTORY& directory = Headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(directory.VirtualAddress, 0u) << "no export directory";
  const auto* base = reinterpret_cast<const BYTE*>(module_);
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  // An address of 0 is an unused ordinal (lld-link leaves ordinal 0 so).
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  DWORD exported = 0;
  for (DWORD n = 0; n < exports->NumberOfFunctions; ++n) exported += functions[n] != 0;
  EXPECT_EQ(exported, 1u) << "functions exported";
  ASSERT_EQ(exports->NumberOfNames, 1u);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "GetFilterPluginInfo");
  // This entry is an index into the function table, without the directory's ordinal Base added.
  // The check after it keeps the index inside the table.
  const WORD nameOrdinal = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals)[0];
  ASSERT_LT(nameOrdinal, exports->NumberOfFunctions);
  EXPECT_EQ(reinterpret_cast<const void*>(base + functions[nameOrdinal]), reinterpret_cast<const void*>(getInfo_))
      << "the name does not lead to the function";
}

TEST_F(QuadrelDllTest, SameDescriptorOnEveryCall) { EXPECT_EQ(getInfo_(), info_); }

TEST_F(QuadrelDllTest, DescriptorWords) {
  const uint32_t* words = reinterpret_cast<const uint32_t*>(info_);
  // Words 3, 4, 7 and 14 are left out because they hold addresses, which depend on where the
  // library is loaded; they are checked below by their text or by lying in the image.
  static const struct {
    int position;
    uint32_t value;
  } kValues[] = {{0, 76}, {1, 350}, {2, 450}, {5, 0},  {6, 1},  {8, 0},  {9, 1},          {10, 0},
                 {11, 0}, {12, 0},  {13, 6},  {15, 24}, {16, 1}, {17, 1}, {18, 0x20009u}};
  for (const auto& v : kValues)
    EXPECT_EQ(words[v.position], v.value) << "word " << v.position << ": got " << words[v.position] << ", expected "
                                          << v.value;
  EXPECT_STREQ(Text(words[3]), "Quadrel Filter");
  EXPECT_STREQ(Text(words[4]), "&Quadrel (experimental)");
  EXPECT_TRUE(InImage(words[7])) << "process does not point into the library";
  EXPECT_TRUE(InImage(words[14])) << "settings do not point into the library";
}

TEST_F(QuadrelDllTest, SettingWords) {
  static const struct {
    const char* displayName;
    uint32_t kind;
    uint32_t maximum;
    const char* key;
    bool hasCallback;
  } kExpected[] = {
      {"Do Only Masking", 1, 1, "DoOnlyMasking", false}, {"Mask Type", 3, 2, "MaskType", true},
      {"Mask Parameter 1", 4, 100, "MaskParam1", true},  {"Mask Parameter 2", 4, 100, "MaskParam2", true},
      {"Mask Parameter 3", 4, 100, "MaskParam3", true},  {"Mask Parameter 4", 4, 100, "MaskParam4", true},
  };
  const uint32_t* table = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(reinterpret_cast<const uint32_t*>(info_)[14]));
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(kExpected[n].key);
    // The records lie end to end, 13 words each, so setting 2 begins at word 26 and the address of
    // its variable is word 29.
    const uint32_t* w = table + 13 * n;
    EXPECT_STREQ(Text(w[0]), kExpected[n].displayName);
    EXPECT_EQ(w[1], kExpected[n].kind);
    EXPECT_EQ(w[2], 0u);
    // Fatal on failure, since the next check reads through this address.
    ASSERT_TRUE(InImage(w[3])) << "the variable is not the library's";
    // Holds only because the fixture has just loaded the library and no setting has been stored
    // yet.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(w[3])), 0) << "not 0 at load";
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[5], 0u);
    EXPECT_EQ(w[6], kExpected[n].maximum);
    EXPECT_EQ(w[7], 1u);
    EXPECT_EQ(w[8], 1u);
    EXPECT_EQ(w[9] != 0, n == 1) << "only the choice has texts";
    EXPECT_STREQ(Text(w[10]), "QuadrelFilter");
    EXPECT_STREQ(Text(w[11]), kExpected[n].key);
    EXPECT_EQ(w[12] != 0, kExpected[n].hasCallback);
    if (kExpected[n].hasCallback) {
      EXPECT_TRUE(InImage(w[12]));
    }
    // Comparing with all earlier records covers every pair; with a shared variable, storing one
    // setting would change another.
    for (int m = 0; m < n; ++m) EXPECT_NE(w[3], table[13 * m + 3]) << "shares its variable with setting " << m;
  }
  // Word 9 of record 1, the mask type, points to an array of texts indexed by the MaskType value.
  const uint32_t* choices = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(table[13 + 9]));
  EXPECT_STREQ(Text(choices[0]), "Trapeziod");
  EXPECT_STREQ(Text(choices[1]), "Complex");
  EXPECT_STREQ(Text(choices[2]), "Non Linear Stretch");
}

// The six setting records lie in writable memory: a host may write the
// fields whose meaning is its own. The library's descriptor itself may stay
// read-only.
TEST_F(QuadrelDllTest, SettingRecordsAreWritable) {
  auto* table = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(reinterpret_cast<const uint32_t*>(info_)[14]));
  // The copy-on-write protections count as writable: a loaded image's data pages have them until
  // the first write gives the process its own copy.
  const DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  // The records take 78 words, 312 bytes, which is less than a page, so they touch at most two
  // pages and the first and last word cover both.
  for (const uint32_t* word : {table, table + 6 * 13 - 1}) {
    MEMORY_BASIC_INFORMATION memory = {};
    ASSERT_NE(VirtualQuery(word, &memory, sizeof memory), 0u) << "VirtualQuery failed, error " << GetLastError();
    EXPECT_NE(memory.Protect & kWritable, 0u) << "the records' page has protection 0x" << std::hex << memory.Protect;
  }
  static const int kHostFields[] = {2, 4, 7, 8};
  for (int n = 0; n < 6; ++n)
    for (int field : kHostFields) {
      uint32_t& word = table[13 * n + field];
      const uint32_t before = word;
      // The pattern differs for each field, such as 0xC0DE0058 for field 8 of setting 5, so a
      // value written elsewhere cannot pass for it.
      word = 0xC0DE0000u + 16 * n + field;
      EXPECT_EQ(word, 0xC0DE0000u + 16 * n + field) << "setting " << n << ", field " << field;
      word = before;
    }
}

// What a host that stores a value before it calls the callback, or stores
// an unknown MaskType, gets from the library.
TEST_F(QuadrelDllTest, PendingValuesAndAnUnknownMaskType) {
  const TestPicture original(720, 576, 4);
  ApplySettings(info_, {0, 0, 10, 0, 0, 0});
  TestPicture first(original);
  // This picture builds the tables for 720 x 576 as a trapezoid. Without it the pending picture
  // would be the first of its size, its tables would be built from the values stored by then, and
  // the 2 would take effect before the callback.
  info_->process(first.info());
  FilterSetting& maskType = info_->settings[1];
  *maskType.value = 2;  // stored, callback not yet called
  TestPicture pending(original), trapezoid(original);
  EXPECT_EQ(info_->process(pending.info()), 1000) << "before the callback";
  reference::CorrectPicture(trapezoid.lines(), 720, 576, {0, 0, 10, 0, 0, 0});
  EXPECT_EQ(pending.FirstDifferentLine(trapezoid), -1) << "before the callback: not the trapezoid";
  maskType.onChange(2);
  TestPicture stretched(original), stretch(original);
  EXPECT_EQ(info_->process(stretched.info()), 1333) << "after the callback";
  reference::CorrectPicture(stretch.lines(), 720, 576, {0, 2, 10, 0, 0, 0});
  EXPECT_EQ(stretched.FirstDifferentLine(stretch), -1) << "after the callback: not the stretch";
  *maskType.value = 5;
  maskType.onChange(5);
  TestPicture unknown(original);
  // An unknown type leaves each line at its full width, so the picture passes unchanged and the
  // code is that of the two masks.
  EXPECT_EQ(info_->process(unknown.info()), 1000) << "unknown MaskType";
  EXPECT_EQ(unknown.FirstDifferentLine(original), -1) << "unknown MaskType changed the picture";
}

TEST_F(QuadrelDllTest, CorrectsPicturesWithSettingsAHostChanged) {
  TestPicture original(720, 576, 3);
  TestPicture picture(original);
  ApplySettings(info_, {0, 0, 10, 0, 0, 0});
  EXPECT_EQ(info_->process(picture.info()), 1000);
  for (int32_t j = 0; j < 720; ++j) {
    const bool black = picture.line(1)[2 * j] == 16 && picture.line(1)[2 * j + 1] == 128;
    ASSERT_EQ(black, j < 72 || j > 647) << "line 1, output pixel " << j;
  }
  TestPicture expected(original);
  reference::CorrectPicture(expected.lines(), 720, 576, {0, 0, 10, 0, 0, 0});
  EXPECT_EQ(picture.FirstDifferentLine(expected), -1);
}

// A host that calls a change callback on another thread than the pictures:
// the library's lock keeps each rebuild out of a picture pass, so that every
// picture is corrected wholly through the tables of one value or the other.
TEST_F(QuadrelDllTest, ACallbackOnAnotherThreadNeverChangesAPictureHalfway) {
  const TestPicture original(720, 576, 5);
  TestPicture narrow(original), wide(original);
  reference::CorrectPicture(narrow.lines(), 720, 576, {0, 0, 30, 0, 0, 0});
  reference::CorrectPicture(wide.lines(), 720, 576, {0, 0, 10, 0, 0, 0});
  ApplySettings(info_, {0, 0, 10, 0, 0, 0});
  TestPicture first(original);
  info_->process(first.info());

  FilterSetting& maskParam1 = info_->settings[2];
  std::atomic<bool> picturesDone(false);
  std::atomic<int32_t> changes(0);
  std::thread host([&] {
    // 40 - value turns 30 into 10 and back. The counter rises only after a callback has returned,
    // so the wait below ends with at least one change complete.
    for (int32_t value = 30; !picturesDone; value = 40 - value, ++changes) {
      *maskParam1.value = value;
      maskParam1.onChange(value);
    }
  });
  while (changes == 0) std::this_thread::yield();
  int32_t mixed = 0;
  for (int32_t n = 0; n < 40; ++n) {
    TestPicture picture(original);
    info_->process(picture.info());
    // A picture equal to either expected one was corrected with a single value throughout; only
    // one that differs from both counts as mixed.
    mixed += picture.FirstDifferentLine(narrow) != -1 && picture.FirstDifferentLine(wide) != -1;
  }
  // The flag must be set before the join, or the thread would loop on. Nothing between the
  // thread's start and the join may leave the test early, as an ASSERT would: destroying a
  // joinable std::thread ends the process. So failures are counted and judged afterwards.
  picturesDone = true;
  host.join();
  EXPECT_EQ(mixed, 0) << "of 40 pictures, corrected partly with one value and partly with the other; " << changes
                      << " changes ran beside them";
}

TEST_F(QuadrelDllTest, GoldenChecksumOfWholePictures) {
  // One number stands for the whole run, so a mismatch tells that a result changed but not where.
  const uint32_t checksum = RunGoldenCases(info_);
  EXPECT_EQ(checksum, kGoldenChecksum) << std::hex << "got 0x" << checksum << ", expected 0x" << kGoldenChecksum;
}

// FLT_Quadrel.dll's code with each form of the line pass forced, from the
// benchmark's quadrel_forms_msvc.dll: every form that this processor runs,
// as the DLL's compiler builds it, gives the golden bytes (the DLL itself
// runs only the best form).
TEST(QuadrelDllForms, EveryFormAsTheDllsBuildMakesItGivesTheGoldenBytes) {
  const HMODULE module = LoadLibraryA("quadrel_forms_msvc.dll");
  ASSERT_NE(module, nullptr) << "LoadLibraryA(\"quadrel_forms_msvc.dll\") failed, error " << GetLastError();
  typedef const FilterPluginInfo*(__cdecl * InFormFunction)(int form);
  const auto inForm = reinterpret_cast<InFormFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "QuadrelInFormAsTheDllBuildsIt")));
  ASSERT_NE(inForm, nullptr);
  const char* const names[] = {"portable", "SSE2", "SSSE3", "AVX2"};
  // Counted so that the test cannot pass with every form skipped.
  int32_t formsRun = 0;
  for (int form = 0; form < 4; ++form) {
    const FilterPluginInfo* info = inForm(form);
    if (info == nullptr) continue;  // not on this processor
    ++formsRun;
    const uint32_t checksum = RunGoldenCases(info);
    EXPECT_EQ(checksum, kGoldenChecksum) << names[form] << std::hex << ": got 0x" << checksum;
  }
  EXPECT_GE(formsRun, 2) << "the portable and SSE2 forms run on every processor this DLL takes";
  FreeLibrary(module);
}

// The picture that the GStreamer element's test corrects too, with the same
// checked-in checksum: the element gives the DLL's bytes.
TEST_F(QuadrelDllTest, SharedPictureWithTheElement) {
  TestPicture picture(kSharedCaseWidth, kSharedCaseHeight, kSharedCaseSeed);
  ApplySettings(info_, kSharedCaseSettings);
  info_->process(picture.info());
  // FoldInto carries on from the value it is given, so the sum has to start at the FNV offset for
  // the result to match the shared checksum.
  uint32_t checksum = kFnvOffset;
  picture.FoldInto(&checksum);
  EXPECT_EQ(checksum, kSharedCaseChecksum) << std::hex << "got 0x" << checksum << ", expected 0x"
                                           << kSharedCaseChecksum;
}

}  // namespace
