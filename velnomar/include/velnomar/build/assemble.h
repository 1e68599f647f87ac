// Image assembly: the checked region map of a disc becomes its image file.
//
// The regions are written in map order into a scratch file (the temporary
// image's path with ".partial" appended), the audio copied from the layout's
// source file; the scratch file is synced and renamed onto the temporary image.
// Nothing is padded or realigned: the image is the concatenation of the
// regions' bytes.
#pragma once

#include <expected>
#include <string>

#include "sacd/base/posix_file.h"
#include "sacd/layout/layout.h"
#include "sacd/structures/image_read_error.h"

namespace velnomar::build {

using AssembleResult = std::expected<void, sacd::ImageReadError>;

// Writes `layout` to `temp_image` through its scratch file. Refuses, before
// anything is opened for writing, a temporary image or scratch file that is
// the source itself (any spelling, hard links). The scratch file is created
// new (a file or link already at its name is refused, never written through or
// truncated) and moved onto `temp_image` by a rename that never replaces. On
// failure the scratch file is removed; on success, with `lock`, the lock taken
// on the scratch file (now the temporary image) is left there.
AssembleResult assemble(const sacd::DiscLayout& layout, const std::string& temp_image, sacd::FileLock* lock = nullptr);

// The writing pass alone, without sync or rename: every region of `layout`
// appended to `out` from byte 0, spans read from `source`.
AssembleResult write_regions(const sacd::DiscLayout& layout, const sacd::File& source, sacd::File& out);

}  // namespace velnomar::build
