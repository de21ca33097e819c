#pragma once

#include <string>

// The identity the program reports to the maker's servers: a per-user machine identifier
// per product key, and the program's version.
namespace obpublic {

// Product keys of the two identifiers: the install record's and the support service's.
inline constexpr const char16_t* kInstallProductKey = u"ZuvoHopvane";
inline constexpr const char16_t* kSupportProductKey = u"Zuvo Hopvane";

// The identifier kept for the product key in the per-user store (platform/KeyValueStore.h,
// group = product key, key "guid"), made and stored on first use. A stored value is used
// when it is not empty and at most 255 bytes long. When the store cannot be written the
// new identifier is returned all the same (and another is made next time); empty only
// when the kernel gives no random bytes. Not the system's machine-id, which is shared by
// every user and must not leave the machine.
std::u16string GetMachineGuid(const std::u16string& productKey);

// A random (version 4) GUID in registry form: braced, upper case, 38 characters
// ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"); empty when no random bytes could be read.
std::u16string NewGuidText();

// The program's version, "major.minor.patch.build".
std::u16string GetFileVersionText();

} // namespace obpublic
