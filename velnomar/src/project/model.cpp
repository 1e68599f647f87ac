/*
 * Gathers a project's area kinds, in area order, and its text channels into one context, and
 * supplies empty track text fields.
 */
#include "velnomar/project/model.h"

namespace velnomar::project {

TrackTextFields empty_track_text_fields() { return TrackTextFields{}; }

MessageContext message_context_of(const Project& project) {
  MessageContext ctx;
  ctx.area_kinds.reserve(project.areas.size());
  for (const Area& a : project.areas) ctx.area_kinds.push_back(a.kind);
  ctx.text_channels = project.text_channels;
  return ctx;
}

}  // namespace velnomar::project
