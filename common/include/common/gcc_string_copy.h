// VN_STRING_COPY_BEGIN / VN_STRING_COPY_END: around a statement that copies
// a literal into a std::string where g++ 12 cannot follow it: a literal put in
// front of a string ("x" + s, or a condition's literal + s), or a short literal
// assigned to a string element of a container.
//
// g++ 12 at -O3 inlines the replace that these do, loses track of which buffer
// is which, and reports -Wrestrict on a memcpy that "may overlap" by some 2^63
// bytes. The copy never overlaps: it is a known false positive of that
// compiler, not of the code. The pair silences that one warning for the
// statement it wraps; other compilers see nothing. It takes effect where g++
// reports the warning: in the outermost function the copy is inlined into.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define VN_STRING_COPY_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define VN_STRING_COPY_END _Pragma("GCC diagnostic pop")
#else
#define VN_STRING_COPY_BEGIN
#define VN_STRING_COPY_END
#endif
