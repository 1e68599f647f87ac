// Start-up check that the processor has the instruction-set extensions the
// programs are built for.
//
// Everything declared here is compiled for the x86-64 baseline only: it runs
// before the check has passed, so it must not itself need the extensions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sacd {

// A required feature: its flag name, the name shown to the user, and its bit
// in ECX of CPUID leaf 1.
struct CpuFeature {
  std::string_view feature;
  std::string_view display;
  unsigned ecx_bit;
};

inline constexpr std::array<CpuFeature, 5> REQUIRED_CPU_FEATURES = {{
    {"sse3", "SSE3", 0},
    {"ssse3", "SSSE3", 9},
    {"sse4.1", "SSE4.1", 19},
    {"sse4.2", "SSE4.2", 20},
    {"popcnt", "POPCNT", 23},
}};

// The processor's feature flags as CPUID leaf 1 reports them in ECX.
struct CpuFeatureSet {
  std::uint32_t leaf1_ecx = 0;
  bool has(const CpuFeature& f) const;
};

// This processor's flags, read with CPUID on the first call and kept for the run.
CpuFeatureSet detected_cpu_features();

// The display names of the required features a flag set lacks, in table
// order, produced one at a time as the sequence is walked.
//
// The members are defined out of line on purpose: an inline copy instantiated
// in a translation unit built for SSE4.2 could be the one the linker keeps.
class MissingCpuFeatures {
 public:
  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(CpuFeatureSet flags, std::size_t index);
    std::string_view operator*() const;
    iterator& operator++();
    iterator operator++(int);
    bool operator==(const iterator& other) const;

   private:
    void settle();
    CpuFeatureSet flags_{};
    std::size_t i_ = REQUIRED_CPU_FEATURES.size();
  };

  explicit MissingCpuFeatures(CpuFeatureSet flags);
  iterator begin() const;
  iterator end() const;

 private:
  CpuFeatureSet flags_;
};

// The missing features of a given flag set (for tests and for callers that
// detect the flags themselves) or of this processor.
MissingCpuFeatures check_cpu_features(CpuFeatureSet flags);
MissingCpuFeatures check_cpu_features();

// "<program> cannot run on this processor.\n\nIt needs these processor
// instruction sets: A, B.\nThis processor does not have them.\n\nProcessors
// from about 2010 onwards have them."
std::string cpu_message(std::string_view program_name, std::span<const std::string_view> missing);

// The message for a flag set, or nullopt when nothing is missing.
std::optional<std::string> cpu_check_message(std::string_view program_name, CpuFeatureSet flags);

// Shows the message in a modal error dialog captioned "velnomar" with an OK
// button. On Linux this is a GTK 3 dialog, loaded at run time, when a display
// is available (DISPLAY or WAYLAND_DISPLAY set); without GTK, without a
// display, or when the dialog cannot be made, the message goes to standard error.
void show_cpu_message_box(std::string_view message);

// A text as UTF-16 followed by one zero code unit (the window system's form).
std::u16string to_wide_nul(std::string_view text);

// Where a failed check reports.
enum class CpuMessageOutput { MessageBox, StandardError };

// The check on a given flag set: returns 0 when every feature is there;
// otherwise shows the message (the message box, or standard error followed by
// a line break) and returns 1, the exit code the program must end with.
int report_cpu_check(std::string_view program_name, CpuMessageOutput output, CpuFeatureSet flags);

// report_cpu_check on this processor's flags: the first step of both programs.
int run_cpu_check(std::string_view program_name, CpuMessageOutput output);

}  // namespace sacd
