// Compiled for the x86-64 baseline (never with -msse4.2 or -mpopcnt): this code
// runs before the processor has been found to have those extensions.
#include "sacd/base/cpu_check.h"

#if defined(__SSE3__) || defined(__SSSE3__) || defined(__SSE4_1__) || defined(__SSE4_2__) || defined(__POPCNT__)
#error "the processor check must be compiled for the x86-64 baseline: it runs before the check has passed"
#endif

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "sacd/base/utf8.h"

namespace sacd {
namespace {

std::uint32_t read_leaf1_ecx() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;  // no leaf 1: report every feature missing
  return ecx;
#else
  // The required extensions are x86 ones; on other processors there is nothing to check.
  return ~std::uint32_t{0};
#endif
}

bool display_available() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// GTK 3 entry points, looked up at run time so the programs carry no build or
// load-time dependency on GTK. The enum arguments are passed as int.
constexpr int kGtkDialogModal = 1;   // GTK_DIALOG_MODAL
constexpr int kGtkMessageError = 3;  // GTK_MESSAGE_ERROR
constexpr int kGtkButtonsOk = 1;     // GTK_BUTTONS_OK

using GtkInitCheckFn = int (*)(int*, char***);
using GtkMessageDialogNewFn = void* (*)(void*, int, int, int, const char*, ...);
using GtkWindowSetTitleFn = void (*)(void*, const char*);
using GtkDialogRunFn = int (*)(void*);
using GtkWidgetDestroyFn = void (*)(void*);

template <typename Fn>
Fn lookup(void* lib, const char* name) {
  return reinterpret_cast<Fn>(dlsym(lib, name));
}

// True when the dialog was shown and closed.
bool show_gtk_dialog(const std::string& message, const char* caption) {
  if (!display_available()) return false;
  void* lib = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  // The library stays loaded: GTK does not support being unloaded.
  auto init_check = lookup<GtkInitCheckFn>(lib, "gtk_init_check");
  auto dialog_new = lookup<GtkMessageDialogNewFn>(lib, "gtk_message_dialog_new");
  auto set_title = lookup<GtkWindowSetTitleFn>(lib, "gtk_window_set_title");
  auto dialog_run = lookup<GtkDialogRunFn>(lib, "gtk_dialog_run");
  auto widget_destroy = lookup<GtkWidgetDestroyFn>(lib, "gtk_widget_destroy");
  if (!init_check || !dialog_new || !set_title || !dialog_run || !widget_destroy) return false;
  if (!init_check(nullptr, nullptr)) return false;
  // The message is passed as an argument of "%s", never as the format itself.
  void* dialog = dialog_new(nullptr, kGtkDialogModal, kGtkMessageError, kGtkButtonsOk, "%s", message.c_str());
  if (dialog == nullptr) return false;
  set_title(dialog, caption);
  dialog_run(dialog);
  widget_destroy(dialog);
  return true;
}

void write_stderr_line(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

bool CpuFeatureSet::has(const CpuFeature& f) const { return (leaf1_ecx >> f.ecx_bit) & 1u; }

MissingCpuFeatures::iterator::iterator(CpuFeatureSet flags, std::size_t index) : flags_(flags), i_(index) {
  settle();
}
std::string_view MissingCpuFeatures::iterator::operator*() const { return REQUIRED_CPU_FEATURES[i_].display; }
MissingCpuFeatures::iterator& MissingCpuFeatures::iterator::operator++() {
  ++i_;
  settle();
  return *this;
}
MissingCpuFeatures::iterator MissingCpuFeatures::iterator::operator++(int) {
  iterator before = *this;
  ++*this;
  return before;
}
bool MissingCpuFeatures::iterator::operator==(const iterator& other) const { return i_ == other.i_; }
void MissingCpuFeatures::iterator::settle() {
  while (i_ < REQUIRED_CPU_FEATURES.size() && flags_.has(REQUIRED_CPU_FEATURES[i_])) ++i_;
}

MissingCpuFeatures::MissingCpuFeatures(CpuFeatureSet flags) : flags_(flags) {}
MissingCpuFeatures::iterator MissingCpuFeatures::begin() const { return iterator(flags_, 0); }
MissingCpuFeatures::iterator MissingCpuFeatures::end() const { return iterator(flags_, REQUIRED_CPU_FEATURES.size()); }

CpuFeatureSet detected_cpu_features() {
  static const CpuFeatureSet flags{read_leaf1_ecx()};
  return flags;
}

MissingCpuFeatures check_cpu_features(CpuFeatureSet flags) { return MissingCpuFeatures(flags); }
MissingCpuFeatures check_cpu_features() { return MissingCpuFeatures(detected_cpu_features()); }

std::string cpu_message(std::string_view program_name, std::span<const std::string_view> missing) {
  std::string m(program_name);
  m += " cannot run on this processor.\n\nIt needs these processor instruction sets: ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i != 0) m += ", ";
    m += missing[i];
  }
  m += ".\nThis processor does not have them.\n\nProcessors from about 2010 onwards have them.";
  return m;
}

std::optional<std::string> cpu_check_message(std::string_view program_name, CpuFeatureSet flags) {
  MissingCpuFeatures seq = check_cpu_features(flags);
  auto it = seq.begin();
  if (it == seq.end()) return std::nullopt;
  // A fixed array rather than a vector: no container code shared with other
  // translation units runs before the check.
  std::array<std::string_view, REQUIRED_CPU_FEATURES.size()> missing{};
  std::size_t n = 0;
  for (; it != seq.end(); ++it) missing[n++] = *it;
  return cpu_message(program_name, std::span<const std::string_view>(missing.data(), n));
}

void show_cpu_message_box(std::string_view message) {
  std::string text(message);
  if (!show_gtk_dialog(text, "velnomar")) write_stderr_line(text);
}

std::u16string to_wide_nul(std::string_view text) {
  std::u16string out;
  out.reserve(text.size() + 1);
  for_each_char(text, [&](char32_t c) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  });
  out.push_back(u'\0');
  return out;
}

int report_cpu_check(std::string_view program_name, CpuMessageOutput output, CpuFeatureSet flags) {
  std::optional<std::string> message = cpu_check_message(program_name, flags);
  if (!message) return 0;
  if (output == CpuMessageOutput::MessageBox)
    show_cpu_message_box(*message);
  else
    write_stderr_line(*message);
  return 1;
}

int run_cpu_check(std::string_view program_name, CpuMessageOutput output) {
  return report_cpu_check(program_name, output, detected_cpu_features());
}

}  // namespace sacd
