// The build time, a new value at every configure: in a file of its own that is
// compiled alone and includes nothing, so that a new value recompiles these
// lines only and the compiler cache keeps serving the commands around them.
// Declared in velnomar/gui/commands.h.
namespace velnomar::gui {

extern const char kBuildTime[];
const char kBuildTime[] = VELNOMAR_BUILD_TIME;

}  // namespace velnomar::gui
