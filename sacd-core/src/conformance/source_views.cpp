// The builders of the source-file views. Every read is bounded by the file's
// length before it is made, so a declared size never decides how much is read
// or allocated; sound data is never read.
#include "sacd/conformance/source_views.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/error.h"
#include "rules_source.h"
#include "sacd/base/checked.h"

namespace sacd::conformance {

namespace {

ChunkId id_at(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
ChunkId id_at(const Bytes& b, std::size_t at) { return id_at(b.data() + at); }

// The chunk walk: one pass over FRM8's local chunks, descending PROP, "DST "
// and DIIN, with the first usable occurrence of each group kept.
//
// A DST file holds one chunk per frame, so the walk's cost is one read per
// chunk header: every small read goes into a buffer of the walk (none is
// allocated per read), and an odd chunk's pad byte is read together with the
// header that follows it, so that an odd frame costs one read, not two.
class DffWalk {
 public:
  explicit DffWalk(const ByteSource& source) : src_(source) { out_.file_len = source.length(); }

  std::expected<DffStructure, FsError> run() {
    const std::uint64_t len = out_.file_len;
    if (len >= 4) {
      std::array<std::uint8_t, 16> head{};
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, head.size()));
      VN_TRY(src_.read_into(0, std::span(head).first(n)));
      out_.outer_id = id_at(head.data());
      if (n >= 12) out_.frm8_size = raw::u64be(head.data() + 4);
      if (n >= 16) out_.form_type = id_at(head.data() + 12);
    }
    if (!out_.frm8_size) return std::move(out_);
    const std::uint64_t frm8_end = saturating_add(12, *out_.frm8_size);
    if (frm8_end > len) out_.chunks_fit_file = false;
    if (*out_.frm8_size < 4) {
      out_.chunks_tile_containers = false;
      return std::move(out_);
    }
    VN_TRY(walk(16, frm8_end, Level::Frm8));
    return std::move(out_);
  }

 private:
  enum class Level : std::uint8_t { Frm8, Prop, Dst, Diin };
  using Header = std::array<std::uint8_t, 12>;
  static constexpr std::uint64_t kNowhere = UINT64_MAX;

  // Reads `need` (at most 16) bytes at `at` into `fixed_` when they lie inside
  // both [at, limit) and the file; false when they do not.
  std::expected<bool, FsError> fixed(std::uint64_t at, std::uint64_t limit, std::size_t need) {
    if (saturating_add(at, need) > std::min(limit, out_.file_len)) return false;
    VN_TRY(src_.read_into(at, std::span(fixed_).first(need)));
    return true;
  }

  std::expected<void, FsError> read_header(std::uint64_t pos, Header& h) {
    if (pos == ahead_at_) {
      h = ahead_;
      ahead_at_ = kNowhere;
      return {};
    }
    return src_.read_into(pos, h);
  }

  // The pad byte of an odd chunk whose data ends at `data_end` inside the file,
  // with the 12-byte header at `data_end` + 1 when the walk of the container
  // ending at `end` will read one there next.
  std::expected<bool, FsError> pad_is_zero(std::uint64_t data_end, std::uint64_t end) {
    const std::uint64_t next = data_end + 1;  // data_end < file_len: cannot overflow
    bool header_follows = next < end && end - next >= 12 && next + 12 <= out_.file_len;
    std::array<std::uint8_t, 13> b{};
    if (header_follows && !src_.read_into(data_end, b)) {
      header_follows = false;  // the pad byte alone, so that a failure is the one of that read
    }
    if (!header_follows) VN_TRY(src_.read_into(data_end, std::span(b).first(1)));
    if (header_follows) {
      std::memcpy(ahead_.data(), b.data() + 1, ahead_.size());
      ahead_at_ = next;
    }
    return b[0] == 0;
  }

  std::expected<void, FsError> walk(std::uint64_t pos, std::uint64_t end, Level level) {
    const std::uint64_t len = out_.file_len;
    Header header;
    while (pos < end) {
      if (out_.all_chunks.size() >= kMaxWalkChunks) return {};
      if (end - pos < 12) {
        out_.chunks_tile_containers = false;  // bytes left over that cannot hold a chunk
        return {};
      }
      if (saturating_add(pos, 12) > len) {
        out_.chunks_fit_file = false;
        out_.chunks_tile_containers = false;
        return {};
      }
      VN_TRY(read_header(pos, header));
      ChunkEntry e;
      e.offset = pos;
      e.id = id_at(header.data());
      e.size = raw::u64be(header.data() + 4);
      const std::uint64_t body = pos + 12;
      const std::uint64_t data_end = saturating_add(body, e.size);
      const bool odd = (e.size & 1) != 0;
      const std::uint64_t chunk_end = odd ? saturating_add(data_end, 1) : data_end;
      if (data_end > len) out_.chunks_fit_file = false;
      if (chunk_end > end) out_.chunks_tile_containers = false;
      if (odd) {
        if (data_end >= len) {
          e.pad_ok = false;  // the pad byte is missing at the end of the file
        } else {
          VN_TRY_ASSIGN(e.pad_ok, pad_is_zero(data_end, end));
        }
      }
      out_.all_chunks.push_back(e);
      VN_TRY(take(e, body, data_end, level));
      if (chunk_end >= end) {
        if (chunk_end > end) out_.chunks_tile_containers = false;
        return {};
      }
      pos = chunk_end;
    }
    return {};
  }

