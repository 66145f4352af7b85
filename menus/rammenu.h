// The ram menu: the hex editor, the RAM range, clearing, loading and
// saving the image.
#pragma once

void RamMenu();
