// The build time, a new value at every configure: in a file of its own that is
// compiled alone, so that a new value recompiles these lines only and the
// compiler cache keeps serving the commands around them.
#include "velnomar/gui/commands.h"

namespace velnomar::gui {

const char kBuildTime[] = VELNOMAR_BUILD_TIME;

}  // namespace velnomar::gui
