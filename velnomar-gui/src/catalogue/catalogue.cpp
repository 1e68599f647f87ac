#include "velnomar/gui/catalogue.h"

#include "velnomar/gui/commands.h"

namespace velnomar::gui {

void register_commands(Router& router) {
  register_naming_commands(router);
  register_inline_commands(router);
}

}  // namespace velnomar::gui
