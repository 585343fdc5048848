/*
 * Converts text between UTF-8 and UTF-16, quotes command-line arguments and turns Windows error
 * codes into readable text. Both conversions call the system twice, first to measure and then to
 * fill a string of that size. Error texts come from the system as UTF-16 and pass through the
 * conversion to UTF-8 before the failed action is put in front.
 */
#include "platform/windows_text.h"

namespace y4 {

std::wstring toWide(std::string_view text) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The length is passed explicitly, so the size counts no terminating zero and the view needs
    // none.
    int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                          size, nullptr, nullptr);
    return narrow;
}

std::wstring quotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring result = L"\"";
    // Backslashes are held back until the next character shows whether they stand before a quote,
    // because only there does the parser read them as escapes.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Doubling keeps the backslashes and the extra one escapes the quote: one backslash
            // before a quote becomes three.
            result.append(backslashes * 2 + 1, L'\\');
        } else {
            result.append(backslashes, L'\\');
        }
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    result += L'"';
    return result;
}

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which must go back through LocalFree once the text is
    // copied. Ignoring inserts leaves placeholders such as %1 as they are, since no arguments are
    // supplied.
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        // A code the system has no text for still gives a usable message: 12345 becomes "error
        // 12345".
        return "error " + std::to_string(code);
    }
    return toUtf8(text);
}

std::string windowsFailureText(std::string_view what, DWORD code) {
    return std::string(what) + ": " + systemMessage(code);
}

}  // namespace y4
