// The program's single non-local exit: a failure to map the page store while
// a page is produced or drawn abandons that work and returns to the run.
#pragma once

#include "store/page_store.h"

namespace qob::control {

// What the recovery point catches: the page store's mapping failure, thrown
// wherever a page is produced or drawn. Only the run (and qobconv's page
// loop) catches it; nothing between the two does.
using RecoveryAbort = store::MappingFailure;

}  // namespace qob::control
