// The text interface's records back to start, over the operations'.
#include "ui/uireset.h"

#include "ops/opsreset.h"
#include "ui/dialogs.h"
#include "ui/hexeditor.h"
#include "ui/menus.h"
#include "ui/progress.h"
#include "ui/status.h"

void UiRecordsReset() {
    OpsRecordsReset();
    MenusReset();
    StatusScreenReset();
    NoticeReset();
    HexEditorReset();
    DialogsReset();
    ClearPushBack();
}
