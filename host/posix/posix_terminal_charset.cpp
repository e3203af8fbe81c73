#include "host/posix/posix_terminal_charset.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <wchar.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <string>

#include "host/terminal/iconv_text.h"

namespace host {
namespace {

// wcwidth() counts Unicode characters only where wchar_t is known to hold
// them; elsewhere (macOS and FreeBSD outside UTF-8 locales) it would be asked
// about other numbers, and the renderer's own table counts instead.
#ifdef __STDC_ISO_10646__
constexpr bool wchar_is_unicode = true;
#else
constexpr bool wchar_is_unicode = false;
#endif

enum class Widths : std::uint8_t {
    Locale,  // the user's locale, set for LC_CTYPE
    Utf8,    // C.UTF-8, though the user's locale is C
    Table,   // table_width(): the system has no C.UTF-8
};

class LocaleCharset final : public TerminalCharset {
public:
    // An empty `codeset` is UTF-8, written as it is.
    LocaleCharset(std::string codeset, Widths widths, locale_t utf8_locale)
        : codeset_(std::move(codeset)),
          tables_(table_charset(codeset_)),
          widths_(wchar_is_unicode ? widths : Widths::Table),
          utf8_locale_(utf8_locale) {}
    LocaleCharset(const LocaleCharset&) = delete;
    LocaleCharset& operator=(const LocaleCharset&) = delete;
    ~LocaleCharset() override {
        if (utf8_locale_ != nullptr) {
            freelocale(utf8_locale_);
        }
    }

    [[nodiscard]] int width(char32_t code) const override {
        switch (widths_) {
            case Widths::Locale:
                return wcwidth(static_cast<wchar_t>(code));
            case Widths::Utf8: {
                const locale_t previous = uselocale(utf8_locale_);
                const int columns = wcwidth(static_cast<wchar_t>(code));
                uselocale(previous);
                return columns;
            }
            case Widths::Table:
                break;
        }
        return table_width(code);
    }

    [[nodiscard]] bool encode(std::string_view utf8, std::string& out) const override {
        switch (tables_) {
            case TableCharset::EucJp:
                return utf8_to_euc_jp(utf8, out);
            case TableCharset::ShiftJis:
                return utf8_to_cp932(utf8, out);
            case TableCharset::None:
                break;
        }
        if (codeset_.empty()) {
            out.append(utf8);
            return true;
        }
        return utf8_to_charset(codeset_, utf8, out);
    }

    [[nodiscard]] std::string_view name() const override {
        return codeset_.empty() ? TerminalCharset::name() : std::string_view(codeset_);
    }

private:
    std::string codeset_;
    TableCharset tables_;
    Widths widths_;
    locale_t utf8_locale_;
};

bool is_utf8(const char* codeset) {
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

TableCharset table_charset(std::string_view codeset) {
    std::string letters;
    for (const char c : codeset) {
        if (c != '-' && c != '_') {
            letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    if (letters == "EUCJP") {
        return TableCharset::EucJp;
    }
    if (letters == "SHIFTJIS" || letters == "SJIS" || letters == "CP932" ||
        letters == "WINDOWS31J" || letters == "MSKANJI") {
        return TableCharset::ShiftJis;
    }
    return TableCharset::None;
}

std::unique_ptr<TerminalCharset> make_locale_charset() {
    const char* name = std::setlocale(LC_CTYPE, "");
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
        // Without a locale of the user's own, the terminal is taken to speak
        // UTF-8, as Python takes it.
        locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (utf8_locale == nullptr) {
            return std::make_unique<LocaleCharset>("", Widths::Table, nullptr);
        }
        return std::make_unique<LocaleCharset>("", Widths::Utf8, utf8_locale);
    }
    const char* codeset = nl_langinfo(CODESET);
    if (is_utf8(codeset) || codeset == nullptr || *codeset == '\0') {
        return std::make_unique<LocaleCharset>("", Widths::Locale, nullptr);
    }
    return std::make_unique<LocaleCharset>(codeset, Widths::Locale, nullptr);
}

}  // namespace host
