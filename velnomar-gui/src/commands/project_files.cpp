// The project file commands: load_project hands the page the project exactly as
// the file holds it, or the line and column where reading stopped; save_project
// writes the page's project without ever leaving a half-written file, and
// replaces an existing one only when the person confirmed it (not even one
// that appears while it writes), and never one of the files the project
// names; output_exists
// tells whether anything stands at a path.
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <vector>

#include "sacd/base/path_query.h"
#include "sacd/base/posix_file.h"
#include "sacd/base/utf8.h"
#include "sacd/desktop/atomic_write.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/gui/file_commands.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/project/project_json.h"

namespace velnomar::gui {
namespace {

namespace msg = velnomar::messages;
using msg::DesktopText;

CommandResult load_project(Args& a, const Context&, const CallInfo&) {
  const std::string& path = a.text("path");
  const msg::Lang lang = a.lang();
  auto text = sacd::read_whole_file(path, std::numeric_limits<std::uint64_t>::max());
  std::string_view reason;
  if (!text) {
    reason = msg::io_reason_text(lang, text.error());
  } else if (!sacd::is_valid_utf8(*text)) {
    reason = msg::io_reason_text(lang, msg::IoReason::Other);
  }
  if (!reason.empty()) {
    return fail(msg::localized_message(lang, DesktopText::ProjectReadFailed, {{"path", path}, {"cause", std::string(reason)}}));
  }
  auto project = project::project_from_json(*text);
  if (!project) {
    return fail(msg::localized_message(lang, DesktopText::ProjectFileInvalid,
                                       {{"cause", project::project_load_error_text(lang, project.error())}}));
  }
  JsonText out;
  if (auto written = project::serialize_project(*project, out.text); !written) return fail(written.error().text());
  return out;
}

// The refusal of a save onto `input`, one of the files the project names,
// reached at `path`: which track's audio, or which area's Edited Master, it is.
std::string onto_input_text(msg::Lang lang, const std::string& path, const build::ProjectInput& input,
                            const project::Project& project) {
  const std::string area = project::area_name_text(project::message_context_of(project).area_kinds, lang, input.area);
  if (input.kind == build::build_error::InputKind::EditedMaster) {
    return msg::localized_message(lang, DesktopText::ProjectOntoEditedMaster,
                                  {{"path", path}, {"area", area}, {"input", input.path.string()}});
  }
  return msg::localized_message(
      lang, DesktopText::ProjectOntoTrackFile,
      {{"path", path}, {"track", msg::one_based_text(input.track)}, {"area", area}, {"input", input.path.string()}});
}

CommandResult save_project(Args& a, const Context&, const CallInfo&) {
  const project::Project& project = a.project("project");
  const std::string& path = a.text("path");
  const bool overwrite = a.boolean("overwrite");
  const msg::Lang lang = a.lang();
  const auto write_failed = [&](const sacd::IoError& error) {
    return fail(msg::localized_message(lang, DesktopText::ProjectWriteFailed,
                                       {{"path", path}, {"cause", msg::io_write_cause(lang, error)}}));
  };
  // A folder, a FIFO, a device or a socket (or a link to one) is said as what
  // it is, with or without overwrite: not as a file already there, nor after
  // the writing; none is ever replaced.
  if (const auto standing = sacd::non_file_in_the_way(path)) return write_failed(*standing);
  // The audio the project names is never replaced by its text, told to
  // replace or not, under whatever name reaches it.
  const std::vector<build::ProjectInput> inputs = build::project_inputs(project);
  if (const build::ProjectInput* input = build::input_at(inputs, path)) {
    return fail(onto_input_text(lang, path, *input, project));
  }
  if (!overwrite) {
    // Under something that is no folder nothing is there: the write below
    // names what stands in the way.
    const auto there = sacd::anything_at(path);
    if (!there && there.error().err != ENOTDIR) {
      return fail(msg::localized_message(lang, DesktopText::ProjectExistenceUncheckable,
                                         {{"path", path}, {"cause", std::string(msg::io_reason_text(lang, there.error()))}}));
    }
    if (there && *there) return fail(msg::localized_message(lang, DesktopText::ProjectFileExists, {{"path", path}}));
  }
  // A project that came through the page's JSON holds only text; its file
  // form cannot fail.
  const auto text = project::serialize_project_pretty(project);
  if (!text) throw std::logic_error("Project is always serializable");
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  // Unconfirmed, the save never replaces: the rename itself refuses a file (or
  // a link) that appeared at the path while the project was written, which
  // stays as it was, and the temporary is removed; the page keeps its project.
  const auto existing = overwrite ? sacd::desktop::Existing::Replace : sacd::desktop::Existing::Keep;
  if (auto written = sacd::desktop::write_file_atomic(path, bytes, sacd::desktop::FileAccess::Shared, existing); !written) {
    const sacd::IoError& e = written.error();
    if (!overwrite && e.op == sacd::IoOp::Rename && e.err == EEXIST) {
      return fail(msg::localized_message(lang, DesktopText::ProjectFileExists, {{"path", path}}));
    }
    return write_failed(e);
  }
  return reply_null();
}

CommandResult output_exists(Args& a, const Context&, const CallInfo&) {
  // A path under a folder that is missing, or under something that is no folder
  // (a regular file, a FIFO), holds nothing: the build says that the folder is
  // none, and no one is asked to replace a file that is not there. A name longer
  // than the file system takes cannot name anything either: the build refuses
  // it with that cause. Any other path that cannot be examined counts as taken:
  // nothing is overwritten by guess.
  const auto there = sacd::anything_at(a.text("path"));
  if (!there) {
    const int err = there.error().err;
    return json_bool(err != ENOENT && err != ENOTDIR && err != ENAMETOOLONG);
  }
  return json_bool(*there);
}

}  // namespace

void register_project_file_commands(Router& router) {
  router.add("load_project", {{"path", ArgType::Text}, {"lang", ArgType::Text}}, Runs::TaskBlocking, load_project);
  router.add("save_project",
             {{"project", ArgType::Project}, {"path", ArgType::Text}, {"overwrite", ArgType::Boolean},
              {"lang", ArgType::Text}},
             Runs::TaskBlocking, save_project);
  router.add("output_exists", {{"path", ArgType::Text}}, Runs::TaskBlocking, output_exists);
}

}  // namespace velnomar::gui
