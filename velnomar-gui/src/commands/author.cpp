// The authoring run: one build at a time, a temporary sibling that keeps an
// existing image until its replacement is complete, the progress relay and the
// run's final event, the plant master folder, and every failure in English and
// Russian.
#include "velnomar/gui/author.h"

#include <algorithm>
#include <optional>

#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/build/output_decision.h"
#include "velnomar/build/plant_export.h"
#include "velnomar/build/stranded.h"
#include "velnomar/gui/file_commands.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::gui {

namespace fs = std::filesystem;
namespace msg = velnomar::messages;
using msg::DesktopText;
using msg::Lang;

namespace {

constexpr std::string_view kPlantFormat = "dat2064";

using Outcome = std::expected<std::uint64_t, AuthorFailure>;

// One text builder run in both languages.
template <class Fn>
AuthorFailure both(Fn&& text) {
  return AuthorFailure{text(Lang::English), text(Lang::Russian)};
}

// Both failures the run names are of a rename or a removal: the write side,
// with the folder that refused named where one did (sacd::note_refusing_folder),
// as every writer of a kept file names it.
std::string cause_of(Lang lang, const sacd::IoError& error) { return msg::io_write_cause(lang, error); }

// The length of the output once it is in place; 0 when it cannot be read.
std::uint64_t output_length(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

void emit_progress(const EventSink& emit, const AuthorProgress& progress) {
  if (emit) emit(kAuthorProgressEvent, author_progress_json(progress));
}

}  // namespace

// ---- Progress relay ------------------------------------------------------------------

ProgressSnapshot take_progress_snapshot(const build::BuildProgressShared& record) {
  return ProgressSnapshot{record.state.load(std::memory_order_relaxed), record.track.load(std::memory_order_relaxed),
                          record.total_tracks.load(std::memory_order_relaxed),
                          record.frames_done.load(std::memory_order_relaxed),
                          record.frames_total.load(std::memory_order_relaxed)};
}

AuthorProgress author_progress_payload(const ProgressSnapshot& s) {
  const std::uint64_t done = std::min(s.frames_done, s.frames_total);
  switch (s.stage) {
    case 1: return {"encoding", s.track, s.total_tracks, done, s.frames_total};
    case 2: return {"assembling", 0, 0, 0, 0};
    case 3: return {"self-validating", 0, 0, done, s.frames_total};
    case 4: return {"self-validating", 0, 0, s.frames_total, s.frames_total};
    default: return {"preparing", 0, 0, 0, 0};
  }
}

JsonText author_progress_json(const AuthorProgress& p) {
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_object();
    w.key("phase");
    w.string(p.phase);
    w.key("track");
    w.unsigned_int(p.track);
    w.key("totalTracks");
    w.unsigned_int(p.total_tracks);
    w.key("framesDone");
    w.unsigned_int(p.frames_done);
    w.key("framesTotal");
    w.unsigned_int(p.frames_total);
    w.end_object();
  });
}

BeatRelay author_progress_emitter(EventSink emit, const build::BuildProgressShared& record,
                                  std::chrono::nanoseconds beat, BeatClock& clock) {
  return BeatRelay(
      beat, [emit = std::move(emit), &record] { emit_progress(emit, author_progress_payload(take_progress_snapshot(record))); },
      clock);
}

void master_progress_emitter(const EventSink& emit, std::uint64_t done, std::uint64_t total) {
  emit_progress(emit, AuthorProgress{"master", 0, 0, done, total});
}

// ---- Texts ---------------------------------------------------------------------------

JsonText author_failure_json(const AuthorFailure& failure) {
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_object();
    w.key("en");
    w.string(failure.en);
    w.key("ru");
    w.string(failure.ru);
    w.end_object();
  });
}

std::string folder_exists_text(Lang lang, const fs::path& path) {
  return msg::localized_message(lang, DesktopText::OutputFolderExists, {{"path", sacd::escape_name_for_terminal(path.string())}});
}

