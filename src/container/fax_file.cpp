// The run's single FaxFile.
#include "container/fax_file.h"

namespace qob::container {

FaxFile& CurrentFaxFile() {
  static FaxFile file;
  return file;
}

}  // namespace qob::container
