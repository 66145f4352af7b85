// Every program-wide record up to the text interface back to its start,
// for tests: the operations' and below, then the menus, the status screen,
// the notice, the hex editor, the dialogs and the pushed-back key. The
// front ends' own (BatchReset, DispatchReset) come on top.
#pragma once

void UiRecordsReset();
