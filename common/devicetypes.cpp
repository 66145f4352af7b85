// The programmer's device-type table. Codes without a description exist on
// the programmer's side but name no part this program supports.
#include "common/devicetypes.h"

static const char* const Descriptions[DeviceTypeCount] = {
    "Intel 87C51 Signature=89870000h Tp=N*0.1ms N=25",   // 0
    "Temic 87C51 Signature=58589exxh Tp=N*0.1ms N=5",    // 1
    "", "",                                              // 2, 3
    "Intel 87C52 Signature=89530000h Tp=N*0.1ms N=25",   // 4
    "Temic 87C52 Signature=5858AD00h Tp=N*0.1ms N=5",    // 5
    "", "",                                              // 6, 7
    "Intel 87C54 Signature=89585400h Tp=N*0.1ms N=5",    // 8
    "", "", "",                                          // 9..11
    "Atmel 89C51 Signature=1E51FF00h VPP=12.5v Tp=2ms",  // 12
    "Atmel 89C52 Signature=1E52FF00h VPP=12.5v Tp=2ms",  // 13
    "", "", "", "", "", "", "", "", "", "", "", "",      // 14..25
    "", "", "", "", "", "", "", "", "", "",              // 26..35
};

const char* EpromDescription(int type) {
    if (type < 0 || type >= DeviceTypeCount) return "";
    return Descriptions[type];
}

bool EpromTypeKnown(int type) { return EpromDescription(type)[0] != '\0'; }

int DeviceAddressWidth(int type) { return type / 4 + 11; }

uint32_t MaskToDevice(uint32_t address, int type) {
    int width = DeviceAddressWidth(type);
    if (width <= 0) return 0;
    if (width >= 32) return address;
    return address & ((1u << width) - 1u);
}

int16_t BlankCheckExponent(int type) { return static_cast<int16_t>(type / 4 + 21); }

int16_t WriteBlockExponent(int type) { return static_cast<int16_t>(type >= 0 && type <= 7 ? 22 : 21); }
