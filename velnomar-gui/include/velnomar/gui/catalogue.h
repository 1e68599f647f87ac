// The desktop program's command catalogue: every command registered on one
// router. Each group of commands registers itself through a function of its
// own; this is where the groups are put together.
#pragma once

#include "velnomar/gui/author.h"
#include "velnomar/gui/router.h"

namespace velnomar::gui {

// Registers every command this program has; `author` runs with the hooks
// given (a test's build seams), none by default.
void register_commands(Router& router, const AuthorHooks& author_hooks = {});

}  // namespace velnomar::gui