std::string author_build_error_text(Lang lang, const build::BuildError& error, const project::Project& project) {
  const project::MessageContext context = project::message_context_of(project);
  if (error.is<build::build_error::BuildCancelled>()) return msg::localized_message(lang, DesktopText::BuildCancelled);
  if (error.is<build::build_error::OutputExists>()) return msg::localized_message(lang, DesktopText::OutputExists);
  if (const auto* rejected = error.get_if<build::build_error::ProjectRejected>()) {
    std::vector<std::string> items;
    for (const auto& issue : rejected->issues) items.push_back(project::issue_message(issue, lang, context));
    for (const auto& issue : rejected->audio_issues) {
      items.push_back(project::audio_issue_message(issue, lang, context.area_kinds));
    }
    if (items.empty()) return msg::localized_message(lang, DesktopText::ProjectInvalid);
    std::string text = msg::localized_message(lang, DesktopText::ProjectInvalidHeading);
    for (const std::string& item : items) text.append("\n- ").append(item);
    return text;
  }
  std::string text = build::build_error_message(error, lang, context.area_kinds);
  if (const auto* placement = error.get_if<build::build_error::ChannelPlacement>();
      placement != nullptr && placement->kind.is<sacd::audio::placement::SwitchedOffCarriesSound>()) {
    text.append(" ").append(msg::localized_message(lang, DesktopText::ChannelQuestionUnanswered));
  }
  return text;
}

std::string replace_failed_text(Lang lang, const fs::path& path, const sacd::IoError& error) {
  return msg::localized_message(lang, DesktopText::ReplaceOutputFailed,
                                {{"path", sacd::escape_name_for_terminal(path.string())}, {"cause", cause_of(lang, error)}});
}

std::string leftover_file_text(Lang lang, const fs::path& path, const sacd::IoError& error) {
  return msg::localized_message(lang, DesktopText::IntermediateNotRemoved,
                                {{"path", sacd::escape_name_for_terminal(path.string())}, {"cause", cause_of(lang, error)}});
}

std::string master_export_error_text(Lang lang, const build::MasterExportError& error) {
  return msg::localized_message(lang, DesktopText::PlantMasterFailed, {{"cause", error.message(lang)}});
}

std::string source_changed_since_check_text(Lang lang, const std::string& path, bool removed) {
  return msg::localized_message(lang, removed ? DesktopText::SourceRemovedSinceCheck : DesktopText::SourceChangedSinceCheck,
                                {{"path", sacd::escape_name_for_terminal(path)}});
}

std::string output_refusal_text(Lang lang, const build::OutputRefusal& refusal, const project::Project& project) {
  return std::visit(common::overloaded{
                        [&](const build::BuildError& error) { return author_build_error_text(lang, error, project); },
                        [&](const build::MasterExportError& error) {
                          // A folder there, replacing it not confirmed: the run's own words.
                          if (const auto* exists = error.get_if<build::master_export::OutputFolderExists>()) {
                            return msg::localized_message(lang, DesktopText::OutputFolderExists, {{"path", exists->dir}});
                          }
                          return master_export_error_text(lang, error);
                        },
                    },
                    refusal.error);
}

// ---- The run -------------------------------------------------------------------------

fs::path overwrite_temp_path(const fs::path& path) { return sacd::temp_path_beside(path.string(), ".build-temp"); }

void remove_partial_output(const fs::path& path, Outcome& outcome) {
  // A file that was never made is named in no note: a read-only folder
  // refuses to remove it all the same.
  const auto removed = sacd::remove_file_if_there(path.string());
  if (removed) return;
  if (outcome) return;  // a success does not mention a leftover
  // A removal is refused by the folder the name stands in, not by the file.
  const sacd::IoError refused = sacd::note_refusing_folder(removed.error());
  outcome.error().en += leftover_file_text(Lang::English, path, refused);
  outcome.error().ru += leftover_file_text(Lang::Russian, path, refused);
}

namespace {

// The replaced image keeps who may use it; a failure is a failure to replace it.
sacd::IoResult<void> take_access_of(const fs::path& image, const fs::path& replaced) {
  auto file = sacd::File::open_read(image.string());
  if (!file) return std::unexpected(file.error());
  if (auto kept = sacd::keep_replaced_access(*file, replaced.string()); !kept) return std::unexpected(kept.error());
  return file->close();
}

// A source that is not as the person's last check found it; `removed`: the
// check saw a file there, and now there is none.
struct UncheckedSource {
  std::string path;
  bool removed = false;
};

// The first source whose stamp now is not the one the check found; none when
// every source is as checked.
std::optional<UncheckedSource> changed_since_check(
    const std::vector<build::SourceStamp>& sources,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& checked) {
  for (const build::SourceStamp& source : sources) {
    const auto seen = std::find_if(checked.begin(), checked.end(), [&](const auto& c) { return c.first == source.path; });
    const std::optional<std::string> now = source.stamp ? std::optional(file_stamp_text(*source.stamp)) : std::nullopt;
    if (seen == checked.end() || seen->second != now) {
      return UncheckedSource{source.path, seen != checked.end() && seen->second.has_value() && source.gone};
    }
  }
  return std::nullopt;
}

// checkedStamps: an object of texts or nulls by path; none when absent.
std::expected<std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>>, std::string> checked_stamps_arg(
    const Args& a) {
  const std::optional<json::JsonValue> value = a.optional_json("checkedStamps");
  if (!value) return std::nullopt;
  const auto refused = [] {
    return std::unexpected(std::string("invalid args `checkedStamps` for command `author`: expected an object of texts or nulls"));
  };
  if (value->kind() != json::JsonValue::Kind::Object) return refused();
  std::vector<std::pair<std::string, std::optional<std::string>>> stamps;
  for (const auto& member : value->as_object()) {
    if (member.value.is_null()) {
      stamps.emplace_back(member.key, std::nullopt);
    } else if (member.value.kind() == json::JsonValue::Kind::String) {
      stamps.emplace_back(member.key, member.value.as_string());
    } else {
      return refused();
    }
  }
  return stamps;
}

}  // namespace

