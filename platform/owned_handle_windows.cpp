#include <windows.h>
#include <winsock2.h>

#include "platform/owned_handle.h"
#include "platform/windows_text.h"

namespace y4 {

void OwnedHandle::reset() {
    if (value_ < 0) {
        return;
    }
    HANDLE handle = intToHandle(std::exchange(value_, -1));
    // Sockets are closed by their own call; every other handle by CloseHandle.
    if (::closesocket(reinterpret_cast<SOCKET>(handle)) != 0) {
        ::CloseHandle(handle);
    }
}

Result<PipeEnds> openPipe() {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // Not inheritable: a child gets an end only through a handle made for it.
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        return fail(windowsFailureText("pipe", ::GetLastError()));
    }
    return PipeEnds{OwnedHandle(handleToInt(readEnd)), OwnedHandle(handleToInt(writeEnd))};
}

}  // namespace y4
