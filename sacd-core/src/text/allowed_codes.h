// The four embedded allowed-code lists of the two-byte disc text sets, and the
// sets built from them once, on first use.
#pragma once

#include "sacd/text/charset.h"
#include "sacd/text/disc_text.h"

namespace sacd::detail {

// The list texts (generated/allowed_codes_list<N>.cpp, N = Character_Set_Code),
// each cut into pieces at line breaks and ended by a null pointer.
extern const char* const kAllowedCodesList3[];
extern const char* const kAllowedCodesList4[];
extern const char* const kAllowedCodesList5[];
extern const char* const kAllowedCodesList6[];
// The four lists indexed by Character_Set_Code minus 3.
extern const char* const* const TWO_BYTE_CODE_LISTS[4];

// The set of a two-byte character set, built from its list on the first call;
// null when the list did not parse (then no code is allowed). Null for every
// other character set.
const TwoByteCodeSet* allowed_code_set(CharacterSet cs);

}  // namespace sacd::detail
