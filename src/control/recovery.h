// The program's single non-local exit: a failure to map the page store while
// a page is produced or drawn abandons that work and returns to the run.
#pragma once

#include <exception>

namespace qob::control {

// Thrown by AbortToRecovery and caught only by the run (and by qobconv's
// page loop). Nothing between the two catches it.
class RecoveryAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "page store mapping failed"; }
};

// Abandons every operation between the caller and the recovery point.
[[noreturn]] void AbortToRecovery();

}  // namespace qob::control
