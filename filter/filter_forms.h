// The instruction-set forms of the table builder and the line pass. Every
// form builds the same tables and gives the same pictures; the filter runs the
// most capable form that the processor and its operating system support.
// Tests and benchmarks may force another one, to hold the forms against each
// other and to measure them; nothing that a host or a user reaches can.
#pragma once

#include <stdint.h>

enum class FilterForm : uint8_t {
  kPortable,  // plain C++: blocks entry by entry, lines through their entries
  kSse2,
  kSsse3,
  kAvx2,
};

constexpr FilterForm kFilterForms[] = {FilterForm::kPortable, FilterForm::kSse2, FilterForm::kSsse3,
                                       FilterForm::kAvx2};

const char* FilterFormName(FilterForm form);

// Whether this build and this processor can run the form (AVX2 also needs
// an operating system that saves the YMM registers).
bool FilterFormAvailable(FilterForm form);

// The form in use: the best available one, unless one was forced.
FilterForm ActiveFilterForm();

// For tests and benchmarks: use `form` from now on (nothing happens when it
// is not available), or go back to the best one. The line pass derives its
// programs again (ForceFilterForm in host_tables.h does both under the lock).
bool SetForcedFilterForm(FilterForm form);
void ClearForcedFilterForm();