Outcome run_author_build(AuthorJob job, const AuthorHooks& hooks) {
  const std::lock_guard lock(BUILD_LOCK);
  const fs::path out = job.out_path;
  const bool plant = job.out_format == kPlantFormat;
  // The files the project reads, as they are before the build: they are looked
  // for again before anything is replaced, so that an input moved onto the
  // output meanwhile is still known.
  const std::vector<build::ProjectInput> inputs = build::project_inputs(job.project, job.project_path);
  // Whatever was confirmed, nothing is built for an output that cannot be one,
  // and nothing that the build or the export would refuse only after all its
  // work is left to it: the one decision the console and the review's check
  // ask as well, said before the build and its events.
  build::OutputQuestion question{.out = out,
                                 .form = plant ? build::OutputForm::PlantFolder : build::OutputForm::Image,
                                 .inputs = inputs,
                                 .area_kinds = project::message_context_of(job.project).area_kinds,
                                 .file_system = job.project.file_system,
                                 .replace = job.overwrite};
  const auto decided = build::decide_output(question);
  if (!decided) return std::unexpected(both([&](Lang l) { return output_refusal_text(l, decided.error(), job.project); }));
  const bool replace = !plant && decided->replaces;
  const fs::path target = decided->target;
  const fs::path build_path = plant || replace ? overwrite_temp_path(target) : target;
  build::PlantExport exp;
  if (plant) {
    exp.out = target;
    exp.overwrite = job.overwrite;
    exp.image = build_path;
    exp.inputs = inputs;
    exp.area_kinds = question.area_kinds;
  }

  // Files that builds (and exports) killed earlier left beside the output, and
  // in the master's staging folder, are named to the person before this build
  // adds its own, as the console names them.
  if (job.emit) {
    std::vector<build::StrandedTemporaries> found{build::find_stranded_temporaries(target)};
    if (plant) {
      found.push_back(build::find_stranded_temporaries(build::master_staging_folder(target) / "DVDIMAGE.DAT",
                                                       build::is_master_temporary_name));
    }
    AuthorFailure note;
    for (const build::StrandedTemporaries& stranded : found) {
      const auto en = build::stranded_note(Lang::English, stranded);
      if (!en) continue;
      const std::string ru = build::stranded_note(Lang::Russian, stranded).value_or(*en);
      note.en += (note.en.empty() ? "" : "\n") + *en;
      note.ru += (note.ru.empty() ? "" : "\n") + ru;
    }
    // The two texts travel as a failure's do.
    if (!note.en.empty()) job.emit(kAuthorNoteEvent, author_failure_json(note));
  }
  // The image at the temporary is this run's from before the build makes it
  // until it has replaced the old one or been removed: a program that ends at
  // once removes it.
  sacd::RemoveOnForcedStop build_path_removal;
  if (build_path != out) build_path_removal = sacd::RemoveOnForcedStop(build_path.string());

  // The finished image at the temporary stays marked as a running build's
  // until it has replaced the old one or been removed.
  sacd::FileLock held_image;
  build::BuildSettings settings = hooks.build;
  if (build_path != out) settings.output_lock = &held_image;

  // The files are held to what the person last saw checked, as late as can be
  // before the build: a file changed since is named and nothing is built; one
  // that changes from here on no longer matches the stamps the build keeps.
  if (job.checked_stamps) {
    std::vector<build::SourceStamp> sources = build::stamp_sources(job.project);
    if (const auto changed = changed_since_check(sources, *job.checked_stamps)) {
      return std::unexpected(both([&](Lang l) { return source_changed_since_check_text(l, changed->path, changed->removed); }));
    }
    settings.sources = std::move(sources);
  }

  build::BuildProgressShared record;
  BeatRelay relay = author_progress_emitter(job.emit, record);
  const build::BuildResult<void> built = build::build_disc(job.project, build_path, AUTHOR_CANCEL, &record,
                                                    build::BuildObserver([](const build::BuildProgressEvent&) {}),
                                                    settings);
  Outcome outcome = std::uint64_t{0};
  if (!built) {
    outcome = std::unexpected(both([&](Lang l) { return author_build_error_text(l, built.error(), job.project); }));
  }
  relay.stop();
  emit_progress(job.emit, author_progress_payload(take_progress_snapshot(record)));

  // From the build's end to its rename or removal the finished image is this
  // run's temporary: never opened through a link, and held as a running build's.
  std::optional<sacd::TempFileGuard> image_guard;
  if (built && build_path != out) image_guard.emplace(build_path.string(), std::move(held_image));
  // Removes the temporary, and names it in a failure's texts when it stays.
  const auto drop_temporary = [&] {
    remove_partial_output(build_path, outcome);
    if (image_guard) image_guard->release();
  };

  if (replace) {
    // An input moved onto the output while the build ran is not replaced
    // either, nor a FIFO, a device or a socket put there: the output is looked
    // at again right before the rename, and the rename looks once more itself.
    if (built) {
      if (auto again = build::decide_output(question); !again) {
        outcome = std::unexpected(both([&](Lang l) { return output_refusal_text(l, again.error(), job.project); }));
      }
    }
    if (built && outcome) {
      auto renamed = take_access_of(build_path, target);
      if (renamed) renamed = sacd::rename_into_place(build_path.string(), target.string());
      if (!renamed && renamed.error().non_file != sacd::NonFile::None) {
        const build::BuildError unusable = build::build_error::OutputPathUnusable{target, renamed.error().io_class()};
        outcome = std::unexpected(both([&](Lang l) { return author_build_error_text(l, unusable, job.project); }));
      } else if (!renamed) {
        outcome = std::unexpected(both([&](Lang l) { return replace_failed_text(l, out, renamed.error()); }));
      }
    }
    drop_temporary();
    if (outcome) outcome = output_length(out);
  } else if (plant) {
    if (built) {
      exp.date = build::master_date_of(hooks.now ? hooks.now() : std::chrono::system_clock::now());
      exp.cancel = &AUTHOR_CANCEL;
      exp.progress = [&](std::uint64_t done, std::uint64_t total) {
        master_progress_emitter(job.emit, done, total);
        if (hooks.after_master_progress) hooks.after_master_progress(done, total);
      };
      const auto frames = build::export_plant_master(exp);
      if (frames) {
        outcome = *frames;
      } else {
        outcome = std::unexpected(both([&](Lang l) { return master_export_error_text(l, frames.error()); }));
      }
    }
    drop_temporary();
  } else if (outcome) {
    outcome = output_length(out);
  }
  return outcome;
}

