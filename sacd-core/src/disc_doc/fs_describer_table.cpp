// The file-system describer of this build; empty, the report lists the
// sectors of the file system by name only.
#include "sacd/disc_doc/describers.h"

namespace sacd::disc_doc {

FsSectorDescriber fs_sector_describer() { return {}; }

}  // namespace sacd::disc_doc
