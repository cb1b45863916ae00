// UTF-8, as names and messages are held above the seam, and the UTF-16 of the Win32 API: for
// the Windows parts of the program (the seam's implementation and the Windows window).
#pragma once

#include <string>
#include <string_view>

namespace sec2qlm {

std::wstring utf16Of(std::string_view utf8);
std::string utf8Of(std::wstring_view utf16);

} // namespace sec2qlm
