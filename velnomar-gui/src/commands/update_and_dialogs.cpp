// The update check and the seven file-dialog commands.
#include "velnomar/gui/commands.h"
#include "velnomar/gui/dialogs.h"
#include "velnomar/gui/update_check.h"

namespace velnomar::gui {
namespace {

using messages::Lang;

// The dialog through the host's port; its pick as the answer.
CommandResult show(const Context& ctx, const DialogRequest& request) {
  if (!ctx.dialogs) return fail(kPortMissingText);
  return dialog_answer(request.kind, ctx.dialogs(request));
}

// The language of an optional `lang`; when it is absent or null, the stored
// settings' language.
Lang lang_or_stored(const Args& a, const Settings& stored) {
  const auto& lang = a.optional_text("lang");
  return lang_of(lang ? *lang : stored.language);
}

}  // namespace

void register_update_and_dialog_commands(Router& router) {
  // Never refused: every failure, a throwing body included, answers null.
  router.add(
      "check_update", {}, Runs::TaskBlocking,
      [](Args&, const Context& ctx, const CallInfo&) -> CommandResult {
        const Settings settings = load_settings(ctx.settings_dir);
        auto newer = fetch_newer_version(ctx.update, proxy_environment(), settings.check_updates, kAppVersion);
        return newer ? json_string(*newer) : json_null();
      },
      [](const Args&, std::string_view) -> CommandResult { return reply_null(); });

  router.add("pick_output_dir", {{"current", ArgType::Text}}, Runs::Task,
             [](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
               return show(ctx, output_dir_request(a.text("current")));
             });

  router.add("pick_project_save", {{"lang", ArgType::Text}}, Runs::Task,
             [](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
               return show(ctx, project_save_request(a.lang()));
             });

  router.add("pick_project_open", {{"lang", ArgType::Text}}, Runs::Task,
             [](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
               return show(ctx, project_open_request(a.lang()));
             });

  // The dialog opens where the page's output is now (`current`), so that a name
  // typed there stays in that folder; without one, in the stored output folder.
  router.add("pick_output_iso",
             {{"format", ArgType::Text},
              {"project", ArgType::OptionalJson},
              {"lang", ArgType::OptionalText},
              {"current", ArgType::OptionalText}},
             Runs::Task, [](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
               const Settings settings = load_settings(ctx.settings_dir);
               const std::string& format = a.text("format");
               const auto& current = a.optional_text("current");
               const std::string& folder = current && dir_if_exists(*current) ? *current : settings.output_dir;
               return show(ctx, output_iso_request(lang_or_stored(a, settings), format, folder,
                                                   output_name_of(settings.image_mask, a.optional_json_text("project"))));
             });

  router.add("pick_audio_folder", {}, Runs::Task, [](Args&, const Context& ctx, const CallInfo&) -> CommandResult {
    return show(ctx, audio_folder_request());
  });

  router.add("pick_audio_files", {{"lang", ArgType::OptionalText}}, Runs::Task,
             [](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
               return show(ctx, audio_files_request(lang_or_stored(a, load_settings(ctx.settings_dir))));
             });

  router.add("pick_edit_master", {{"lang", ArgType::OptionalText}}, Runs::Task,
             [](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
               return show(ctx, edit_master_request(lang_or_stored(a, load_settings(ctx.settings_dir))));
             });
}

}  // namespace velnomar::gui
