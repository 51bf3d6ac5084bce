/*
 * Uses the serial number of volume C: as the machine's identity.
 */
#include <windows.h>

#include <cstdio>

#include "platform/machine_id.h"

namespace varenda::platform {

std::string MachineIdentifier() {
  DWORD serial = 0;
  if (!GetVolumeInformationW(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
    return "UNKNOWN-HW";
  }
  char text[16];
  // The precision pads with zeros to eight digits: 0x1A2B gives 00001A2B.
  std::snprintf(text, sizeof text, "%8.8lX", static_cast<unsigned long>(serial));
  return text;
}

}  // namespace varenda::platform
