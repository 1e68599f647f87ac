/*
 * Describes a file dialog request as JSON, with the kind as a name and the optional parts under
 * fixed keys.
 */
#include "velnomar/gui/ports.h"

namespace velnomar::gui {

std::string_view dialog_kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Folder: return "folder";
    case DialogKind::Open: return "open";
    case DialogKind::OpenMany: return "open-many";
    case DialogKind::Save: return "save";
  }
  // Reached only by a value outside the enumerators, which is then treated as a plain open dialog.
  return "open";
}

JsonText dialog_request_json(const DialogRequest& request) {
  return write_json_text([&](json::CompactWriter& w) {
    w.begin_object();
    w.key("kind");
    w.string(dialog_kind_name(request.kind));
    w.key("title");
    write_optional_string(w, request.title);
    w.key("filter");
    // The filter is one nested object or null. Its extensions keep their order, and an empty list
    // is written as an empty array, which differs from having no filter.
    if (request.filter) {
      w.begin_object();
      w.key("label");
      w.string(request.filter->label);
      w.key("extensions");
      w.begin_array();
      for (const std::string& e : request.filter->extensions) {
        w.element();
        w.string(e);
      }
      w.end_array();
      w.end_object();
    } else {
      w.null();
    }
    w.key("folder");
    write_optional_string(w, request.folder);
    w.key("name");
    write_optional_string(w, request.name);
    w.end_object();
  });
}

}  // namespace velnomar::gui
