#pragma once

// Text and error helpers shared by the Windows layers; only *_windows.cpp files include this.
#include <windows.h>

#include <string>
#include <string_view>

namespace y4 {

// UTF-8 to UTF-16 and back (the system's own text is UTF-16).
std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view text);

// The system's description of the error `code`, as UTF-8 without the line break.
std::string systemMessage(DWORD code);

// One argument of a command line, quoted where the C runtime's parser needs it to read the
// argument back as it was (white space, quotes, an empty argument).
std::wstring quotedArgument(const std::wstring& argument);

// "what: description" for the error `code`.
std::string windowsFailureText(std::string_view what, DWORD code);

// The project's handles are ints: a Windows handle keeps only its lower 32 bits significant,
// so it goes into one and comes back sign-extended (the system's own HandleToLong rule).
inline int handleToInt(HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE ? -1 : HandleToLong(handle);
}
inline HANDLE intToHandle(int value) {
    return value < 0 ? INVALID_HANDLE_VALUE : LongToHandle(value);
}

}  // namespace y4
