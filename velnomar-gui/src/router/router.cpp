/*
 * Maps command names to their specs and carries each call from raw arguments to a settled answer.
 * Commands are added first; invoke then finds the entry and runs it on the calling thread or hands
 * it to the pool, as its spec says. Both ways go through run_command, so arguments, errors and
 * exceptions are treated alike.
 */
#include "velnomar/gui/router.h"

#include <exception>
#include <stdexcept>

namespace velnomar::gui {

struct Router::Entry {
  CommandSpec spec;
};

std::string command_not_found_text(std::string_view name) {
  std::string s = "Command ";
  s.append(name).append(" not found");
  return s;
}

// Unreadable arguments give Refused and the body is not run; an error returned by the body gives
// Rejected. An exception goes to on_throw if there is one, whose result may still resolve the
// call.
std::pair<Settled, JsonText> run_command(const CommandSpec& spec, const ArgObject& object, const Context& ctx,
                                         const CallInfo& call) {
  auto args = Args::read(spec.name, spec.args, object);
  if (!args) return {Settled::Refused, json_string(args.error())};
  std::string what;
  try {
    CommandResult result = spec.body(*args, ctx, call);
    if (result) return {Settled::Resolved, std::move(*result)};
    return {Settled::Rejected, std::move(result.error())};
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "the command failed";
  }
  if (spec.on_throw) {
    try {
      // The handler gets the same Args the body had, so a project the body has taken is already
      // moved from.
      CommandResult result = spec.on_throw(*args, what);
      if (result) return {Settled::Resolved, std::move(*result)};
      return {Settled::Rejected, std::move(result.error())};
    } catch (...) {
      // The handler's own fault: fall back to the body's description.
    }
  }
  return {Settled::Rejected, json_string(what)};
}

Router::Router(Context context) : context_(std::move(context)) {}

void Router::add(CommandSpec spec) {
  // Copied because spec is moved into the entry before the duplicate message needs the name.
  const std::string name = spec.name;
  if (!spec.body) throw std::logic_error("command " + name + " has no body");
  if (!commands_.emplace(name, std::make_shared<const Entry>(Entry{std::move(spec)})).second) {
    throw std::logic_error("command " + name + " is registered twice");
  }
}

void Router::add(std::string name, std::vector<ArgSpec> args, Runs runs, CommandBody body, ThrowHandler on_throw) {
  add(CommandSpec{std::move(name), std::move(args), runs, std::move(body), std::move(on_throw), {}});
}

bool Router::has(std::string_view name) const { return commands_.contains(std::string(name)); }

std::vector<std::string> Router::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, entry] : commands_) out.push_back(name);
  return out;
}

// The result tells whether the command exists, not whether it succeeded: a command that rejects
// still gives true.
bool Router::invoke(Call call) {
  const auto it = commands_.find(call.command);
  if (it == commands_.end()) {
    call.answer.refuse(command_not_found_text(call.command));
    return false;
  }
  const std::shared_ptr<const Entry>& entry = it->second;
  if (entry->spec.runs == Runs::Inline) {
    const ArgObject object = ArgObject::parse(std::move(call.args));
    auto [how, value] = run_command(entry->spec, object, context_, {call.command, call.window});
    call.answer.settle(how, std::move(value));
    return true;
  }
  run_task(entry, std::move(call));
  return true;
}

void Router::run_task(const std::shared_ptr<const Entry>& entry, Call call) {
  if (!context_.pool) {
    call.answer.reject(json_string(kPortMissingText));
    return;
  }
  // on_accept runs on the calling thread before the job is queued. What it returns is held until
  // the answer has been settled, and released only then.
  std::shared_ptr<void> accepted = entry->spec.on_accept ? entry->spec.on_accept() : nullptr;
  // The task owns the call and a copy of the context: it may outlive this router.
  context_.pool->spawn([entry, context = context_, call = std::move(call), accepted = std::move(accepted)]() mutable {
    const ArgObject object = ArgObject::parse(std::move(call.args));
    auto [how, value] = run_command(entry->spec, object, context, {call.command, call.window});
    call.answer.settle(how, std::move(value));
    accepted.reset();
  });
}

}  // namespace velnomar::gui
