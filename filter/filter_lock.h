// The filter's one lock, held across every rebuild of the tables and every
// picture pass, since a host may call a change callback on another thread
// than CorrectPicture.
#pragma once

void LockFilter();
void UnlockFilter();

class FilterLockHold {
 public:
  FilterLockHold() { LockFilter(); }
  ~FilterLockHold() { UnlockFilter(); }
  FilterLockHold(const FilterLockHold&) = delete;
  FilterLockHold& operator=(const FilterLockHold&) = delete;
};
