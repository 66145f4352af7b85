// The settings menu: speed, program name, FFh swap, colours, the port,
// calibration and the programmer's information.
#pragma once

void SettingsMenu();