  // Files the chunk in its container's list, fills its group when it is the
  // first usable occurrence and descends the containers.
  std::expected<void, FsError> take(const ChunkEntry& e, std::uint64_t body, std::uint64_t data_end, Level level) {
    switch (level) {
      case Level::Frm8: return take_frm8(e, body, data_end);
      case Level::Prop:
        if (filling_prop_) return take_prop(e, body, data_end);
        return {};
      case Level::Dst:
        if (filling_sound_) {
          out_.sound->local_chunks.push_back(e);
          if (chunk_id_is(e.id, "FRTE") && !out_.sound->frte) {
            VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 6));
            if (b) out_.sound->frte = DffFrte{e.size, raw::u16be(fixed_.data() + 4)};
          }
        }
        return {};
      case Level::Diin: return {};
    }
    return {};
  }

  std::expected<void, FsError> take_frm8(const ChunkEntry& e, std::uint64_t body, std::uint64_t data_end) {
    out_.frm8_chunks.push_back(e);
    if (chunk_id_is(e.id, "FVER") && !out_.fver) {
      VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 4));
      if (b) out_.fver = DffFver{e.size, id_at(fixed_.data())};
    } else if (chunk_id_is(e.id, "COMT") && !out_.comt) {
      VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 2));
      if (b) {
        DffComt c{e.size, raw::u16be(fixed_.data()), 0, 0, 0};
        VN_TRY_ASSIGN(const bool first, fixed(body, data_end, 16));
        if (first) {
          c.first_cmt_type = raw::u16be(fixed_.data() + 8);
          c.first_cmt_ref = raw::u16be(fixed_.data() + 10);
          c.first_count = raw::u32be(fixed_.data() + 12);
        }
        out_.comt = c;
      }
    } else if (chunk_id_is(e.id, "MANF") && !out_.manf) {
      out_.manf = DffManf{e.size, e.offset};
    } else if (chunk_id_is(e.id, "PROP")) {
      VN_TRY_ASSIGN(const bool type, fixed(body, data_end, 4));
      filling_prop_ = type && !out_.prop;
      if (filling_prop_) {
        out_.prop.emplace();
        out_.prop->prop_type = id_at(fixed_.data());
      }
      if (e.size >= 4) {
        VN_TRY(walk(body + 4, data_end, Level::Prop));
      }
      filling_prop_ = false;
    } else if (chunk_id_is(e.id, "DSD ") || chunk_id_is(e.id, "DST ")) {
      const bool dst = chunk_id_is(e.id, "DST ");
      filling_sound_ = !out_.sound;
      if (filling_sound_) out_.sound = DffSound{{}, {}, e.offset, e.size, e.id};
      if (dst) {
        VN_TRY(walk(body, data_end, Level::Dst));
      }
      filling_sound_ = false;
    } else if (chunk_id_is(e.id, "DIIN")) {
      VN_TRY(walk(body, data_end, Level::Diin));
    }
    return {};
  }

  std::expected<void, FsError> take_prop(const ChunkEntry& e, std::uint64_t body, std::uint64_t data_end) {
    DffProp& p = *out_.prop;
    p.local_chunks.push_back(e);
    if (chunk_id_is(e.id, "FS  ") && !p.fs) {
      VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 4));
      if (b) p.fs = DffFs{e.size, raw::u32be(fixed_.data())};
    } else if (chunk_id_is(e.id, "CMPR") && !p.cmpr) {
      VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 5));
      if (b) p.cmpr = DffCmpr{e.size, id_at(fixed_.data()), fixed_[4]};
    } else if (chunk_id_is(e.id, "ABSS") && !p.abss) {
      VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 8));
      if (b) p.abss = DffAbss{e.size, raw::u16be(fixed_.data()), fixed_[2], fixed_[3], raw::u32be(fixed_.data() + 4)};
    } else if (chunk_id_is(e.id, "LSCO") && !p.lsco) {
      VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 2));
      if (b) p.lsco = DffLsco{e.size, raw::u16be(fixed_.data())};
    } else if (chunk_id_is(e.id, "CHNL") && !p.chnl) {
      VN_TRY_ASSIGN(const bool b, fixed(body, data_end, 2));
      if (b) {
        DffChnl c{{}, e.size, raw::u16be(fixed_.data())};
        // As many whole ids as the count names and both the chunk and the file hold.
        const std::uint64_t room = std::min(data_end, out_.file_len) - (body + 2);
        const std::uint64_t n = std::min<std::uint64_t>(c.num_channels, room / 4);
        if (n > 0) {
          VN_TRY_ASSIGN(const Bytes ids, src_.read_at(body + 2, n * 4));
          for (std::uint64_t i = 0; i < n; ++i) c.ids.push_back(id_at(ids, static_cast<std::size_t>(i * 4)));
        }
        p.chnl = std::move(c);
      }
    }
    return {};
  }

  const ByteSource& src_;
  DffStructure out_;
  bool filling_prop_ = false;
  bool filling_sound_ = false;
  std::array<std::uint8_t, 16> fixed_{};
  // The header read ahead with the last odd chunk's pad byte, and its offset.
  Header ahead_{};
  std::uint64_t ahead_at_ = kNowhere;
};

