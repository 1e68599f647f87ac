/*
 * Fills one router with the page's commands by running each group's registration function in turn.
 */
#include "velnomar/gui/catalogue.h"

#include "velnomar/gui/author.h"
#include "velnomar/gui/commands.h"
#include "velnomar/gui/file_commands.h"
#include "velnomar/gui/window_geometry.h"

namespace velnomar::gui {

// Call once per router: Router::add throws std::logic_error on a repeated name, even one from
// another group.
void register_commands(Router& router, const AuthorHooks& author_hooks) {
  register_naming_commands(router);
  register_inline_commands(router);
  register_update_and_dialog_commands(router);
  register_project_file_commands(router);
  register_audio_file_commands(router);
  register_measure_commands(router);
  register_review_commands(router);
  register_author_command(router, author_hooks);
  register_window_commands(router);
}

}  // namespace velnomar::gui
