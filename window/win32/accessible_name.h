// A name for screen readers on a control whose own text does not say what it is: the box
// (whose text is the conversion) and the picture (which has none).
#pragma once

#include <windows.h>

#include <string>

namespace sec2qlm::win32 {

// From now on, the control's accessible object answers `name` when asked for its name; all else
// is the standard object's. The name lives as long as the control.
void nameForScreenReaders(HWND control, std::wstring name);

} // namespace sec2qlm::win32
