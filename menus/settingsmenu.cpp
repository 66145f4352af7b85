// The settings menu: speed, program name, FFh swap, colours, the port,
// calibration and the programmer's information.
#include "menus/settingsmenu.h"

#include <cstdio>

#include "common/setup.h"
#include "menus/menustate.h"
#include "menus/wording.h"
#include "ops/programmer.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/progress.h"

static void ChooseSpeed() {
    int v = Show(MenuSpeed);
    if (v >= 0 && v < SpeedChoices) {
        if (SpeedSwitch(SpeedChoice(v))) {
            Setup.Connected = 1;
        } else {
            ShowMessage("Velocita' non ammessa !");
        }
    } else if (v == SpeedChoices) {
        if (SpeedSearch()) {
            Setup.Connected = 1;
            char text[64];
            std::snprintf(text, sizeof text, "Velocita' impostata = %5li", static_cast<long>(Setup.SetSpeed));
            ShowMessage(text);
        } else {
            ShowMessage("Velocita' non ammessa");
        }
    }
    Hide(MenuSpeed);
}

static void AskProgramName() {
    EditField("Nome del file da eseguire = ", FieldColumn, ExecNameRow, ExecNameWidth, LabelAttribute(),
              EditAttribute(), Setup.ExecFilename, Entry, sizeof Entry, true);
    SetName(Setup.ExecFilename, Entry);
    AddDefaultExtension(Setup.ExecFilename, ".exe");
    FullRedraw = 1;
}

// Takes over the port of the entry. The port already selected makes the
// entry a no-op, open or not: the batch's comport command is the way to
// open the selected port itself.
static void ChoosePort(int16_t com) {
    if (Setup.ComPort == com) return;
    Setup.ComPort = com;
    if (Setup.PortBase != 0) PortRelease();
    PortTake(com);
    Setup.StatusDirty.ComPortDirty = 1;
}

static void ChooseColours() {
    int k = Show(MenuColours);
    int r = k;
    if (k >= 0 && k < 4) {
        const uint16_t current[4] = {Setup.TextColor, Setup.SpecialTextColor, Setup.BarTextColor,
                                     Setup.BarSpecialTextColor};
        r = PickColour(current[k] >> 8);
        if (r != -1) RunState.ColourCopy[k] = static_cast<uint16_t>(r);
    }
    if (r != -1) {
        // Refused silently while two copies are equal; the copies wait for
        // the next change that makes the four distinct.
        RecolourMenus(MenuSet, RunState.ColourCopy[0], RunState.ColourCopy[1], RunState.ColourCopy[2],
                      RunState.ColourCopy[3]);
    }
    Hide(MenuColours);
    FullRedraw = 1;
}

// A failed calibration command is reported and the menus go on: it is a
// link failure like any other, which the user can recover from with the
// resynchronisation entry, and the message says nothing of an end.
static void Calibrate() {
    int t = Show(MenuCalibration);
    bool sent = false;
    bool ok = true;
    if (Setup.Connected && t >= 0 && t < CalibrationChoices) {
        ok = ProgrammerCalibrate(t);
        sent = true;
    }
    if (t >= 0) ShowMessage("A taratura effettuata ...");
    if (Setup.Connected) {
        if (sent && !ok) {
            ShowMessage("Errore di comunicazione! ");
        } else if (!ProgrammerCommand(NumberedCommand::C0C)) {
            ShowMessage("Errore di comunicazione! ");
        }
    }
    Hide(MenuCalibration);
}

void SettingsMenu() {
    switch (ShowEntries<SettingsEntry>(MenuSettings)) {
        case SettingsEntry::Speed: ChooseSpeed(); break;
        case SettingsEntry::ProgramName: AskProgramName(); break;
        case SettingsEntry::SwapFf:
            Setup.SwapFf = static_cast<int16_t>(1 - Setup.SwapFf);
            Setup.StatusDirty.SaveFfDirty = 1;
            break;
        case SettingsEntry::Colours: ChooseColours(); break;
        case SettingsEntry::Com1: ChoosePort(1); break;
        case SettingsEntry::Com2: ChoosePort(2); break;
        case SettingsEntry::Calibration: Calibrate(); break;
        case SettingsEntry::Information: ProgrammerShowInformation(); break;
        default: break;
    }
    Hide(MenuSettings);
}
