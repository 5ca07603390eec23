// The local paths the product accepts for its folders: a drive from C to
// Z, ":\", none of "/:*?"<>|" after the drive, shorter than 260
// characters. Backslashes may occur anywhere after the drive.
#pragma once

#include <string_view>

bool IsValidLocalPath(std::u16string_view path);
