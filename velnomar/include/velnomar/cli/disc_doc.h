// velnomar-cli disc-doc <image.iso> [--out <file>] [--from N --to M] [--json]:
// writes the sector-by-sector map of an image to standard output, to a file,
// or (--json alone) nowhere, and with --json prints its totals as one line.
// Every text of the command is English, whatever --lang says.
#pragma once

#include "velnomar/cli/command_line.h"

namespace velnomar::cli {

// The command's handler: exit code 0 done, 1 the image could not be read or
// the report not written, 2 a wrong command line or an image the map refuses.
int run_disc_doc(const CommandLine& command_line);

}  // namespace velnomar::cli
