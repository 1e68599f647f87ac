// The SACD describers of this build, one per slot; an empty slot makes the
// report show the structure with its title and the parser's own field table.
#include "sacd/disc_doc/describers.h"

namespace sacd::disc_doc {

SacdDescribers sacd_describers() {
  SacdDescribers d;
  return d;
}

}  // namespace sacd::disc_doc