std::expected<std::optional<Bytes>, FsError> read_tail(const ByteSource& source, std::uint64_t at, std::uint64_t len) {
  const std::uint64_t file_len = source.length();
  if (at >= file_len) return std::optional<Bytes>{};
  const std::uint64_t n = std::min({len, file_len - at, kMaxTagBytes});
  VN_TRY_ASSIGN(Bytes b, source.read_at(at, n));
  return std::optional<Bytes>(std::move(b));
}

}  // namespace

std::expected<DsfHead, FsError> build_dsf_head(const ByteSource& source) {
  DsfHead h;
  h.file_len = source.length();
  VN_TRY_ASSIGN(h.head, source.read_at(0, std::min(h.file_len, kDsfHeadBytes)));
  if (h.head.size() >= 28) {
    const std::uint64_t p = raw::u64le(h.head.data() + 20);
    if (p != 0 && p < h.file_len) {
      VN_TRY_ASSIGN(h.metadata, source.read_at(p, std::min<std::uint64_t>(10, h.file_len - p)));
    }
  }
  return h;
}

std::expected<std::optional<Bytes>, FsError> dsf_tag_bytes(const ByteSource& source, const DsfHead& head) {
  if (head.head.size() < 28) return std::optional<Bytes>{};
  const std::uint64_t p = raw::u64le(head.head.data() + 20);
  if (p == 0) return std::optional<Bytes>{};
  return read_tail(source, p, UINT64_MAX);
}

std::expected<DffStructure, FsError> build_dff_structure(const ByteSource& source) { return DffWalk(source).run(); }

std::expected<std::optional<Bytes>, FsError> dff_tag_bytes(const ByteSource& source, const DffStructure& dff) {
  for (const ChunkEntry& e : dff.frm8_chunks) {
    if (chunk_id_is(e.id, "ID3 ")) return read_tail(source, e.offset + 12, e.size);
  }
  return std::optional<Bytes>{};
}

CheckSubject SourceViews::subject() const {
  static const std::shared_ptr<const TypedDisc> kNoDisc = std::make_shared<const TypedDisc>();
  CheckSubject s;
  s.disc = kNoDisc;
  if (dsf_head) s.dsf_head = &*dsf_head;
  if (dff) s.dff = &*dff;
  if (id3_tag) s.id3_tag = ByteView(*id3_tag);
  if (edit_master) s.edit_master = &*edit_master;
  return s;
}

std::expected<std::optional<SourceViews>, FsError> build_source_views(const ByteSource& source) {
  if (source.length() < 4) return std::optional<SourceViews>{};
  VN_TRY_ASSIGN(const Bytes magic, source.read_at(0, 4));
  SourceViews v;
  if (chunk_id_is(id_at(magic, 0), "DSD ")) {
    VN_TRY_ASSIGN(v.dsf_head, build_dsf_head(source));
    VN_TRY_ASSIGN(v.id3_tag, dsf_tag_bytes(source, *v.dsf_head));
  } else if (chunk_id_is(id_at(magic, 0), "FRM8")) {
    VN_TRY_ASSIGN(v.dff, build_dff_structure(source));
    VN_TRY_ASSIGN(v.id3_tag, dff_tag_bytes(source, *v.dff));
  } else {
    return std::optional<SourceViews>{};
  }
  return std::optional<SourceViews>(std::move(v));
}

}  // namespace sacd::conformance
