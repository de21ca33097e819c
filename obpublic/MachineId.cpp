/*
 * Keeps the per-product machine identifier: GetMachineGuid returns the one stored in the key-value
 * store under the product's group, else makes one with NewGuidText from 16 kernel random bytes as
 * a braced version-4 GUID and tries to save it.
 */
#include "obpublic/MachineId.h"

#include "config/ModuleVersion.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/Utf.h"

#include <cstdint>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>

namespace obpublic {
namespace {

// The longest value the store's reader accepted in the original registry form.
constexpr size_t kMaxGuidBytes = 255;

} // namespace

std::u16string NewGuidText() {
    uint8_t b[16];
    size_t got = 0;
    while (got < sizeof(b)) {
        const ssize_t n = getrandom(b + got, sizeof(b) - got, 0);
        // A failed read returns empty, and then nothing is stored; short reads loop for the rest.
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4: random
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // the standard variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string text = u"{";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 group the 32 hex digits 8-4-4-4-12, giving 38
        // characters with the braces.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
        text += static_cast<char16_t>(kHex[b[i] >> 4]);
        text += static_cast<char16_t>(kHex[b[i] & 0x0F]);
    }
    return text + u"}";
}

std::u16string GetMachineGuid(const std::u16string& productKey) {
    // Read, make and store as one step, so two callers in this process never make two ids.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string path = platform::KeyValueStorePath();
    const std::string group = WideToUtf8(productKey);
    platform::KeyValueStore store;
    struct stat st {};
    // Logs only when Load fails on a path that exists; a missing file just reads as an empty
    // store.
    if (!path.empty() && !store.Load(path) && lstat(path.c_str(), &st) == 0)
        platform::DebugLog("[QHV][Identity] store.ini is not a store; the next save replaces it");
    const std::string stored = store.Get(group, "guid");
    // The stored text is not checked to be a GUID; an empty or over-long one is replaced by a new
    // one.
    if (!stored.empty() && stored.size() <= kMaxGuidBytes) return Utf8ToWide(stored);

    const std::u16string guid = NewGuidText();
    if (guid.empty()) return {};
    if (!store.Set(group, "guid", WideToUtf8(guid)) || !store.Save(path))
        platform::DebugLog("[QHV][Identity] identifier not stored");
    return guid;
}

std::u16string GetFileVersionText() {
    return GetModuleVersionString(false);
}

} // namespace obpublic
