// A name for screen readers on a control whose own text does not say what it is: the box
// (whose text is the conversion) and the picture (which has none).
#pragma once

#include <windows.h>

#include <string>

namespace sec2qlm::win32 {

// From now on, the control's accessible object answers `name` when asked for its name, and
// `role` (a ROLE_SYSTEM_ value) for its role unless that is 0, and `description` unless that
// is empty; all else is the standard object's. They live as long as the control.
void nameForScreenReaders(HWND control, std::wstring name, long role = 0,
                          std::wstring description = {});

} // namespace sec2qlm::win32
