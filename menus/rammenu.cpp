// The ram menu: the hex editor, the RAM range, clearing, loading and
// saving the image.
#include "menus/rammenu.h"

#include "common/setup.h"
#include "menus/menustate.h"
#include "menus/wording.h"
#include "ops/operations.h"
#include "ui/dialogs.h"
#include "ui/hexeditor.h"
#include "ui/status.h"

// Shows the ram menu, carries out the entry chosen and hides the menu again, also when nothing was
// chosen. Clearing, loading and saving hand their result to Tell, whose table has no entry for
// their success, so only a failure puts words on the screen.
void RamMenu() {
    switch (ShowEntries<RamEntry>(MenuRam)) {
        case RamEntry::Edit: RamEditLoop(); break;
        case RamEntry::StartAddress:
            SetRamBaseMenu(AskHex("Indirizzo iniziale in RAM =   ", RamBaseRow, RamStartText));
            break;
        case RamEntry::EndAddress: SetRamTopMenu(AskHex("Indirizzo finale in RAM =     ", RamTopRow, RamEndText)); break;
        case RamEntry::BlockLength:
            SetBlockLengthMenu(AskHex("Lunghezza del blocco =        ", BlockLengthRow, BlockLengthText));
            break;
        case RamEntry::Clear: Tell(Operation::RamClear, ClearRam()); break;
        case RamEntry::Load: Tell(Operation::Load, LoadFile(Setup.FileName, Setup.RamBaseAddress)); break;
        case RamEntry::Save:
            // Saving asks for the name first; loading above takes the name as it stands.
            AskFileName(Setup.FileName);
            Tell(Operation::Save, SaveFile(Setup.RamBaseAddress, static_cast<int32_t>(Setup.BlockLength), Setup.FileName));
            break;
        default: break;
    }
    Hide(MenuRam);
}
