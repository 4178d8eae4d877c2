// The recovery point's exit.
#include "control/recovery.h"

namespace qob::control {

void AbortToRecovery() { throw RecoveryAbort(); }

}  // namespace qob::control
