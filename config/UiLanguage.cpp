/*
 * Turns POSIX locale names from the environment into 16-bit language identifiers by exact lookup
 * in a fixed name table, and formats an identifier as four lower-case hex digits.
 * GetUserUiLanguage picks one locale string. LangIdFromLocale strips its codeset and modifier,
 * normalises its case and tries territory before bare language. A value of 0 means no match at
 * every step, and GetUiLanguageString turns it into an empty string.
 */
#include "config/UiLanguage.h"

#include <cstdlib>

namespace {

// Names are compared byte for byte with a lower-case language and an upper-case territory, so a
// row written in any other case can never match.
struct LangIdEntry {
    std::string_view name; // "ll_CC", or "ll" for the language's primary default
    uint16_t id;
};

// Windows language identifiers of the common desktop locales.
constexpr LangIdEntry kLangIds[] = {
    {"af", 0x0436},    {"af_ZA", 0x0436}, {"ar", 0x0401},    {"ar_SA", 0x0401}, {"ar_EG", 0x0C01},
    {"be", 0x0423},    {"be_BY", 0x0423}, {"bg", 0x0402},    {"bg_BG", 0x0402}, {"ca", 0x0403},
    {"ca_ES", 0x0403}, {"cs", 0x0405},    {"cs_CZ", 0x0405}, {"da", 0x0406},    {"da_DK", 0x0406},
    {"de", 0x0407},    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007},
    {"de_LI", 0x1407}, {"el", 0x0408},    {"el_GR", 0x0408}, {"en", 0x0409},    {"en_US", 0x0409},
    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809},
    {"en_ZA", 0x1C09}, {"en_JM", 0x2009}, {"en_BZ", 0x2809}, {"en_TT", 0x2C09}, {"en_ZW", 0x3009},
    {"en_PH", 0x3409}, {"en_IN", 0x4009}, {"en_MY", 0x4409}, {"en_SG", 0x4809}, {"es", 0x0C0A},
    {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"es_CL", 0x340A}, {"es_CO", 0x240A},
    {"es_PE", 0x280A}, {"es_VE", 0x200A}, {"es_US", 0x540A}, {"et", 0x0425},    {"et_EE", 0x0425},
    {"eu", 0x042D},    {"eu_ES", 0x042D}, {"fa", 0x0429},    {"fa_IR", 0x0429}, {"fi", 0x040B},
    {"fi_FI", 0x040B}, {"fr", 0x040C},    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"gl", 0x0456},    {"gl_ES", 0x0456}, {"he", 0x040D},
    {"he_IL", 0x040D}, {"hi", 0x0439},    {"hi_IN", 0x0439}, {"hr", 0x041A},    {"hr_HR", 0x041A},
    {"hu", 0x040E},    {"hu_HU", 0x040E}, {"id", 0x0421},    {"id_ID", 0x0421}, {"is", 0x040F},
    {"is_IS", 0x040F}, {"it", 0x0410},    {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"ja", 0x0411},
    {"ja_JP", 0x0411}, {"ka", 0x0437},    {"ka_GE", 0x0437}, {"kk", 0x043F},    {"kk_KZ", 0x043F},
    {"ko", 0x0412},    {"ko_KR", 0x0412}, {"lt", 0x0427},    {"lt_LT", 0x0427}, {"lv", 0x0426},
    {"lv_LV", 0x0426}, {"mk", 0x042F},    {"mk_MK", 0x042F}, {"ms", 0x043E},    {"ms_MY", 0x043E},
    {"nb", 0x0414},    {"nb_NO", 0x0414}, {"nl", 0x0413},    {"nl_NL", 0x0413}, {"nl_BE", 0x0813},
    {"nn", 0x0814},    {"nn_NO", 0x0814}, {"pl", 0x0415},    {"pl_PL", 0x0415}, {"pt", 0x0416},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"ro", 0x0418},    {"ro_RO", 0x0418}, {"ru", 0x0419},
    {"ru_RU", 0x0419}, {"sk", 0x041B},    {"sk_SK", 0x041B}, {"sl", 0x0424},    {"sl_SI", 0x0424},
    {"sq", 0x041C},    {"sq_AL", 0x041C}, {"sv", 0x041D},    {"sv_SE", 0x041D}, {"sv_FI", 0x081D},
    {"th", 0x041E},    {"th_TH", 0x041E}, {"tr", 0x041F},    {"tr_TR", 0x041F}, {"uk", 0x0422},
    {"uk_UA", 0x0422}, {"vi", 0x042A},    {"vi_VN", 0x042A}, {"zh", 0x0804},    {"zh_CN", 0x0804},
    {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404},
};

// A linear scan where the first matching row wins. No row has the id 0, so 0 can only mean an
// unknown name.
uint16_t Lookup(std::string_view name) {
    for (const LangIdEntry& e : kLangIds) {
        if (e.name == name) return e.id;
    }
    return 0;
}

// These ASCII-only mappings do not depend on the C locale, so any byte outside the ASCII letters
// passes through unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

uint16_t LangIdFromLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    // Both '_' and '-' start the territory, so "pt-br" and "pt_BR.UTF-8@x" both look up "pt_BR".
    const size_t sep = locale.find_first_of("_-");
    std::string language, territory;
    for (char c : locale.substr(0, sep)) language.push_back(Lower(c));
    if (sep != std::string_view::npos) {
        for (char c : locale.substr(sep + 1)) territory.push_back(Upper(c));
    }
    // The test runs after lowering, so "C" and "POSIX" are caught as well. They name no language
    // and give 0 rather than any fallback.
    if (language.empty() || language == "c" || language == "posix") return 0;
    // An unknown territory falls back to the bare language. "de_BE" has no row, so Lookup("de")
    // decides and gives 0x0407.
    if (!territory.empty()) {
        if (const uint16_t id = Lookup(language + "_" + territory)) return id;
    }
    return Lookup(language);
}

uint16_t GetUserUiLanguage() {
    // LANGUAGE is a priority list ("de_AT:de:en"); only its first item counts.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        const std::string_view all(list);
        const std::string_view first = all.substr(0, all.find(':'));
        // If LANGUAGE starts with ':', its first item is empty and the other variables are tried.
        // A non-empty but unknown first item returns 0 without trying them.
        if (!first.empty()) return LangIdFromLocale(first);
    }
    // The first non-empty variable decides, even when it maps to 0, so LC_ALL=C hides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return LangIdFromLocale(value);
    }
    return 0;
}

std::string GetUiLanguageString(uint16_t langId) {
    if (langId == 0) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(4, '0');
    // Fills the digits from the last one backwards, taking the lowest nibble each time: 0x0C07
    // gives "0c07".
    for (int i = 3; i >= 0; --i, langId >>= 4) out[static_cast<size_t>(i)] = kHex[langId & 0xF];
    return out;
}
