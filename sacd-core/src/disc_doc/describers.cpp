/*
 * Hands out one shared table of the standard describers, built on first call.
 */
#include "sacd/disc_doc/describers.h"

namespace sacd::disc_doc {

const DescriberTable& default_describers() {
  static const DescriberTable table{sacd_describers(), fs_sector_describer()};
  return table;
}

}  // namespace sacd::disc_doc