void register_author_command(Router& router, AuthorHooks hooks, AuthorRuns& runs) {
  CommandSpec spec;
  spec.name = "author";
  spec.args = {{"project", ArgType::Project}, {"outPath", ArgType::Text}, {"overwrite", ArgType::Boolean},
               {"outFormat", ArgType::Text}, {"projectPath", ArgType::OptionalText},
               {"checkedStamps", ArgType::OptionalJson}};
  spec.runs = Runs::TaskBlocking;
  spec.body = [hooks = std::move(hooks), &runs](Args& a, const Context& ctx, const CallInfo&) -> CommandResult {
    auto stamps = checked_stamps_arg(a);
    if (!stamps) return fail(stamps.error());
    AuthorJob job{ctx.emit,
                  a.take_project("project"),
                  a.text("outPath"),
                  a.text("outFormat"),
                  a.boolean("overwrite"),
                  a.optional_text("projectPath").value_or(""),
                  std::move(*stamps)};
    if (hooks.before_start) hooks.before_start();
    // A cancel pressed before this call belongs to no run of it; but once the
    // window is closing, nothing starts and the close's cancel stays.
    if (!runs.start()) {
      return fail_json(author_failure_json(both([](Lang l) { return msg::localized_message(l, DesktopText::BuildCancelled); })));
    }
    const auto outcome = run_author_build(std::move(job), hooks);
    if (!outcome) return fail_json(author_failure_json(outcome.error()));
    return json_u64(*outcome);
  };
  // A run that throws answers like any failed run, in both keys.
  spec.on_throw = [](const Args&, std::string_view what) -> CommandResult {
    return fail_json(author_failure_json(AuthorFailure{std::string(what), std::string(what)}));
  };
  spec.on_accept = [&runs] { return std::make_shared<AuthorRuns::Ticket>(runs.take()); };
  router.add(std::move(spec));
}

}  // namespace velnomar::gui
