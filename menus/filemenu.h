// The file menu: the file name, an external program or the shell, the
// resynchronisation of the programmer, the quit entry.
#pragma once

void FileMenu();
