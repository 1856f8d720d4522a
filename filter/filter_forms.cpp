#include "filter_forms.h"

#if defined(__SSE2__)
#include <cpuid.h>
#endif

namespace {

constexpr int8_t kUnknown = -1;
int8_t bestForm = kUnknown;  // found on first use, not when the library is loaded
bool formForced = false;
FilterForm forcedForm = FilterForm::kPortable;

#if defined(__SSE2__)

// The register state that the operating system saves on a thread switch
// (XCR0); bits 1 and 2 are the XMM and the upper YMM halves.
uint64_t SavedRegisterState() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<uint64_t>(high) << 32 | low;
}

FilterForm DetectBestForm() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return FilterForm::kSse2;  // this build needs SSE2 anyway
  if (!(c & bit_SSSE3)) return FilterForm::kSse2;
  const unsigned kYmmState = 0x6;
  const bool osSavesYmm = (c & bit_OSXSAVE) && (c & bit_AVX) && (SavedRegisterState() & kYmmState) == kYmmState;
  unsigned a7, b7, c7, d7;
  if (osSavesYmm && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & bit_AVX2)) return FilterForm::kAvx2;
  return FilterForm::kSsse3;
}

#else

FilterForm DetectBestForm() { return FilterForm::kPortable; }

#endif

FilterForm BestForm() {
  if (bestForm == kUnknown) bestForm = static_cast<int8_t>(DetectBestForm());
  return static_cast<FilterForm>(bestForm);
}

}  // namespace

const char* FilterFormName(FilterForm form) {
  switch (form) {
    case FilterForm::kPortable: return "portable";
    case FilterForm::kSse2: return "SSE2";
    case FilterForm::kSsse3: return "SSSE3";
    case FilterForm::kAvx2: return "AVX2";
  }
  return "?";
}

bool FilterFormAvailable(FilterForm form) { return form <= BestForm(); }

FilterForm ActiveFilterForm() { return formForced ? forcedForm : BestForm(); }

bool SetForcedFilterForm(FilterForm form) {
  if (!FilterFormAvailable(form)) return false;
  formForced = true;
  forcedForm = form;
  return true;
}

void ClearForcedFilterForm() { formForced = false; }
